// The voice library's commands' shared parts, for cli/library_*.cpp alone: one command's
// arguments, the library opened for a command, voice lists, the names and times as shown.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cli/cli_internal.h"
#include "library/library.h"

namespace cmdline {

enum {
    LIBRARY_WORDS_ARGS = 4096,  // the arguments of one library command
    TIME_TEXT = 32,
    SHOWN_NAME = BANK_NAME_SIZE * 4 + 16,
};

// What one library command's arguments came to.
struct LibraryArgs {
    const char *words[LIBRARY_WORDS_ARGS];  // the arguments that are not options, in order
    int word_count;
    const char *tags[LIBRARY_TAGS_MAX];
    int tag_count;
    const char *where[LIBRARY_CONDITIONS_MAX];
    int where_count;
    const char *ids;    // --ids LIST
    const char *first;  // --first N
    const char *to;     // --to bnk|syx
    const char *near;   // --near N
    const char *top;    // --top K
    int favourite, json, verbose, off, force, help, hidden;
};

// A list of voice ids, grown as needed.
struct VoiceList {
    int64_t *ids;
    int count, room;
};

// The library the machine gives the commands, nullptr when none.
Library *machine_library(const Cli *cli);
// Opens the library for a command. Returns 0, or -1 after saying why.
int use_library(Library *lib);
// Reads a voice id. Returns it, or -1 when text is not one.
int64_t voice_id(const char *text);
// 1 when text has the form of a voice list of ids and ranges (digits, ',' and '-' only).
int looks_like_ids(const char *text);
// Reads a voice list into *list: ids and ranges ("214,229", "200-210", "1,5-9"), or else a
// query (library_parse_query's, hidden voices left out unless `hidden`), whose voices it
// names. Returns 0, or CLI_USAGE after saying why it is no list, or CLI_FAILED when the
// library cannot answer or a query finds no voice. The caller frees list->ids.
int read_voice_list(const Cli *cli, Library *lib, const char *text, int hidden, VoiceList *list);
// The time as the commands show it, "YYYY-MM-DD HH:MM", local.
void time_text(int64_t when, char *out, size_t size);
// The voice's name as a user reads it; "(no name)" when it has none.
void shown_name(const char *name, char *out, size_t size);

// The commands of cli/library_sound.cpp: dupes, similar, imports, undo-import, undo.
int run_dupes(Cli *cli, Library *lib, const LibraryArgs *a);
int run_similar(Cli *cli, Library *lib, const LibraryArgs *a);
int run_imports(Cli *cli, Library *lib, const LibraryArgs *a);
int run_undo_import(Cli *cli, Library *lib, const LibraryArgs *a);
int run_undo(Cli *cli, Library *lib, const LibraryArgs *a);

}  // namespace cmdline
