// The voice library's commands on many voices at once: dupes (one sound under several
// names or in several files, or with --near the groups of voices that differ in a few
// values), similar (the voices that sound most like one), imports and undo-import; and
// undo, which puts back what the last store from the library's screen stored over.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/cli_internal.h"
#include "cli/json.h"
#include "cli/library_command.h"
#include "library/library.h"
#include "text/text_shown.h"

namespace cmdline {

namespace {

enum {
    TOP_DEFAULT = 10,
    TOP_MAX = 1000,
    GROUP_SHOWN = 8,  // the voices a group's line names; the rest are counted
};

// A count from text, within [low, high]. Returns it, or -1.
int count_of(const char *text, int low, int high) {
    char *end;
    if (!text || text[0] < '0' || text[0] > '9') return -1;
    long n = strtol(text, &end, 10);
    return *end == 0 && n >= low && n <= high ? (int)n : -1;
}

int print_name(const LibraryEntry *e, void *) {
    char name[SHOWN_NAME], when[TIME_TEXT];
    shown_name(e->text, name, sizeof name);
    time_text(e->when, when, sizeof when);
    printf("  %-32s  %s, %s\n", name, text_shown(e->where), when);
    return 0;
}

// ctx: the Library.
int print_dupe(const LibraryEntry *e, void *ctx) {
    char name[SHOWN_NAME];
    shown_name(e->text, name, sizeof name);
    printf("%-6lld %-32s  %d name%s, %d file%s\n", (long long)e->id, name, e->number,
           e->number == 1 ? "" : "s", e->count, e->count == 1 ? "" : "s");
    library_names((Library *)ctx, e->id, print_name, nullptr);
    return 0;
}

// The best name of voice id, shown; "" when the library cannot say.
void name_of_voice(Library *lib, int64_t id, char *out, size_t size) {
    static LibraryHit hit;
    out[0] = 0;
    if (library_voice(lib, id, &hit) == 0) shown_name(hit.name, out, size);
}

// One group's line: its size, its voices (the first by name), the values that differ.
int print_group(const int64_t *ids, int count, const unsigned char *differ, void *ctx) {
    Library *lib = (Library *)ctx;
    char name[SHOWN_NAME];
    name_of_voice(lib, ids[0], name, sizeof name);
    printf("%d voices: %lld %s", count, (long long)ids[0], name);
    for (int i = 1; i < count && i < GROUP_SHOWN; i++) printf(", %lld", (long long)ids[i]);
    if (count > GROUP_SHOWN) printf(" and %d more", count - GROUP_SHOWN);
    printf("; differ in");
    const char *sep = " ";
    for (int p = 0; p < PARAM_COUNT; p++)
        if (differ[p]) {
            printf("%s%s", sep, param_table[p].name);
            sep = ", ";
        }
    putchar('\n');
    return 0;
}

int print_import(const LibraryImportRow *row, void *) {
    char when[TIME_TEXT];
    time_text(row->when, when, sizeof when);
    printf("%-4lld %s  %d file%s, %d voice%s new, %d known, %d only its own now  %s\n",
           (long long)row->id, when, row->files, row->files == 1 ? "" : "s", row->voices_new,
           row->voices_new == 1 ? "" : "s", row->voices_known, row->voices_now,
           text_shown(row->paths));
    return 0;
}

}  // namespace

int run_dupes(Cli *cli, Library *lib, const LibraryArgs *a) {
    if (a->word_count) return usage_error(cli, "dupes takes no arguments");
    int near = 0;
    if (a->near && (near = count_of(a->near, 1, PARAM_COUNT - 1)) < 0)
        return usage_error(cli, "--near wants a count of values 1-35: %s", a->near);
    if (use_library(lib) != 0) return CLI_FAILED;
    int n = near ? library_near_dupes(lib, near, print_group, lib)
                 : library_dupes(lib, print_dupe, lib);
    if (n < 0) {
        say("%s", lib->error);
        return CLI_FAILED;
    }
    return CLI_OK;
}

int run_similar(Cli *cli, Library *lib, const LibraryArgs *a) {
    if (a->word_count != 1) return usage_error(cli, "similar takes one voice id");
    int64_t id = voice_id(a->words[0]);
    if (id < 0) return usage_error(cli, "not a voice id: %s", a->words[0]);
    int top = TOP_DEFAULT;
    if (a->top && (top = count_of(a->top, 1, TOP_MAX)) < 0)
        return usage_error(cli, "--top wants a count 1-%d: %s", TOP_MAX, a->top);
    if (use_library(lib) != 0) return CLI_FAILED;
    static LibrarySimilar near[TOP_MAX];
    int n = library_similar(lib, id, top, near);
    if (n < 0) {
        say("%s", lib->error);
        return CLI_FAILED;
    }
    JsonWriter json;
    if (a->json) {
        json_begin(&json, stdout);
        json_open_array(&json);
    }
    for (int i = 0; i < n; i++) {
        char name[SHOWN_NAME];
        name_of_voice(lib, near[i].id, name, sizeof name);
        if (a->json) {
            json_open_object(&json);
            json_key(&json, "id");
            json_int(&json, (long long)near[i].id);
            json_key(&json, "name");
            json_string(&json, name);
            json_key(&json, "distance");
            char d[32];
            snprintf(d, sizeof d, "%.3f", near[i].distance);
            json_string(&json, d);
            json_close(&json);
        } else {
            printf("%-6lld %-32s  %.3f\n", (long long)near[i].id, name, near[i].distance);
        }
    }
    if (a->json) json_close(&json);
    return n > 0 ? CLI_OK : CLI_FAILED;
}

int run_imports(Cli *cli, Library *lib, const LibraryArgs *a) {
    if (a->word_count) return usage_error(cli, "imports takes no arguments");
    if (use_library(lib) != 0) return CLI_FAILED;
    int n = library_imports(lib, print_import, nullptr);
    if (n < 0) say("%s", lib->error);
    if (n == 0) say("the library holds no import");
    return n > 0 ? CLI_OK : CLI_FAILED;
}

int run_undo_import(Cli *cli, Library *lib, const LibraryArgs *a) {
    if (a->word_count != 1) return usage_error(cli, "undo-import takes one import number");
    int64_t id = voice_id(a->words[0]);
    if (id < 0) return usage_error(cli, "not an import number: %s", a->words[0]);
    if (use_library(lib) != 0) return CLI_FAILED;
    int removed = library_undo_import(lib, id);
    if (removed < 0) {
        say("%s", lib->error);
        return CLI_FAILED;
    }
    if (!cli->quiet)
        printf("import %lld undone: %d voice%s removed\n", (long long)id, removed,
               removed == 1 ? "" : "s");
    return CLI_OK;
}

int run_undo(Cli *cli, Library *lib, const LibraryArgs *a) {
    if (a->word_count) return usage_error(cli, "undo takes no arguments");
    if (use_library(lib) != 0) return CLI_FAILED;
    static LibraryStore stores[BANK_SLOTS];
    int n = library_last_stores(lib, stores, BANK_SLOTS);
    if (n < 0) {
        say("%s", lib->error);
        return CLI_FAILED;
    }
    if (n == 0) {
        say("no store from the library's screen to undo");
        return CLI_FAILED;
    }
    if (start_link(cli) != 0) return CLI_USAGE;  // a cable that cannot be had: a set-up error
    cli->what = "undo";
    // Each program on its own: the programs of one store need not follow each other.
    static Bank bank;
    for (int i = 0; i < n; i++) {
        int p = stores[i].program;
        memcpy(bank.data[p], stores[i].before, VOICE_NIBBLES);
        bank.whole[p] = 1;
        Transfer t = {.first = p,
                      .last = p,
                      .program = p,
                      .begin = nullptr,
                      .progress = transfer_shown,
                      .stop = transfer_interrupted,
                      .ctx = cli};
        if (transfer_store(&bank, &t) == TRANSFER_STOPPED) {
            progress_end(cli);
            say("undo stopped before program %d; the store is not undone", p);
            return CLI_INTERRUPTED;
        }
    }
    progress_end(cli);
    if (library_stores_undone(lib, stores[0].batch) != 0) {
        say("%s", lib->error);
        return CLI_FAILED;
    }
    if (!cli->quiet) {
        if (n == 1)
            printf("program %d holds what it held before the store\n", stores[0].program);
        else
            printf("programs %d-%d hold what they held before the store\n", stores[0].program,
                   stores[n - 1].program);
    }
    return CLI_OK;
}

}  // namespace cmdline
