// The voice library's commands: `tonrix library COMMAND ...` (import, find, show, tag,
// untag, name, favourite, note, dupes, export, history) and `tonrix status`, the
// synthesizer against its last snapshot. The store itself is library/.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cli/cli_internal.h"
#include "cli/json.h"
#include "folders/text_shown.h"
#include "library/library.h"

namespace cmdline {

namespace {

enum {
    WORDS_MAX = 4096,  // the arguments of one library command
    TIME_TEXT = 32,
    VALUE_TEXT = 64,
};

// What one library command's arguments came to.
struct LibraryArgs {
    const char *words[WORDS_MAX];  // the arguments that are not options, in order
    int word_count;
    const char *tags[LIBRARY_TAGS_MAX];
    int tag_count;
    const char *where[LIBRARY_CONDITIONS_MAX];
    int where_count;
    const char *ids;    // --ids A,B,...
    const char *first;  // --first N
    const char *to;     // --to bnk|syx
    int favourite, json, verbose, off, force, help;
};

// The options each library command takes.
enum LibraryOption {
    LOPT_TAG = 1,
    LOPT_WHERE = 2,
    LOPT_IDS = 4,
    LOPT_FIRST = 8,
    LOPT_FAVOURITE = 16,
    LOPT_JSON = 32,
    LOPT_VERBOSE = 64,
    LOPT_QUIET = 128,
    LOPT_OFF = 256,
    LOPT_FORCE = 512,
    LOPT_TO = 1024,
};

// Parses argv[1..argc-1] into *a: the options in `allowed`, --help, and up to WORDS_MAX
// other arguments ("--" ends the options). Returns 0, or CLI_USAGE after saying why.
int parse_library_args(Cli *cli, int argc, char **argv, int allowed, LibraryArgs *a) {
    memset(a, 0, sizeof *a);
    int options_end = 0;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (options_end || arg[0] != '-' || strcmp(arg, "-") == 0) {
            if (a->word_count == WORDS_MAX) return usage_error(cli, "too many arguments: %s", arg);
            a->words[a->word_count++] = arg;
            continue;
        }
        if (strcmp(arg, "--") == 0) {
            options_end = 1;
            continue;
        }
        struct Flag {
            const char *name;
            int bit;
            int *slot;
        };
        const Flag flags[] = {
            {"--favourite", LOPT_FAVOURITE, &a->favourite},
            {"--json", LOPT_JSON, &a->json},
            {"--verbose", LOPT_VERBOSE, &a->verbose},
            {"--quiet", LOPT_QUIET, &cli->quiet},
            {"--off", LOPT_OFF, &a->off},
            {"--force", LOPT_FORCE, &a->force},
            {"--help", ~0, &a->help},
        };
        int taken = 0;
        for (const Flag &f : flags)
            if ((f.bit & allowed) && strcmp(arg, f.name) == 0) *f.slot = taken = 1;
        if (taken) continue;
        const char *names[] = {"--tag", "--where", "--ids", "--first", "--to"};
        const int bits[] = {LOPT_TAG, LOPT_WHERE, LOPT_IDS, LOPT_FIRST, LOPT_TO};
        static_assert(sizeof names / sizeof names[0] == sizeof bits / sizeof bits[0]);
        for (int k = 0; k < (int)(sizeof bits / sizeof bits[0]) && !taken; k++) {
            size_t n = strlen(names[k]);
            if (!(bits[k] & allowed) || strncmp(arg, names[k], n) != 0) continue;
            const char *value;
            if (arg[n] == '=')
                value = arg + n + 1;
            else if (arg[n] == 0 && i + 1 < argc)
                value = argv[++i];
            else if (arg[n] == 0)
                return usage_error(cli, "%s needs a value", names[k]);
            else
                continue;
            taken = 1;
            if (bits[k] == LOPT_TAG) {
                if (a->tag_count == LIBRARY_TAGS_MAX) return usage_error(cli, "too many tags");
                a->tags[a->tag_count++] = value;
            } else if (bits[k] == LOPT_WHERE) {
                if (a->where_count == LIBRARY_CONDITIONS_MAX)
                    return usage_error(cli, "too many --where");
                a->where[a->where_count++] = value;
            } else if (bits[k] == LOPT_IDS) {
                a->ids = value;
            } else if (bits[k] == LOPT_FIRST) {
                a->first = value;
            } else {
                a->to = value;
            }
        }
        if (!taken) return usage_error(cli, "unknown option: %s", arg);
    }
    return 0;
}

// The library the machine gives the commands, nullptr when none.
Library *machine_library(const Cli *cli) { return cli->machine ? cli->machine->library : nullptr; }

// Opens the library for a command. Returns 0, or -1 after saying why.
int use_library(Library *lib) {
    if (!lib) {
        say("the library is off (library = none)");
        return -1;
    }
    if (library_use(lib) == 0) return 0;
    say("%s", lib->error);
    return -1;
}

// Reads a voice id. Returns it, or -1 when text is not one.
int64_t voice_id(const char *text) {
    char *end;
    if (text[0] < '0' || text[0] > '9') return -1;
    long long n = strtoll(text, &end, 10);
    return *end == 0 && n > 0 ? (int64_t)n : -1;
}

void time_text(int64_t when, char *out, size_t size) {
    time_t t = (time_t)when;
    struct tm tm;
    if (!localtime_r(&t, &tm) || strftime(out, size, "%Y-%m-%d %H:%M", &tm) == 0)
        snprintf(out, size, "-");
}

// Fills q from the words, tags, --favourite and --where of a. Returns 0, or CLI_USAGE.
int make_query(const Cli *cli, const LibraryArgs *a, int words, LibraryQuery *q) {
    // The words as names hold them, for a word beyond ASCII.
    static char name_words[LIBRARY_WORDS_MAX][LIBRARY_TEXT_SIZE];
    memset(q, 0, sizeof *q);
    if (words > LIBRARY_WORDS_MAX) return usage_error(cli, "at most %d words", LIBRARY_WORDS_MAX);
    for (int i = 0; i < words; i++) {
        code_page_text(a->words[i], name_words[i], sizeof name_words[i]);
        q->name_words[q->word_count] = name_words[i];
        q->words[q->word_count++] = a->words[i];
    }
    for (int i = 0; i < a->tag_count; i++) q->tags[q->tag_count++] = a->tags[i];
    q->favourite = a->favourite;
    for (int i = 0; i < a->where_count; i++) {
        char why[TEXT_SIZE];
        if (library_parse_where(a->where[i], q, why, sizeof why) != 0)
            return usage_error(cli, "--where: %s", why);
    }
    return 0;
}

// The voice's name as a user reads it; "(no name)" when it has none.
void shown_name(const char *name, char *out, size_t size) {
    name_text(name, out, size);
    if (!out[0]) snprintf(out, size, "(no name)");
}

struct FindState {
    JsonWriter *json;  // nullptr: the hits as lines of text
};

int print_hit(const LibraryHit *hit, void *ctx) {
    JsonWriter *json = ((FindState *)ctx)->json;
    char name[BANK_NAME_SIZE * 4 + 16];
    if (json) {
        name_text(hit->name, name, sizeof name);
        char seen[TIME_TEXT];
        time_text(hit->last_seen, seen, sizeof seen);
        json_open_object(json);
        json_key(json, "id");
        json_int(json, (long long)hit->id);
        json_key(json, "name");
        json_string(json, name);
        json_key(json, "favourite");
        json_bool(json, hit->favourite);
        json_key(json, "tags");
        json_open_array(json);
        char tags[LIBRARY_TEXT_SIZE];
        snprintf(tags, sizeof tags, "%s", hit->tags);
        for (char *save = nullptr, *t = strtok_r(tags, " ", &save); t;
             t = strtok_r(nullptr, " ", &save))
            json_string(json, t);
        json_close(json);
        json_key(json, "where");
        json_string(json, hit->where);
        json_key(json, "last_seen");
        json_string(json, seen);
        json_key(json, "values");
        json_open_object(json);
        for (int i = 0; i < PARAM_COUNT; i++) {
            json_key(json, param_table[i].name);
            json_int(json, hit->values[i]);
        }
        json_close(json);
        json_close(json);
    } else {
        shown_name(hit->name, name, sizeof name);
        printf("%-6lld %c %-32s  %-20s  %s\n", (long long)hit->id, hit->favourite ? '*' : ' ', name,
               hit->tags[0] ? text_shown(hit->tags) : "-", text_shown(hit->where));
    }
    return 0;
}

int run_find(Cli *cli, Library *lib, const LibraryArgs *a) {
    LibraryQuery q;
    if (int r = make_query(cli, a, a->word_count, &q)) return r;
    if (use_library(lib) != 0) return CLI_FAILED;
    JsonWriter json;
    FindState f = {.json = a->json ? &json : nullptr};
    if (f.json) {
        json_begin(&json, stdout);
        json_open_array(&json);
    }
    int n = library_find(lib, &q, print_hit, &f);
    if (f.json) json_close(&json);
    if (n < 0) {
        say("%s", lib->error);
        return CLI_FAILED;
    }
    return n > 0 ? CLI_OK : CLI_FAILED;
}

int print_name(const LibraryEntry *e, void *) {
    char name[BANK_NAME_SIZE * 4 + 16], when[TIME_TEXT];
    shown_name(e->text, name, sizeof name);
    time_text(e->when, when, sizeof when);
    printf("  %-32s  %s, %s\n", name, text_shown(e->where), when);
    return 0;
}

int print_place(const LibraryEntry *e, void *) {
    char first[TIME_TEXT], last[TIME_TEXT];
    time_text(e->when, first, sizeof first);
    time_text(e->until, last, sizeof last);
    printf("  %s  (first %s, last %s)\n", text_shown(e->where), first, last);
    return 0;
}

int print_snapshot(const LibraryEntry *e, void *) {
    char when[TIME_TEXT];
    time_text(e->when, when, sizeof when);
    printf("  %s  program %d%s%s\n", when, e->number, e->where[0] ? "  backup into " : "",
           text_shown(e->where));
    return 0;
}

int run_show(Cli *cli, Library *lib, const LibraryArgs *a) {
    if (a->word_count != 1) return usage_error(cli, "show takes one voice id");
    int64_t id = voice_id(a->words[0]);
    if (id < 0) return usage_error(cli, "not a voice id: %s", a->words[0]);
    if (use_library(lib) != 0) return CLI_FAILED;
    static LibraryHit hit;
    if (library_voice(lib, id, &hit) != 0) {
        say("%s", lib->error);
        return CLI_FAILED;
    }
    char name[BANK_NAME_SIZE * 4 + 16], first[TIME_TEXT], last[TIME_TEXT];
    shown_name(hit.name, name, sizeof name);
    time_text(hit.first_seen, first, sizeof first);
    time_text(hit.last_seen, last, sizeof last);
    printf("voice %lld: %s\n", (long long)hit.id, name);
    printf("favourite: %s\n", hit.favourite ? "yes" : "no");
    printf("tags: %s\n", hit.tags[0] ? text_shown(hit.tags) : "-");
    printf("note: %s\n", hit.note[0] ? text_shown(hit.note) : "-");
    printf("first seen: %s\nlast seen: %s, %s\n", first, last, text_shown(hit.where));
    puts("values:");
    for (int i = 0; i < PARAM_COUNT; i++)
        printf("  %-20s  %3d\n", param_table[i].name, hit.values[i]);
    puts("names:");
    if (library_names(lib, id, print_name, nullptr) == 0) puts("  -");
    puts("seen at:");
    library_places(lib, id, print_place, nullptr);
    puts("snapshots:");
    if (library_snapshots_of(lib, id, print_snapshot, nullptr) == 0) puts("  -");
    return CLI_OK;
}

// tag, untag, name, favourite, note: one change to one voice.
int run_change(const Cli *cli, Library *lib, const char *command, const LibraryArgs *a) {
    int is_tag = strcmp(command, "tag") == 0, is_untag = strcmp(command, "untag") == 0;
    int is_favourite = strcmp(command, "favourite") == 0;
    int least = is_favourite ? 1 : 2;
    if (a->word_count < least || ((!is_tag && !is_untag) && a->word_count != least))
        return usage_error(
            cli, is_favourite ? "%s takes one voice id" : "%s takes a voice id and text", command);
    int64_t id = voice_id(a->words[0]);
    if (id < 0) return usage_error(cli, "not a voice id: %s", a->words[0]);
    if (use_library(lib) != 0) return CLI_FAILED;
    int r = 0;
    if (is_tag || is_untag) {
        r = library_tags(lib, id, a->words + 1, a->word_count - 1, is_tag);
    } else if (is_favourite) {
        r = library_set_favourite(lib, id, !a->off);
    } else if (strcmp(command, "note") == 0) {
        r = library_set_note(lib, id, a->words[1]);
    } else {
        // The name as a record holds it: the typed text in the code page, 32 bytes at most;
        // text that would be altered or cut on the way is refused.
        static const char *const why[NAME_TEXT_COUNT] = {
            "",
            "a name is UTF-8 text",
            "a name holds no control characters",
            "a name holds the instrument's characters only",
            "a name holds at most 32 characters",
        };
        static_assert(sizeof why / sizeof why[0] == NAME_TEXT_COUNT);
        char name[BANK_NAME_SIZE + 1];
        int got = code_page_name(a->words[1], name);
        if (got != NAME_OK) {
            say("%s: %s", why[got], a->words[1]);
            return CLI_FAILED;
        }
        r = library_set_name(lib, id, name);
    }
    if (r != 0) {
        say("%s", lib->error);
        return CLI_FAILED;
    }
    return CLI_OK;
}

// ctx: the Library.
int print_dupe(const LibraryEntry *e, void *ctx) {
    char name[BANK_NAME_SIZE * 4 + 16];
    shown_name(e->text, name, sizeof name);
    printf("%-6lld %-32s  %d name%s, %d file%s\n", (long long)e->id, name, e->number,
           e->number == 1 ? "" : "s", e->count, e->count == 1 ? "" : "s");
    library_names((Library *)ctx, e->id, print_name, nullptr);
    return 0;
}

int run_dupes(Cli *cli, Library *lib, const LibraryArgs *a) {
    if (a->word_count) return usage_error(cli, "dupes takes no arguments");
    if (use_library(lib) != 0) return CLI_FAILED;
    if (library_dupes(lib, print_dupe, lib) < 0) {
        say("%s", lib->error);
        return CLI_FAILED;
    }
    return CLI_OK;
}

struct ExportState {
    Bank *bank;
    int next;   // the bank's next voice number
    int found;  // voices found, also beyond the bank's room
};

int take_voice(const LibraryHit *hit, void *ctx) {
    ExportState *e = (ExportState *)ctx;
    e->found++;
    if (e->next >= BANK_SLOTS) return 0;
    memset(e->bank->names[e->next], 0, BANK_NAME_SIZE);
    memcpy(e->bank->names[e->next], hit->name, strnlen(hit->name, BANK_NAME_SIZE));
    if (!hit->name[0]) {
        memset(e->bank->names[e->next], ' ', BANK_NAME_SIZE - 1);
    }
    memcpy(e->bank->data[e->next], hit->nibbles, BANK_DATA_SIZE);
    e->bank->whole[e->next] = 1;
    e->next++;
    return 0;
}

int run_export(Cli *cli, Library *lib, const LibraryArgs *a) {
    if (a->word_count < 1) return usage_error(cli, "export needs the file to write");
    const char *out = a->words[a->word_count - 1];
    LibraryQuery q;
    if (a->ids && (a->word_count > 1 || a->tag_count || a->where_count || a->favourite))
        return usage_error(cli, "--ids goes without a query");
    if (int r = make_query(cli, a, a->word_count - 1, &q)) return r;
    if (a->ids) {
        char list[TEXT_SIZE * 8];
        snprintf(list, sizeof list, "%s", a->ids);
        for (char *save = nullptr, *t = strtok_r(list, ",", &save); t;
             t = strtok_r(nullptr, ",", &save)) {
            int64_t id = voice_id(t);
            if (id < 0) return usage_error(cli, "--ids wants voice ids A,B,...: %s", a->ids);
            if (q.id_count == LIBRARY_IDS_MAX) return usage_error(cli, "--ids: at most 100 voices");
            q.ids[q.id_count++] = id;
        }
        if (q.id_count == 0) return usage_error(cli, "--ids wants voice ids A,B,...: %s", a->ids);
    }
    int first = 0;
    if (a->first && (first = voice_number(a->first)) < 0)
        return usage_error(cli, "--first wants a voice number 0-99: %s", a->first);
    BankForm form;
    if (int r = output_form(cli, out, a->to, &form)) return r;
    if (use_library(lib) != 0) return CLI_FAILED;
    static Bank bank;
    memset(&bank, 0, sizeof bank);
    ExportState e = {.bank = &bank, .next = first, .found = 0};
    if (library_find(lib, &q, take_voice, &e) < 0) {
        say("%s", lib->error);
        return CLI_FAILED;
    }
    if (e.found == 0) {
        say("no voice in the library matches");
        return CLI_FAILED;
    }
    if (q.id_count && e.found < q.id_count) {
        say("the library does not have every voice of --ids (%d of %d found)", e.found, q.id_count);
        return CLI_FAILED;
    }
    bank.first = first;
    bank.last = e.next - 1;
    FILE *fp;
    OutputKind kind = open_stream_output(out, &fp);
    if (kind == OUTPUT_REFUSED) return CLI_FAILED;
    if (kind == OUTPUT_STREAM) {
        bank_write_bank(fp, form, &bank, bank.first, bank.last);
        if (int status = finish_stream(fp, out)) return status;
        names_note(cli, form, &bank, bank.first, bank.last);
    } else {
        BankWriter writer;
        if (begin_save(&writer, out, a->force, form) != 0) return CLI_FAILED;
        if (finish_save(cli, &writer, out, &bank, bank.first, bank.last) != 0) return CLI_FAILED;
    }
    if (e.found > e.next - first)
        say("%d voices match; the first %d went into voices %d to %d", e.found, e.next - first,
            first, bank.last);
    return CLI_OK;
}

int print_history(const LibraryEntry *e, void *) {
    char when[TIME_TEXT], name[BANK_NAME_SIZE * 4 + 16];
    time_text(e->when, when, sizeof when);
    shown_name(e->text, name, sizeof name);
    printf("%s  %-6lld %-32s%s%s\n", when, (long long)e->id, name, e->where[0] ? "  " : "",
           text_shown(e->where));
    return 0;
}

int run_history(Cli *cli, Library *lib, const LibraryArgs *a) {
    if (a->word_count != 1) return usage_error(cli, "history takes one program number");
    int program = voice_number(a->words[0]);
    if (program < 0) return usage_error(cli, "not a program number 0-99: %s", a->words[0]);
    if (use_library(lib) != 0) return CLI_FAILED;
    int n = library_history(lib, program, print_history, nullptr);
    if (n < 0) say("%s", lib->error);
    if (n == 0) say("no snapshot holds program %d", program);
    return n > 0 ? CLI_OK : CLI_FAILED;
}

// What the import's hooks are handed.
struct ImportState {
    Cli *cli;
    int verbose;  // --verbose: each file refused is told
};

// The import's progress: the files read of all, on the transfers' bar.
void import_progress(int done, int total, const char *, void *ctx) {
    ImportState *s = (ImportState *)ctx;
    if (total > 0) progress(s->cli, "import", done, total, -1);
}

void import_refused(const char *path, const char *why, void *ctx) {
    ImportState *s = (ImportState *)ctx;
    if (!s->verbose) return;
    progress_end(s->cli);
    refuse(path, why);
}

int run_import(Cli *cli, Library *lib, const LibraryArgs *a) {
    if (a->word_count == 0) return usage_error(cli, "import needs files or folders");
    if (use_library(lib) != 0) return CLI_FAILED;
    ImportState state = {.cli = cli, .verbose = a->verbose};
    LibraryImport im = {.files = 0,
                        .refused = 0,
                        .voices_new = 0,
                        .voices_known = 0,
                        .refused_file = import_refused,
                        .progress = import_progress,
                        .ctx = &state};
    int r = library_import(lib, a->words, a->word_count, &im);
    progress_end(cli);
    if (!cli->quiet || r != 0)
        printf("%d file%s read, %d voice%s new, %d known, %d file%s refused\n", im.files,
               im.files == 1 ? "" : "s", im.voices_new, im.voices_new == 1 ? "" : "s",
               im.voices_known, im.refused, im.refused == 1 ? "" : "s");
    if (r != 0) {
        say("%s", lib->error);
        return CLI_FAILED;
    }
    return CLI_OK;
}

struct LibraryCommand {
    const char *name;
    int allowed;
};

enum LibraryCommandIndex {
    LC_IMPORT,
    LC_FIND,
    LC_SHOW,
    LC_TAG,
    LC_UNTAG,
    LC_NAME,
    LC_FAVOURITE,
    LC_NOTE,
    LC_DUPES,
    LC_EXPORT,
    LC_HISTORY,
    LC_COUNT
};

const LibraryCommand library_commands[LC_COUNT] = {
    {"import", LOPT_VERBOSE | LOPT_QUIET},
    {"find", LOPT_TAG | LOPT_WHERE | LOPT_FAVOURITE | LOPT_JSON},
    {"show", 0},
    {"tag", 0},
    {"untag", 0},
    {"name", 0},
    {"favourite", LOPT_OFF},
    {"note", 0},
    {"dupes", 0},
    {"export",
     LOPT_TAG | LOPT_WHERE | LOPT_FAVOURITE | LOPT_IDS | LOPT_FIRST | LOPT_FORCE | LOPT_TO},
    {"history", 0},
};
static_assert(sizeof library_commands / sizeof library_commands[0] == LC_COUNT);

}  // namespace

int run_library(Cli *cli, int argc, char **argv) {
    if (argc < 2) return usage_error(cli, "a library command is needed");
    if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "help") == 0)
        return fputs(cli->command->usage, stdout), CLI_OK;
    int c = 0;
    while (c < LC_COUNT && strcmp(library_commands[c].name, argv[1]) != 0) c++;
    if (c == LC_COUNT) return usage_error(cli, "no such library command: %s", argv[1]);
    static LibraryArgs a;
    if (int r = parse_library_args(cli, argc - 1, argv + 1, library_commands[c].allowed, &a))
        return r;
    if (a.help) return fputs(cli->command->usage, stdout), CLI_OK;
    Library *lib = machine_library(cli);
    switch (c) {
    case LC_IMPORT:
        return run_import(cli, lib, &a);
    case LC_FIND:
        return run_find(cli, lib, &a);
    case LC_SHOW:
        return run_show(cli, lib, &a);
    case LC_DUPES:
        return run_dupes(cli, lib, &a);
    case LC_EXPORT:
        return run_export(cli, lib, &a);
    case LC_HISTORY:
        return run_history(cli, lib, &a);
    default:
        return run_change(cli, lib, library_commands[c].name, &a);
    }
}

int run_status(Cli *cli, int argc, char **argv) {
    Args a;
    if (int r = parse_args(cli, argc, argv, 0, &a)) return r;
    if (a.help) return fputs(cli->command->usage, stdout), CLI_OK;
    Library *lib = machine_library(cli);
    if (use_library(lib) != 0) return CLI_FAILED;
    int64_t voice = 0, when = 0;
    int any = 0;
    for (int p = 0; p < BANK_SLOTS && !any; p++) {
        any = library_last_held(lib, p, &voice, &when);
        if (any < 0) {
            say("%s", lib->error);
            return CLI_FAILED;
        }
    }
    if (!any) {
        say("the library holds no snapshot of the synthesizer yet: a backup makes one");
        return CLI_FAILED;
    }
    if (start_link(cli) != 0) return CLI_USAGE;  // a cable that cannot be had: a set-up error
    static Bank bank;
    cli->what = "status";
    Transfer t = {.first = 0,
                  .last = VOICE_LAST,
                  .program = 0,
                  .begin = nullptr,
                  .progress = transfer_shown,
                  .stop = transfer_interrupted,
                  .ctx = cli};
    TransferStatus fetched = transfer_fetch(&bank, &t);
    progress_end(cli);
    if (fetched == TRANSFER_STOPPED) {
        say("status stopped before program %d", t.done);
        return CLI_INTERRUPTED;
    }
    if (fetched == TRANSFER_NO_REPLY) {
        say_no_reply(t.done);
        return CLI_FAILED;
    }
    int changed = 0, unknown = 0;
    for (int p = 0; p < BANK_SLOTS; p++) {
        int64_t now_id = library_voice_of(lib, bank.data[p]);
        int held = library_last_held(lib, p, &voice, &when);
        char was[LIBRARY_NAME_TEXT * 4 + 16] = "", is[LIBRARY_NAME_TEXT * 4 + 16] = "";
        LibraryHit hit;
        if (held == 1 && library_voice(lib, voice, &hit) == 0)
            shown_name(hit.name, was, sizeof was);
        if (now_id > 0 && library_voice(lib, now_id, &hit) == 0)
            shown_name(hit.name, is, sizeof is);
        if (held == 0) {
            if (!cli->quiet) printf("program %2d  in no snapshot\n", p);
        } else if (now_id != voice) {
            changed++;
            if (now_id > 0)
                printf("program %2d  changed: was %lld %s, now %lld %s\n", p, (long long)voice, was,
                       (long long)now_id, is);
            else
                printf("program %2d  changed: was %lld %s, now a voice the library does not know\n",
                       p, (long long)voice, was);
        }
        if (now_id == 0) unknown++;
    }
    // Under --quiet only the programs that changed are told, so that a run from cron
    // says nothing while the synthesizer holds what it held.
    if (!cli->quiet)
        printf(
            "%d program%s changed since the last snapshot, %d hold%s a voice the library does "
            "not know\n",
            changed, changed == 1 ? "" : "s", unknown, unknown == 1 ? "s" : "");
    return changed ? CLI_FAILED : CLI_OK;
}

}  // namespace cmdline
