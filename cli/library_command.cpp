// The voice library's commands: `tonrix library COMMAND ...` (import, find, show, tag,
// untag, name, favourite, note, hide, unhide, delete, export, history; dupes, similar,
// imports and undo-import are in library_sound.cpp), each with a usage of its own
// (`tonrix status` is status_command.cpp). The store itself is library/.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cli/cli_internal.h"
#include "cli/json.h"
#include "cli/library_command.h"
#include "library/library.h"
#include "text/text_shown.h"

namespace cmdline {

int use_library(Library *lib) {
    if (!lib) {
        say("the library is off (library = none)");
        return -1;
    }
    if (library_use(lib) == 0) return 0;
    say("%s", lib->error);
    return -1;
}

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

int looks_like_ids(const char *text) {
    return text[0] && strspn(text, "0123456789,-") == strlen(text) && text[0] >= '0' &&
           text[0] <= '9';
}

namespace {

// Appends id to *list. Returns 0, or -1 when memory ran out.
int list_add(VoiceList *list, int64_t id) {
    if (list->count == list->room) {
        int room = list->room ? list->room * 2 : 64;
        int64_t *grown = (int64_t *)realloc(list->ids, sizeof(int64_t) * (size_t)room);
        if (!grown) return -1;
        list->ids = grown;
        list->room = room;
    }
    list->ids[list->count++] = id;
    return 0;
}

int take_id(const LibraryHit *hit, void *ctx) { return list_add((VoiceList *)ctx, hit->id) != 0; }

enum { RANGE_MAX = 1000000 };  // the most ids one range may name

}  // namespace

int read_voice_list(const Cli *cli, Library *lib, const char *text, int hidden, VoiceList *list) {
    memset(list, 0, sizeof *list);
    if (looks_like_ids(text)) {
        char copy[TEXT_SIZE * 8];
        snprintf(copy, sizeof copy, "%s", text);
        for (char *save = nullptr, *t = strtok_r(copy, ",", &save); t;
             t = strtok_r(nullptr, ",", &save)) {
            char *dash = strchr(t, '-');
            if (dash) *dash = 0;
            int64_t from = voice_id(t), to = dash ? voice_id(dash + 1) : from;
            if (from < 0 || to < 0 || to < from || to - from >= RANGE_MAX)
                return usage_error(cli, "not a voice list (214,229 or 200-210): %s", text);
            for (int64_t id = from; id <= to; id++)
                if (list_add(list, id) != 0) return usage_error(cli, "too many voices: %s", text);
        }
        if (list->count == 0)
            return usage_error(cli, "not a voice list (214,229 or 200-210): %s", text);
        return 0;
    }
    static LibraryParsed parsed;
    char why[TEXT_SIZE], name_text[LIBRARY_QUERY_TEXT];
    code_page_text(text, name_text, sizeof name_text);
    if (library_parse_query(text, name_text, &parsed, why, sizeof why) != 0)
        return usage_error(cli, "%s", why);
    parsed.alternatives[0].hidden = hidden;
    if (use_library(lib) != 0) return CLI_FAILED;
    if (library_find(lib, &parsed.alternatives[0], take_id, list) < 0) {
        say("%s", lib->error);
        return CLI_FAILED;
    }
    if (list->count == 0) {
        say("no voice in the library matches %s", text);
        return CLI_FAILED;
    }
    return 0;
}

Library *machine_library(const Cli *cli) { return cli->machine ? cli->machine->library : nullptr; }

void shown_name(const char *name, char *out, size_t size) {
    name_text(name, out, size);
    if (!out[0]) snprintf(out, size, "(no name)");
}

namespace {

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
    LOPT_NEAR = 2048,
    LOPT_TOP = 4096,
    LOPT_HIDDEN = 8192,
};

// Parses argv[1..argc-1] into *a: the options in `allowed`, --help, and up to WORDS_MAX
// other arguments ("--" ends the options). Returns 0, or CLI_USAGE after saying why.
int parse_library_args(Cli *cli, int argc, char **argv, int allowed, LibraryArgs *a) {
    memset(a, 0, sizeof *a);
    int options_end = 0;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (options_end || arg[0] != '-' || strcmp(arg, "-") == 0) {
            if (a->word_count == LIBRARY_WORDS_ARGS)
                return usage_error(cli, "too many arguments: %s", arg);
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
            {"--hidden", LOPT_HIDDEN, &a->hidden},
            {"--help", ~0, &a->help},
        };
        int taken = 0;
        const char *flag_names[sizeof flags / sizeof flags[0]];
        int flag_count = 0;
        for (const Flag &f : flags) {
            // --help goes with every command, also one that takes no option.
            if (!(f.bit == ~0 || (f.bit & allowed))) continue;
            flag_names[flag_count++] = f.name;
            if (strcmp(long_option(arg), f.name) == 0) *f.slot = taken = 1;
        }
        if (taken) continue;
        if (flag_given_value(cli, arg, flag_names, flag_count)) return CLI_USAGE;
        const char *names[] = {"--tag", "--where", "--ids", "--first", "--to", "--near", "--top"};
        const int bits[] = {LOPT_TAG, LOPT_WHERE, LOPT_IDS, LOPT_FIRST,
                            LOPT_TO,  LOPT_NEAR,  LOPT_TOP};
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
            } else if (bits[k] == LOPT_NEAR) {
                a->near = value;
            } else if (bits[k] == LOPT_TOP) {
                a->top = value;
            } else {
                a->to = value;
            }
        }
        if (!taken) return usage_error(cli, "unknown option: %s", arg);
    }
    return 0;
}

// Fills *parsed from the first `words` words of a (one query text: words, #tag, fav,
// kind:KIND, comparisons, or), then its --tag, --favourite and --where, which every query
// of an "or" takes, and --hidden. Returns 0, or CLI_USAGE after saying why.
int make_query(const Cli *cli, const LibraryArgs *a, int words, LibraryParsed *parsed) {
    char text[LIBRARY_QUERY_TEXT] = "", name_text[LIBRARY_QUERY_TEXT];
    size_t at = 0;
    for (int i = 0; i < words; i++) {
        size_t n = strlen(a->words[i]);
        if (at + n + 2 > sizeof text) return usage_error(cli, "the query is too long");
        if (i) text[at++] = ' ';
        memcpy(text + at, a->words[i], n + 1);
        at += n;
    }
    // The words as names hold them, for a word beyond ASCII.
    code_page_text(text, name_text, sizeof name_text);
    char why[TEXT_SIZE];
    if (library_parse_query(text, name_text, parsed, why, sizeof why) != 0)
        return usage_error(cli, "%s", why);
    for (int k = 0; k < parsed->count; k++) {
        LibraryQuery *q = &parsed->alternatives[k];
        for (int i = 0; i < a->tag_count; i++) {
            if (q->tag_count == LIBRARY_TAGS_MAX) return usage_error(cli, "too many tags");
            q->tags[q->tag_count++] = a->tags[i];
        }
        q->favourite |= a->favourite;
        for (int i = 0; i < a->where_count; i++)
            if (library_parse_where(a->where[i], q, why, sizeof why) != 0)
                return usage_error(cli, "--where: %s", why);
    }
    parsed->alternatives[0].hidden = a->hidden;
    return 0;
}

struct FindState {
    JsonWriter *json;  // nullptr: the hits as lines of text
    int terminal;      // 1 when standard output is a terminal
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
        json_key(json, "kind");
        json_string(json, library_kind_name(hit->kind));
        json_key(json, "kind_suggested");
        json_bool(json, !hit->kind_tagged);
        json_key(json, "hidden");
        json_bool(json, hit->hidden);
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
        // The kind the values suggest, in brackets (and dimmed on a terminal): not the
        // owner's word, as a tag is.
        shown_name(hit->name, name, sizeof name);
        char kind[32];
        snprintf(kind, sizeof kind, hit->kind_tagged ? "%s" : "(%s)", library_kind_name(hit->kind));
        int dim = !hit->kind_tagged && ((FindState *)ctx)->terminal;
        printf("%-6lld %c %-32s  %-20s  %s%-12s%s  %s%s\n", (long long)hit->id,
               hit->favourite ? '*' : ' ', name, hit->tags[0] ? text_shown(hit->tags) : "-",
               dim ? "\033[2m" : "", kind, dim ? "\033[0m" : "", hit->hidden ? "(hidden) " : "",
               text_shown(hit->where));
    }
    return 0;
}

int run_find(Cli *cli, Library *lib, const LibraryArgs *a) {
    static LibraryParsed parsed;
    if (int r = make_query(cli, a, a->word_count, &parsed)) return r;
    const LibraryQuery &q = parsed.alternatives[0];
    if (use_library(lib) != 0) return CLI_FAILED;
    JsonWriter json;
    FindState f = {.json = a->json ? &json : nullptr, .terminal = isatty(1)};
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
    char read_in[TIME_TEXT];
    time_text(e->recorded, read_in, sizeof read_in);
    printf("  %s  (first %s, last %s; recorded %s)\n", text_shown(e->where), first, last, read_in);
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
    char read_in[TIME_TEXT];
    time_text(hit.imported, read_in, sizeof read_in);
    printf("kind: %s%s\n", library_kind_name(hit.kind), hit.kind_tagged ? "" : " (suggested)");
    if (hit.hidden) puts("hidden: yes");
    printf("first seen: %s (recorded %s)\nlast seen: %s, %s\n", first, read_in, last,
           text_shown(hit.where));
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

// tag, untag, favourite, hide, unhide, delete: a change to every voice of a voice list;
// name and note: one change to one voice. Every voice and tag is checked before the first
// change, so that a refused command changes nothing.
int run_change(const Cli *cli, Library *lib, const char *command, const LibraryArgs *a) {
    int is_tag = strcmp(command, "tag") == 0, is_untag = strcmp(command, "untag") == 0;
    int one = strcmp(command, "name") == 0 || strcmp(command, "note") == 0;
    if (one && a->word_count != 2) return usage_error(cli, "%s takes a voice id and text", command);
    if ((is_tag || is_untag) && a->word_count < 2)
        return usage_error(cli, "%s takes a voice list and tags", command);
    if (!one && !is_tag && !is_untag && a->word_count != 1)
        return usage_error(cli, "%s takes one voice list (214,229, 200-210 or a query)", command);
    for (int i = 1; i < a->word_count && (is_tag || is_untag); i++)
        if (looks_like_ids(a->words[i]))
            return usage_error(cli, "%s is no tag; a voice list is one word: %s,%s", a->words[i],
                               a->words[0], a->words[i]);
    VoiceList list = {};
    if (one) {
        int64_t id = voice_id(a->words[0]);
        if (id < 0) return usage_error(cli, "not a voice id: %s", a->words[0]);
        if (use_library(lib) != 0) return CLI_FAILED;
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
        if (command[1] == 'a') {
            int got = code_page_name(a->words[1], name);
            if (got != NAME_OK) {
                say("%s: %s", why[got], a->words[1]);
                return CLI_FAILED;
            }
        }
        int r = command[1] == 'a' ? library_set_name(lib, id, name)
                                  : library_set_note(lib, id, a->words[1]);
        if (r != 0) say("%s", lib->error);
        return r != 0 ? CLI_FAILED : CLI_OK;
    }
    if (int r = read_voice_list(cli, lib, a->words[0], a->hidden || strcmp(command, "unhide") == 0,
                                &list))
        return free(list.ids), r;
    int status = use_library(lib) != 0 ? CLI_FAILED : CLI_OK;
    static LibraryHit hit;
    for (int i = 0; i < list.count && status == CLI_OK; i++)
        if (library_voice(lib, list.ids[i], &hit) != 0) {
            say("%s", lib->error);
            status = CLI_FAILED;
        }
    for (int i = 1; i < a->word_count && is_tag && status == CLI_OK; i++)
        if (!a->words[i][0] || strpbrk(a->words[i], " \t\n\r")) {
            say(a->words[i][0] ? "a tag is one word: %s" : "an empty tag%s", a->words[i]);
            status = CLI_FAILED;
        }
    for (int i = 0; i < list.count && status == CLI_OK; i++) {
        int64_t id = list.ids[i];
        int r = 0;
        if (is_tag || is_untag) {
            r = library_tags(lib, id, a->words + 1, a->word_count - 1, is_tag);
        } else if (strcmp(command, "favourite") == 0) {
            r = library_set_favourite(lib, id, !a->off);
        } else if (strcmp(command, "hide") == 0 || strcmp(command, "unhide") == 0) {
            r = library_set_hidden(lib, id, command[0] == 'h');
        } else {
            r = library_delete(lib, id);
        }
        if (r != 0) {
            say("%s", lib->error);
            status = CLI_FAILED;
        }
    }
    if (status == CLI_OK && strcmp(command, "delete") == 0 && !cli->quiet)
        printf("%d voice%s deleted\n", list.count, list.count == 1 ? "" : "s");
    free(list.ids);
    return status;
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
    if (a->ids && (a->word_count > 1 || a->tag_count || a->where_count || a->favourite))
        return usage_error(cli, "--ids goes without a query");
    static LibraryParsed parsed;
    if (int r = make_query(cli, a, a->word_count - 1, &parsed)) return r;
    LibraryQuery &q = parsed.alternatives[0];
    if (a->ids) {
        if (!looks_like_ids(a->ids))
            return usage_error(cli, "--ids wants a voice list (214,229 or 200-210): %s", a->ids);
        VoiceList list = {};
        if (int r = read_voice_list(cli, lib, a->ids, 1, &list)) return free(list.ids), r;
        int too_many = list.count > LIBRARY_IDS_MAX;
        for (int i = 0; i < list.count && !too_many; i++) q.ids[q.id_count++] = list.ids[i];
        free(list.ids);
        if (too_many) return usage_error(cli, "--ids: at most 100 voices");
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
    const char *usage;  // its synopsis, then what it does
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
    LC_HIDE,
    LC_UNHIDE,
    LC_DELETE,
    LC_DUPES,
    LC_SIMILAR,
    LC_EXPORT,
    LC_HISTORY,
    LC_IMPORTS,
    LC_UNDO_IMPORT,
    LC_UNDO,
    LC_COUNT
};

#define LIST_HELP                                                                          \
    "LIST is voice ids and ranges in one word (214,229 or 200-210 or 1,5-9), or a query\n" \
    "in one word (quoted: \"#bass cutoff>90\"), as find takes it.\n"

const LibraryCommand library_commands[LC_COUNT] = {
    {"import", LOPT_VERBOSE | LOPT_QUIET,
     "usage: tonrix library import [--verbose] [--quiet] PATH...\n\n"
     "Reads bank files, and folders with every file below them, into the library; importing\n"
     "again adds nothing. A voice is seen at its file's own time. --verbose tells each file\n"
     "refused. Each import is kept (library imports) and can be undone (undo-import).\n"},
    {"find", LOPT_TAG | LOPT_WHERE | LOPT_FAVOURITE | LOPT_JSON | LOPT_HIDDEN,
     "usage: tonrix library find [QUERY...] [--tag T]... [--favourite] [--where EXPR]\n"
     "                          [--hidden] [--json]\n\n"
     "The voices that match: words in a name or the note (any part of it, case ignored),\n"
     "#TAG, fav, kind:KIND (bass, lead, pad, brass, pluck, percussion, effect, other: the\n"
     "kind its values suggest, or its owner's tag of one), comparisons PARAM<OP>N (= != < <=\n"
     "> >=; PARAM the name or the start of any of its words that names one alone: cutoff,\n"
     "reso), and `or` between two queries. --tag, --favourite and --where hold for each.\n"
     "Hidden voices only with --hidden. Exit status 1 when none matches.\n"},
    {"show", 0,
     "usage: tonrix library show ID\n\n"
     "The voice's values, kind, names with where they came from, places and snapshots.\n"},
    {"tag", LOPT_HIDDEN,
     "usage: tonrix library tag LIST TAG...\n\n"
     "Puts the tags on every voice of LIST. A tag is one word, never a number.\n" LIST_HELP},
    {"untag", LOPT_HIDDEN,
     "usage: tonrix library untag LIST TAG...\n\n"
     "Takes the tags off every voice of LIST.\n" LIST_HELP},
    {"name", 0,
     "usage: tonrix library name ID NAME\n\n"
     "The name the voice goes by from now on (backups write it).\n"},
    {"favourite", LOPT_OFF | LOPT_HIDDEN,
     "usage: tonrix library favourite [--off] LIST\n\n"
     "Marks every voice of LIST a favourite, or (--off) unmarks it.\n" LIST_HELP},
    {"note", 0,
     "usage: tonrix library note ID TEXT\n\n"
     "The voice's note (\"\" for none); find searches it.\n"},
    {"hide", 0,
     "usage: tonrix library hide LIST\n\n"
     "Hides every voice of LIST from every list (find, dupes, similar, the screen) but\n"
     "those asked with --hidden; it stays in the library.\n" LIST_HELP},
    {"unhide", 0,
     "usage: tonrix library unhide LIST\n\n"
     "Shows hidden voices again.\n" LIST_HELP},
    {"delete", LOPT_HIDDEN | LOPT_QUIET,
     "usage: tonrix library delete [--hidden] LIST\n\n"
     "Removes every voice of LIST from the library, with its names, places, tags and the\n"
     "snapshots' programs that held it, and the files only it was seen in.\n" LIST_HELP},
    {"dupes", LOPT_NEAR,
     "usage: tonrix library dupes [--near N]\n\n"
     "Without --near: the voices seen under several names or in several files. With --near\n"
     "N: the groups of voices that differ in at most N values (each linked to another of\n"
     "its group), one line a group: its size, its voices, the values that differ.\n"},
    {"similar", LOPT_TOP | LOPT_JSON,
     "usage: tonrix library similar ID [--top K] [--json]\n\n"
     "The K voices (10) that sound most like voice ID, nearest first, by a distance that\n"
     "weighs each value by how much it changes the sound (coarse pitch and cutoff most).\n"},
    {"export",
     LOPT_TAG | LOPT_WHERE | LOPT_FAVOURITE | LOPT_IDS | LOPT_FIRST | LOPT_FORCE | LOPT_TO |
         LOPT_HIDDEN,
     "usage: tonrix library export (QUERY... | --ids LIST) [--first N] [--force]\n"
     "                            [--to bnk|syx] OUT\n\n"
     "Up to 100 voices into a new bank, from voice N (0), names kept; OUT - is standard\n"
     "output (with --to). QUERY as find takes it. Exit status 1 when none matches.\n"},
    {"history", 0,
     "usage: tonrix library history PROGRAM\n\n"
     "What the program held at each backup. Exit status 1 when no snapshot holds it.\n"},
    {"imports", 0,
     "usage: tonrix library imports\n\n"
     "Every import: its number, when, what it read, and the voices it alone brought in.\n"},
    {"undo-import", 0,
     "usage: tonrix library undo-import N\n\n"
     "Removes what import N alone brought in: the voices seen nowhere else (and in no\n"
     "snapshot), their names and places; the voices it saw again keep the rest.\n"},
    {"undo", LOPT_QUIET,
     "usage: tonrix library undo [--quiet]\n\n"
     "Puts back what the last store from the library's screen (s) stored over: each program\n"
     "it stored into gets the voice it held before, as the screen's u does.\n"},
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
    // From here on, a usage error shows the library command's own usage.
    static CommandDef own;
    static char own_name[32];
    snprintf(own_name, sizeof own_name, "library %s", library_commands[c].name);
    own = *cli->command;
    own.name = own_name;
    own.usage = library_commands[c].usage;
    cli->command = &own;
    static LibraryArgs a;
    if (int r = parse_library_args(cli, argc - 1, argv + 1, library_commands[c].allowed, &a))
        return r;
    if (a.help) return fputs(own.usage, stdout), CLI_OK;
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
    case LC_SIMILAR:
        return run_similar(cli, lib, &a);
    case LC_EXPORT:
        return run_export(cli, lib, &a);
    case LC_HISTORY:
        return run_history(cli, lib, &a);
    case LC_IMPORTS:
        return run_imports(cli, lib, &a);
    case LC_UNDO_IMPORT:
        return run_undo_import(cli, lib, &a);
    case LC_UNDO:
        return run_undo(cli, lib, &a);
    default:
        return run_change(cli, lib, library_commands[c].name, &a);
    }
}

}  // namespace cmdline
