// The voice library's parts shared by its files, for library/ alone: the prepared
// statements, the failures in the user's words and the one guard of a transaction. The
// store (store.cpp) opens the file and brings its schema up to date; records.cpp records
// banks, snapshots and stores and changes a voice; import.cpp reads bank files and folders
// in; query.cpp reads queries, finds and tells; screen.cpp goes through a search in steps
// for a screen; likeness.cpp finds voices by how they sound.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>

#include "library/library.h"

namespace libstore {

enum { FINGERPRINT_SIZE = PARAM_COUNT };

// The kinds of source a name or a place comes from.
enum SourceKind { SOURCE_FILE, SOURCE_SYNTH, SOURCE_GIVEN, SOURCE_KIND_COUNT };

// The statements, prepared once per open (their texts are in store.cpp).
enum Statement {
    ST_SOURCE_FIND,
    ST_SOURCE_ADD,
    ST_VOICE_FIND,
    ST_VOICE_ADD,
    ST_VOICE_SEEN,
    ST_PLACE_SEEN,
    ST_NAME_ADD,
    ST_NAME_LATEST,
    ST_SEARCH_REFRESH,
    ST_SNAPSHOT_ADD,
    ST_SNAPSHOT_PROGRAM,
    ST_VOICE_NAME_OF,
    ST_VOICE_EXISTS,
    ST_TAG_ADD,
    ST_TAG_REMOVE,
    ST_SET_NAME,
    ST_SET_FAVOURITE,
    ST_SET_NOTE,
    ST_NAMES,
    ST_PLACES,
    ST_SNAPSHOTS_OF,
    ST_HISTORY,
    ST_DUPES,
    ST_LAST_HELD,
    ST_TAGS_OF,
    ST_COUNT
};
static_assert((int)ST_COUNT == (int)LIBRARY_STATEMENT_COUNT, "a Library holds each statement");

// Records the whole voices of *bank as seen in the file `path` at time t (an imported
// file's own time), for import `import` (0: outside one), in a transaction of its own;
// counts into *im when not nullptr. Returns 0, or -1 (lib->error).
int record_bank(Library *lib, const Bank *bank, const char *path, LibraryImport *im, int64_t t,
                int64_t import);

enum {
    SCAN_PARTS_MAX = 8,       // the ranges of voices a scan reads at once, at most
    SCAN_PARTS_FROM = 50000,  // the voices from which a scan is read in ranges at once
};

// Runs sql (constant text over the voices, ?1 and ?2 the first and last id of a range) over
// every voice: in up to SCAN_PARTS_MAX ranges of ids at once, each on a connection of its
// own to the file, when the library holds SCAN_PARTS_FROM voices or more and the machine
// has the cores; else in one range on the library's own connection. row(q, range, ctx) is
// called for each row, on that range's thread (range 0 first, in id order within a range);
// it returns 1 to end its range. Returns 0, or -1 (lib->error).
int scan_voices(Library *lib, const char *sql, int (*row)(sqlite3_stmt *q, int range, void *ctx),
                void *ctx);

// Per tag a query asks for (and the kinds' words, which an owner's tag may set), the voices
// that carry it, read once per search.
struct TagSets {
    enum { MAX = LIBRARY_ALTERNATIVES_MAX * LIBRARY_TAGS_MAX + KIND_COUNT };
    const char *tags[MAX];
    int64_t *ids[MAX];  // sorted
    int counts[MAX];
    int count;
    int64_t voice;  // the voice being tested
};

// Frees the sets' ids; the sets are empty then.
void free_sets(TagSets *sets);
// Adds tag's voices to *sets (once per tag, case ignored; tag must outlive the sets).
// Returns 0, or -1 (lib->error).
int load_set(Library *lib, TagSets *sets, const char *tag);
// 1 when sets->voice carries tag (a tag loaded into the sets), else 0.
int in_set(const TagSets *sets, const char *tag);
// in_set as library_query_matches asks for a tag: ctx the TagSets.
int has_tag_in_sets(const char *tag, void *ctx);
// The kind of voice sets->voice: its owner's tag of a kind's word when it has one (*tagged
// 1; the kinds' words loaded into the sets), else the kind its values suggest.
LibraryKind kind_of_voice(const TagSets *sets, const unsigned char *values, int *tagged);
// 1 when any query of the chain asks for a kind.
int asks_kind(const LibraryQuery *q);
// Loads into *sets the tags of every query of q's chain, and the kinds' words when kinds is
// 1 (for kind_of_voice), as a search of q tests them. Returns 0, or -1 (lib->error).
int load_query_sets(Library *lib, TagSets *sets, const LibraryQuery *q, int kinds);

// Puts the formatted sentence (format has one %s, for detail) in lib->error. Returns -1.
int fail(Library *lib, const char *format, const char *detail);
// Says in lib->error why the last SQLite call failed, in a user's words. Returns -1.
int db_fail(Library *lib);
// Statement s of the open library, reset and with no values bound.
sqlite3_stmt *stmt(Library *lib, Statement s);
// Runs SQL text of library/'s own (no values in it). Returns 0, or -1 (lib->error).
int exec_text(Library *lib, const char *sql);
// Runs a statement that returns no rows. Returns 0, or -1 (lib->error).
int run(Library *lib, sqlite3_stmt *q);

// A change's transaction, under one guard: begin() opens it, commit() ends it; one left
// open (a return on a failure) is rolled back when the guard goes out of scope, with
// lib->error, why the change failed, kept as it was.
struct Transaction {
    Library *lib;
    int open;  // 1 from a begin that worked until the commit or the roll-back

    // Returns 0, or -1 when the library cannot be written or is busy (lib->error).
    int begin();
    // Returns 0, or -1 after rolling back (lib->error says why the commit failed).
    int commit();
    ~Transaction();
};

}  // namespace libstore
