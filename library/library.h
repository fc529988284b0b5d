// The voice library: every voice the owner has had, in one SQLite file
// ($XDG_DATA_HOME/tonrix/library.sqlite unless configured otherwise), shared by every
// TONRIX process at once.
//
// A voice is known by its fingerprint, its 36 values as the instrument uses them (the
// nibbles' low four bits unpacked, the bits no parameter holds ignored), so the same sound
// is one voice whatever file, form or program slot it came from. On each voice hang the
// names it has carried (with where they came from), the places it was seen (a bank file's
// voice, or a program of the synthesizer), tags, a favourite mark, a note, the first and
// last time it was seen; the snapshots say what each program of the synthesizer held at
// each backup.
//
// library/ sits beside midi/ and uses voice/ and folders/ only. Every change is one
// transaction; every statement is constant text of library/ with the values bound; the
// schema carries its version and is brought up to date by the migrations in store.cpp.
//
// Every call takes the library's state (a Library) as its first argument: the program's
// entry holds the one the process uses and hands it down.
#pragma once

#include <cstddef>
#include <cstdint>

#include "voice/voice.h"

struct sqlite3;
struct sqlite3_stmt;

enum {
    LIBRARY_TEXT_SIZE = BANK_PATH_SIZE + 64,    // a place, a note or a list of tags as text
    LIBRARY_ERROR_SIZE = BANK_PATH_SIZE + 256,  // a sentence with a file's path in it
    LIBRARY_NAME_TEXT = BANK_NAME_SIZE + 1,
    LIBRARY_WORDS_MAX = 16,
    LIBRARY_TAGS_MAX = 16,
    LIBRARY_CONDITIONS_MAX = 32,
    LIBRARY_IDS_MAX = BANK_SLOTS,
    LIBRARY_KINDS_MAX = 4,
    LIBRARY_ALTERNATIVES_MAX = 8,  // the queries one text joins with "or"
    LIBRARY_QUERY_TEXT = 1024,     // the longest query text
    LIBRARY_STATEMENT_COUNT = 25,  // the statements prepared once per open
};

// The library's state: opened on first need, at the configured path. One starts zeroed
// (`Library lib = {}`: closed, at the default place, recording nothing) and is set up by
// library_configure.
struct Library {
    sqlite3 *db;                                        // nullptr while closed
    sqlite3_stmt *statements[LIBRARY_STATEMENT_COUNT];  // while open (library_internal.h)
    int writable;  // 1 when changes can be made; a library that cannot be written still reads
    int record;    // 1 when the banks read and written, and the backups, are recorded
    int off;       // 1 when configured as none: nothing is opened, nothing recorded
    int tried;     // 1 once opening was tried (it is not tried again after a failure)
    char path[BANK_PATH_SIZE];       // the file, "" for the default
    char error[LIBRARY_ERROR_SIZE];  // why the last call failed
};

// Sets where *lib is (nullptr: $XDG_DATA_HOME/tonrix/library.sqlite, or
// ~/.local/share/...; "none": no library at all) and whether banks and backups are
// recorded. Closes it if it was open.
void library_configure(Library *lib, const char *path, int record);

// The default place of the library: $XDG_DATA_HOME/tonrix/library.sqlite, or
// ~/.local/share/tonrix/library.sqlite. Returns 0, or -1 when neither is set.
int library_default_path(char *out, size_t size);

// Opens the library on first need: creates it (and its folder) when missing, refuses a
// file that is not a TONRIX library or has a newer schema (never changing it), opens it
// read-only when it cannot be written. Returns 0, or -1 with lib->error saying why (or
// "the library is off" for none).
int library_use(Library *lib);

// Closes the library if open; library_use opens it again.
void library_close(Library *lib);

// Fills fingerprint[0..35] with the 36 values of the 32 data bytes (low bits only).
void library_fingerprint(const char *nibbles, unsigned char *fingerprint);

// --- Filling it ---------------------------------------------------------------------------

// What an import came to.
struct LibraryImport {
    int files;         // bank files read
    int refused;       // files that are no bank
    int voices_new;    // voices the library did not know
    int voices_known;  // voices it knew already
    // nullptr, or told of each file refused and why (a sentence of the screens).
    void (*refused_file)(const char *path, const char *why, void *ctx);
    // nullptr, or told before the first file (done 0) and after each one.
    void (*progress)(int done, int total, const char *path, void *ctx);
    void *ctx;
};

// Imports the bank files named, a folder with every file below it (in name order), in
// both forms; each file in a transaction of its own. A link to a folder is followed, one
// that leads back into a folder above it is refused as a loop. Returns 0, or -1 when the
// library cannot be used or written, or when files were refused and none read
// (lib->error; what was imported before stays).
int library_import(Library *lib, const char *const *paths, int count, LibraryImport *im);

// Records the whole voices of *bank, a bank in memory, as seen in the file `path` (made
// absolute; the file itself is not read), with their names. Counts into *im when not
// nullptr. Returns 0, or -1 (lib->error).
int library_record_bank(Library *lib, const Bank *bank, const char *path, LibraryImport *im);

// Reads the bank file `path` (telling no one: bank_load_unseen) and records it through
// library_record_bank, for a bank file the program was told of without its bank. Returns 0, or -1
// when it is no bank or the library refused (lib->error).
int library_record_file(Library *lib, const char *path);

// Records a snapshot: voices first..last of *bank were programs program.. of the
// synthesizer now (fetched for a backup into `path`). Returns 0, or -1 (lib->error).
int library_record_snapshot(Library *lib, const Bank *bank, int first, int last, int program,
                            const char *path);

// Gives each voice first..last of *bank that the library knows by a name its best name
// (the name given with library_set_name, else the last one seen); the others keep theirs.
// Returns the count named, or -1 when the library cannot be used.
int library_name_bank(Library *lib, Bank *bank, int first, int last);

// The best name of the voice of these 32 data bytes: 1 with name[LIBRARY_NAME_TEXT]
// filled (NUL-terminated), or 0 when the library knows no name for it (or is not there).
int library_known_name(Library *lib, const char *nibbles, char *name);

// --- Finding --------------------------------------------------------------------------------

// How a value is compared.
enum LibraryOp {
    LIBRARY_EQ,
    LIBRARY_NE,
    LIBRARY_LT,
    LIBRARY_LE,
    LIBRARY_GT,
    LIBRARY_GE,
    LIBRARY_OP_COUNT
};

struct LibraryCondition {
    int param;  // index into param_table
    LibraryOp op;
    int value;
};

// The kinds of sound a voice is taken for, from its values (library_kind).
enum LibraryKind {
    KIND_BASS,
    KIND_LEAD,
    KIND_PAD,
    KIND_BRASS,
    KIND_PLUCK,
    KIND_PERCUSSION,
    KIND_EFFECT,
    KIND_OTHER,  // none of the rules above holds
    KIND_COUNT
};

// A search: every word in a name or the note (case-insensitive), every tag, the favourite
// mark when asked, every kind, every condition on the values; or the voices of ids, in
// their order. Hidden voices match only when asked for. A voice that matches the query
// orelse leads to (the next one of an "or") matches too.
struct LibraryQuery {
    const char *words[LIBRARY_WORDS_MAX];
    // Each word as a name's bytes hold it (in the code page of the records), to match a
    // name with; nullptr where that is the word itself. A note holds the word as typed.
    const char *name_words[LIBRARY_WORDS_MAX];
    int word_count;
    const char *tags[LIBRARY_TAGS_MAX];
    int tag_count;
    int favourite;
    LibraryCondition conditions[LIBRARY_CONDITIONS_MAX];
    int condition_count;
    LibraryKind kinds[LIBRARY_KINDS_MAX];  // "kind:pad": the voice's kind (library_voice_kind)
    int kind_count;
    int64_t ids[LIBRARY_IDS_MAX];
    int id_count;                // 0: by the rest of the query
    int hidden;                  // 1: hidden voices too (read from the first query; a voice
                                 // asked for by its id is always found)
    const LibraryQuery *orelse;  // nullptr, or the next query of an "or"
};

// A query text read by library_parse_query: the queries its "or" joins, each one's orelse
// the next, and the words they point into. It points into itself: it is not copied.
struct LibraryParsed {
    LibraryQuery alternatives[LIBRARY_ALTERNATIVES_MAX];  // [0] is the query to search
    int count;
    char text[LIBRARY_QUERY_TEXT];       // the text, cut into its words
    char name_text[LIBRARY_QUERY_TEXT];  // the same as a name's bytes hold it
};

// One voice found.
struct LibraryHit {
    int64_t id;
    char name[LIBRARY_NAME_TEXT];  // its best name, "" when it has none
    int favourite;
    char tags[LIBRARY_TEXT_SIZE];   // its tags, space-separated
    char where[LIBRARY_TEXT_SIZE];  // where it was seen last: "FILE voice N" or "synth program N"
    char note[LIBRARY_TEXT_SIZE];
    int64_t first_seen, last_seen;  // seconds since 1970 (an imported file's own time)
    int hidden;                     // 1 when hidden
    char nibbles[VOICE_NIBBLES];    // the 32 data bytes, 0..15 each
    int16_t values[PARAM_COUNT];
    LibraryKind kind;  // the kind the owner's tags say, else the one its values do
    int kind_tagged;   // 1 when kind is the owner's tag, 0 when only suggested
    int64_t imported;  // when it was first read in (its seen times are the file's)
};

// Reads comparisons such as "cutoff>=90 unison=1" (space-separated; = == != < <= > >=; a
// parameter by its name as param_table has it, or any part of it that names one alone,
// case, spaces and punctuation ignored) into q->conditions. Returns 0, or -1 with the
// reason in error (size bytes), also for a number beyond an int's range.
int library_parse_where(const char *text, LibraryQuery *q, char *error, size_t size);

// Reads a query as the search line and the command line take it, into *out (out->alternatives[0]
// the query): words, separated by blanks, each one of
//   WORD        in a name or the note (case ignored; any part of a name)
//   #TAG        a tag
//   fav         the favourite mark (also "favourite")
//   kind:KIND   the voice's kind (bass, lead, pad, brass, pluck, percussion, effect, other)
//   PARAM<OP>N  a comparison, as library_parse_where reads it
//   or          the voices of the query before it, and those of the query after it
// name_text is the same text as a name's bytes hold it (the records' code page; its words
// cut at the same blanks), nullptr when it is text itself. Returns 0, or -1 with why the
// text is no query in error (size bytes), as the search line and the command line show it.
int library_parse_query(const char *text, const char *name_text, LibraryParsed *out, char *error,
                        size_t size);

// 1 when a voice of these values, favourite mark, hidden mark, text searched (its names and
// note in lower case, one a line) and kind matches *q or a query its orelse leads to; the
// tags of *q are tested by has_tag(tag, ctx) (1 when the voice carries it). The ids of *q
// are not looked at.
int library_query_matches(const LibraryQuery *q, const unsigned char *values, int favourite,
                          int hidden, const char *search, LibraryKind kind,
                          int (*has_tag)(const char *tag, void *ctx), void *ctx);

// The kind the values of a voice suggest. The rules, tried in this order:
//   percussion  no amp sustain (0), an amp decay of 6 or less and an attack of 1 or less
//   effect      mostly noise (mixer 20 or more), or a wide sweep of the pitch (osc env amount
//               10 or more with an osc env decay of 8 or more), or the LFO on the pitch
//               with an amount of 20 or more
//   bass        pitched an octave or more down (coarse 12 or less), attack 2 or less
//   pad         a slow amp attack (7 or more), or attack 4 or more with a long release (8
//               or more) and a high sustain (10 or more)
//   pluck       a fast attack (1 or less), little sustain (4 or less), a decay of 3 to 11
//   brass       a sawtooth, a filter opened by its envelope (amount 6 or more, attack 1 to
//               6), amp attack 1 to 5 and sustain 8 or more
//   lead        attack 2 or less, sustain 8 or more, and unison or glide or the pitch at
//               or above the key (coarse 24 or more)
//   other       none of these
LibraryKind library_kind(const unsigned char *values);

// The kind's word ("bass", ...), and the kind of a word (KIND_COUNT when it names none,
// case ignored).
const char *library_kind_name(LibraryKind kind);
LibraryKind library_kind_of(const char *word);

// How unlike two voices sound: each value's difference over its range, weighed by how much
// that parameter changes the sound (the coarse pitch, the cutoff and the waveforms most,
// an envelope's sustain or the fine pitch little), summed; 0 for the same values. A value
// of 1.0 is about one weighty parameter moved over its whole range.
double library_distance(const unsigned char *a, const unsigned char *b);

// Calls each(hit, ctx) for every voice that matches *q, oldest first (or in the ids' order);
// each returns 1 to stop. Returns the count of matches given, or -1 (lib->error).
int library_find(Library *lib, const LibraryQuery *q, int (*each)(const LibraryHit *hit, void *ctx),
                 void *ctx);

// Fills *hit with voice id. Returns 0, or -1 when there is none (lib->error).
int library_voice(Library *lib, int64_t id, LibraryHit *hit);

// The id of the voice of these 32 data bytes, 0 when the library does not know it, -1
// when it cannot be asked.
int64_t library_voice_of(Library *lib, const char *nibbles);

// One row of what the library says about a voice or a program.
struct LibraryEntry {
    int64_t id;                     // a voice's id (history, dupes) or a snapshot's (snapshots)
    int number;                     // a program (snapshots, history), a count of names (dupes)
    int count;                      // a count of files (dupes)
    int64_t when;                   // first seen, or a snapshot's time
    int64_t until;                  // last seen (places)
    int64_t recorded;               // when the place was last recorded (places)
    char text[LIBRARY_TEXT_SIZE];   // a name
    char where[LIBRARY_TEXT_SIZE];  // a place, or the file a backup went to
};
typedef int (*LibraryEach)(const LibraryEntry *e, void *ctx);  // returns 1 to stop

// Each calls each() per row and returns the count of rows, or -1 (lib->error).
// The names voice id has carried, with where they came from, oldest first.
int library_names(Library *lib, int64_t id, LibraryEach each, void *ctx);
// The places voice id was seen, with first and last time.
int library_places(Library *lib, int64_t id, LibraryEach each, void *ctx);
// The snapshots in which a program held voice id: id the snapshot, number the program.
int library_snapshots_of(Library *lib, int64_t id, LibraryEach each, void *ctx);
// What program held at each snapshot that took it, oldest first: id the voice, text its
// best name, when the snapshot's time, where the file of that backup.
int library_history(Library *lib, int program, LibraryEach each, void *ctx);
// The voices seen under more than one name or in more than one file: id, text the best
// name, number the names, count the files.
int library_dupes(Library *lib, LibraryEach each, void *ctx);
// Near duplicates: the groups of voices (not hidden) each linked to another of its group by
// at most `near` values that differ. group(ids, count, differ, ctx) is called per group,
// largest first, with its ids oldest first and differ[PARAM_COUNT] set 1 where the
// group's values are not all the same; it returns 1 to stop. Returns the count of groups,
// or -1 (lib->error).
int library_near_dupes(Library *lib, int near,
                       int (*group)(const int64_t *ids, int count, const unsigned char *differ,
                                    void *ctx),
                       void *ctx);

// One voice like another.
struct LibrarySimilar {
    int64_t id;
    double distance;  // library_distance from the voice asked about
};

// The `top` voices (not hidden, not id itself) that sound most like voice id, nearest
// first, into out[0..top-1]. Returns the count filled, or -1 (lib->error; also when there
// is no voice id).
int library_similar(Library *lib, int64_t id, int top, LibrarySimilar *out);

// One import: when, what it was asked to read, what it came to.
struct LibraryImportRow {
    int64_t id;
    int64_t when;
    int files, voices_new, voices_known;
    int voices_now;  // the voices it alone brought in that the library still holds
    char paths[LIBRARY_TEXT_SIZE];
};

// Each import, oldest first. Returns the count, or -1 (lib->error).
int library_imports(Library *lib, int (*each)(const LibraryImportRow *row, void *ctx), void *ctx);

// The voice program held at the last snapshot that took it: 1 with *voice and *when set,
// 0 when no snapshot took it, -1 (lib->error).
int library_last_held(Library *lib, int program, int64_t *voice, int64_t *when);

// --- Changing a voice -------------------------------------------------------------------------
// Each returns 0, or -1 when there is no voice id or the library cannot be written
// (lib->error).

// Tags voice id with tag (add 1; a tag is one word of UTF-8 text, a blank in it is
// refused), or takes the tag off (add 0).
int library_tag(Library *lib, int64_t id, const char *tag, int add);
// library_tag for tags[0..count-1] at once, in one change: when one of them is refused
// (empty, not UTF-8, or with a blank in it to add), none is stored.
int library_tags(Library *lib, int64_t id, const char *const *tags, int count, int add);
// Makes name (bytes as a record holds them, at most 32) the voice's name from now on.
int library_set_name(Library *lib, int64_t id, const char *name);
// Sets or clears the favourite mark.
int library_set_favourite(Library *lib, int64_t id, int on);
// Sets the note ("" for none); text that is not UTF-8 is refused.
int library_set_note(Library *lib, int64_t id, const char *text);
// Hides the voice (on 1: it leaves every list unless the hidden ones are asked for) or
// shows it again (on 0).
int library_set_hidden(Library *lib, int64_t id, int on);
// Removes the voice and what only it used: its names, places, tags and stores, its
// programs in the snapshots (a snapshot left with none goes too), and a file or other
// source that nothing else was seen in.
int library_delete(Library *lib, int64_t id);

// --- The screen's lists and stores -----------------------------------------------------------

// The orders a list of voices can come in.
enum LibraryOrder {
    LIBRARY_BY_SEARCH,      // the search's own: oldest voice first, as library_find gives them
    LIBRARY_BY_NAME,        // by the best name, case ignored; voices with no name first
    LIBRARY_BY_LAST_SEEN,   // the voice seen last first
    LIBRARY_BY_FIRST_SEEN,  // the voice seen first last (newest arrivals first)
    LIBRARY_ORDER_COUNT
};

enum { LIBRARY_SCAN_TEXT = 4 * LIBRARY_QUERY_TEXT };  // room for a scan's words and tags

namespace libstore {
struct TagSets;
}

// A search gone through in steps, so that a screen answers keys between two of them: each
// step reads a bounded number of voices in the order asked and keeps the ids of those that
// match. Filled by library_scan_begin; nothing in it is the caller's to change.
struct LibraryScan {
    sqlite3_stmt *rest;  // the voices after the key reached, in order (nullptr: none open)
    sqlite3_stmt *ties;  // the voices of the key reached with a later id (nullptr for the
                         // search's order, whose key is the id)
    LibraryOrder order;
    LibraryQuery query[LIBRARY_ALTERNATIVES_MAX];  // the query and those its "or" joins
                                                   // (each one's orelse the next), copied
    char text[LIBRARY_SCAN_TEXT];                  // the words and tags of query, one after another
    libstore::TagSets *sets;           // the voices of each tag the query tests (nullptr: none)
    int kinds;                         // 1 when the query asks for a kind
    char key_text[LIBRARY_TEXT_SIZE];  // the key reached: a name, or a time
    int64_t key_value;
    int64_t key_id;  // the id reached (0 before the first step)
    int in_ties;     // 1 while the voices of the key reached are still being read
    int started;     // 0 until the first step read a voice
    int done;        // 1 when every voice was read
    int64_t read;    // voices read so far
};

// Begins a search of *q (its words, tags, favourite mark, kinds, comparisons and the queries
// its orelse leads to, as library_find takes them; not its ids) in `order`; *q is copied. Returns
// 0, or -1 (lib->error); either way library_scan_end ends it.
int library_scan_begin(Library *lib, const LibraryQuery *q, LibraryOrder order, LibraryScan *scan);

// Reads up to `voices` more voices in order and appends to ids[] the id of each that
// matches (room for `voices` ids). Returns the count appended (scan->done set once every
// voice was read), or -1 (lib->error; the scan is done then).
int library_scan_step(Library *lib, LibraryScan *scan, int voices, int64_t *ids);

// Ends a scan, begun or not; a zeroed one too.
void library_scan_end(LibraryScan *scan);

// The name of voice id, other than its best one, that matched the words of *q when its
// best name and note hold not all of them: 1 with name[LIBRARY_NAME_TEXT] filled (the
// newest such name), 0 when there is none to show, -1 (lib->error).
int library_matched_name(Library *lib, int64_t id, const LibraryQuery *q, char *name);

// Keeps the process's memory small over a large library, for a screen that stays open:
// the file is read, not mapped, through a smaller cache. Returns 0, or -1 (lib->error).
int library_keep_small(Library *lib);

// One program stored over: what it held just before (fetched then) and what went in.
struct LibraryStore {
    int64_t batch;  // the stores made together (a range of programs), by their id
    int program;
    char before[VOICE_NIBBLES];  // the 32 data bytes the program held
    char after[VOICE_NIBBLES];   // the 32 data bytes stored there
    int64_t when;
};

// Records a store over `count` programs from `program` on: before[i] what program + i
// held, fetched just before, after[i] what was stored there; both as snapshots (the
// programs before, and now) and as one batch of stores that library_last_stores gives
// back for an undo. Returns 0, or -1 (lib->error).
int library_record_store(Library *lib, int program, int count, const char (*before)[VOICE_NIBBLES],
                         const char (*after)[VOICE_NIBBLES]);

// The newest batch of stores not undone yet, its programs in order: fills out[0..max-1]
// and returns the count, 0 when there is none, or -1 (lib->error).
int library_last_stores(Library *lib, LibraryStore *out, int max);

// Marks batch undone, its programs holding what they held before again (recorded as a
// snapshot). Returns 0, or -1 (lib->error).
int library_stores_undone(Library *lib, int64_t batch);

// Removes what import id alone brought in: the places and names only it recorded, the
// voices left seen nowhere else and in no snapshot, the sources left empty, and the import
// itself; the other voices it touched get their first and last seen, last place and name
// back from what is left. Returns the count of voices removed, or -1 (lib->error; also
// when there is no import id).
int library_undo_import(Library *lib, int64_t id);
