// The voice library on SQLite (library/library.h says what it keeps). Statements are the
// constant texts of this file, prepared once per open and run with bound values only.
#include "library/library.h"

#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "folders/folders.h"

Library library = {
    .db = nullptr,
    .writable = 0,
    .record = 1,
    .off = 0,
    .tried = 0,
    .path = "",
    .error = "",
};

namespace {

enum {
    APPLICATION_ID = 0x544E5258,  // "TNRX" in the file's header: a TONRIX library
    BUSY_MS = 5000,               // how long a change waits for another process's
    FINGERPRINT_SIZE = PARAM_COUNT,
    IMPORT_FILES_MAX = 1 << 20,
};

// The kinds of source a name or a place comes from.
enum SourceKind { SOURCE_FILE, SOURCE_SYNTH, SOURCE_GIVEN, SOURCE_KIND_COUNT };

// The schema, one step per version: migrations[v] brings a library of version v to v + 1.
const char *const migrations[] = {
    // 0 -> 1
    "CREATE TABLE sources(id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, path TEXT NOT NULL,"
    "  UNIQUE(kind, path));"
    "CREATE TABLE voices(id INTEGER PRIMARY KEY, fingerprint BLOB NOT NULL UNIQUE,"
    "  nibbles BLOB NOT NULL, name TEXT NOT NULL DEFAULT '', preferred INTEGER NOT NULL DEFAULT 0,"
    "  favourite INTEGER NOT NULL DEFAULT 0, note TEXT NOT NULL DEFAULT '',"
    "  search TEXT NOT NULL DEFAULT '', first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL,"
    "  last_source INTEGER REFERENCES sources(id), last_number INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE names(voice INTEGER NOT NULL REFERENCES voices(id), name TEXT NOT NULL,"
    "  source INTEGER NOT NULL REFERENCES sources(id), first_seen INTEGER NOT NULL,"
    "  PRIMARY KEY(voice, name, source)) WITHOUT ROWID;"
    "CREATE TABLE places(voice INTEGER NOT NULL REFERENCES voices(id),"
    "  source INTEGER NOT NULL REFERENCES sources(id), number INTEGER NOT NULL,"
    "  first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL,"
    "  PRIMARY KEY(voice, source, number)) WITHOUT ROWID;"
    "CREATE TABLE tags(voice INTEGER NOT NULL REFERENCES voices(id), tag TEXT NOT NULL COLLATE "
    "NOCASE,"
    "  PRIMARY KEY(tag, voice)) WITHOUT ROWID;"
    "CREATE INDEX tags_voice ON tags(voice);"
    "CREATE TABLE snapshots(id INTEGER PRIMARY KEY, taken INTEGER NOT NULL, file TEXT NOT NULL,"
    "  first_program INTEGER NOT NULL, last_program INTEGER NOT NULL);"
    "CREATE TABLE snapshot_programs(snapshot INTEGER NOT NULL REFERENCES snapshots(id),"
    "  program INTEGER NOT NULL, voice INTEGER NOT NULL REFERENCES voices(id),"
    "  PRIMARY KEY(program, snapshot)) WITHOUT ROWID;"
    "CREATE INDEX snapshot_programs_voice ON snapshot_programs(voice);",
    // 1 -> 2: the text searched is kept in lower case, so a search compares bytes; the
    // nibbles go, being the fingerprint's values packed
    "UPDATE voices SET search = lower(search); ALTER TABLE voices DROP COLUMN nibbles;",
};
enum { SCHEMA_VERSION = sizeof migrations / sizeof migrations[0] };

// The statements, prepared once per open.
enum Statement {
    ST_BEGIN,
    ST_COMMIT,
    ST_ROLLBACK,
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

const char *const statement_text[ST_COUNT] = {
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "SELECT id FROM sources WHERE kind = ?1 AND path = ?2",
    "INSERT INTO sources(kind, path) VALUES(?1, ?2)",
    "SELECT id, preferred FROM voices WHERE fingerprint = ?1",
    "INSERT INTO voices(fingerprint, first_seen, last_seen, last_source, last_number)"
    " VALUES(?1, ?2, ?2, ?3, ?4)",
    "UPDATE voices SET last_seen = ?2, last_source = ?3, last_number = ?4 WHERE id = ?1",
    "INSERT INTO places(voice, source, number, first_seen, last_seen) VALUES(?1, ?2, ?3, ?4, ?4)"
    " ON CONFLICT(voice, source, number) DO UPDATE SET last_seen = excluded.last_seen",
    "INSERT OR IGNORE INTO names(voice, name, source, first_seen) VALUES(?1, ?2, ?3, ?4)",
    "UPDATE voices SET name = ?2 WHERE id = ?1 AND preferred = 0 AND name <> ?2",
    "UPDATE voices SET search = lower(coalesce((SELECT group_concat(name, char(10)) FROM"
    " (SELECT DISTINCT name FROM names WHERE voice = ?1)), '') || char(10) || note) WHERE id = ?1",
    "INSERT INTO snapshots(taken, file, first_program, last_program) VALUES(?1, ?2, ?3, ?4)",
    "INSERT OR REPLACE INTO snapshot_programs(snapshot, program, voice) VALUES(?1, ?2, ?3)",
    "SELECT name FROM voices WHERE fingerprint = ?1",
    "SELECT 1 FROM voices WHERE id = ?1",
    "INSERT OR IGNORE INTO tags(voice, tag) VALUES(?1, ?2)",
    "DELETE FROM tags WHERE voice = ?1 AND tag = ?2",
    "UPDATE voices SET name = ?2, preferred = 1 WHERE id = ?1",
    "UPDATE voices SET favourite = ?2 WHERE id = ?1",
    "UPDATE voices SET note = ?2 WHERE id = ?1",
    "SELECT n.name, s.kind, s.path, n.first_seen FROM names n JOIN sources s ON s.id = n.source"
    " WHERE n.voice = ?1 ORDER BY n.first_seen, n.name",
    "SELECT s.kind, s.path, p.number, p.first_seen, p.last_seen FROM places p"
    " JOIN sources s ON s.id = p.source WHERE p.voice = ?1 ORDER BY p.last_seen DESC, s.path, "
    "p.number",
    "SELECT sp.snapshot, sp.program, sn.taken, sn.file FROM snapshot_programs sp"
    " JOIN snapshots sn ON sn.id = sp.snapshot WHERE sp.voice = ?1 ORDER BY sn.taken, sp.snapshot",
    "SELECT sp.voice, v.name, sn.taken, sn.file FROM snapshot_programs sp"
    " JOIN snapshots sn ON sn.id = sp.snapshot JOIN voices v ON v.id = sp.voice"
    " WHERE sp.program = ?1 ORDER BY sp.snapshot",
    "SELECT v.id, v.name, (SELECT count(DISTINCT name) FROM names WHERE voice = v.id),"
    " (SELECT count(DISTINCT p.source) FROM places p JOIN sources s ON s.id = p.source"
    "  WHERE p.voice = v.id AND s.kind = 0) AS files"
    " FROM voices v WHERE (SELECT count(DISTINCT name) FROM names WHERE voice = v.id) > 1"
    " OR files > 1 ORDER BY v.id",
    "SELECT sp.voice, sn.taken FROM snapshot_programs sp JOIN snapshots sn ON sn.id = sp.snapshot"
    " WHERE sp.program = ?1 ORDER BY sp.snapshot DESC LIMIT 1",
    "SELECT group_concat(tag, ' ') FROM (SELECT tag FROM tags WHERE voice = ?1 ORDER BY tag)",
};
static_assert(sizeof statement_text / sizeof statement_text[0] == ST_COUNT);

// The module's prepared statements, and the recursion guard of recording.
struct {
    sqlite3_stmt *st[ST_COUNT];
    int recording;  // 1 while a bank is read for the library (its own reads are not recorded)
} store = {.st = {}, .recording = 0};

int fail(const char *format, const char *detail) {
    snprintf(library.error, sizeof library.error, format, detail);
    return -1;
}

// Says why the last SQLite call failed, in a user's words.
int db_fail() {
    int code = library.db ? sqlite3_errcode(library.db) & 0xFF : SQLITE_ERROR;
    const char *what = library.db ? sqlite3_errmsg(library.db) : "no library";
    if (code == SQLITE_FULL)
        return fail("the library %s cannot grow: the disk is full", library.path);
    if (code == SQLITE_READONLY || code == SQLITE_CANTOPEN || code == SQLITE_PERM)
        return fail("the library %s cannot be written", library.path);
    if (code == SQLITE_BUSY) return fail("the library %s is busy in another process", library.path);
    snprintf(library.error, sizeof library.error, "the library %s: %s", library.path, what);
    return -1;
}

sqlite3_stmt *stmt(Statement s) {
    sqlite3_stmt *q = store.st[s];
    sqlite3_reset(q);
    sqlite3_clear_bindings(q);
    return q;
}

// Runs a statement that returns no rows. Returns 0, or -1.
int run(sqlite3_stmt *q) {
    int r = sqlite3_step(q);
    sqlite3_reset(q);
    return r == SQLITE_DONE || r == SQLITE_ROW ? 0 : db_fail();
}

int begin() {
    if (!library.writable) return fail("the library %s cannot be written", library.path);
    return run(stmt(ST_BEGIN));
}

int commit() {
    if (run(stmt(ST_COMMIT)) == 0) return 0;
    char saved[LIBRARY_ERROR_SIZE];
    memcpy(saved, library.error, sizeof saved);
    run(stmt(ST_ROLLBACK));
    memcpy(library.error, saved, sizeof saved);
    return -1;
}

int rollback() {
    char saved[LIBRARY_ERROR_SIZE];
    memcpy(saved, library.error, sizeof saved);
    if (sqlite3_get_autocommit(library.db) == 0) run(stmt(ST_ROLLBACK));
    memcpy(library.error, saved, sizeof saved);
    return -1;
}

int exec(const char *sql) {
    return sqlite3_exec(library.db, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : db_fail();
}

// One integer a pragma gives. Returns 0, or -1.
int pragma_value(const char *sql, int64_t *out) {
    sqlite3_stmt *q = nullptr;
    int ok = sqlite3_prepare_v2(library.db, sql, -1, &q, nullptr) == SQLITE_OK &&
             sqlite3_step(q) == SQLITE_ROW;
    if (ok) *out = sqlite3_column_int64(q, 0);
    sqlite3_finalize(q);
    return ok ? 0 : -1;
}

}  // namespace

int library_default_path(char *out, size_t size) {
    return user_file_path(FOLDER_DATA, "library.sqlite", out, size);
}

namespace {

// Brings the schema to SCHEMA_VERSION, each step in a transaction. Returns 0, or -1.
int migrate(int64_t version) {
    for (int64_t v = version; v < SCHEMA_VERSION; v++) {
        char pragmas[96];
        snprintf(pragmas, sizeof pragmas, "PRAGMA application_id = %d; PRAGMA user_version = %d;",
                 APPLICATION_ID, (int)(v + 1));
        if (exec("BEGIN IMMEDIATE") != 0) return -1;
        // Another process may have brought it this far while this one waited.
        int64_t now_at = v;
        if (pragma_value("PRAGMA user_version", &now_at) == 0 && now_at > v) {
            if (exec("COMMIT") != 0) return -1;
            v = now_at - 1;
            continue;
        }
        if (exec(migrations[v]) != 0 || exec(pragmas) != 0) {
            char saved[LIBRARY_ERROR_SIZE];
            memcpy(saved, library.error, sizeof saved);
            exec("ROLLBACK");
            memcpy(library.error, saved, sizeof saved);
            return -1;
        }
        if (exec("COMMIT") != 0) return -1;
    }
    return 0;
}

// Checks the open file is a library of ours (or empty) and brings it up to date. Returns
// 0, or -1 with the reason; the file is not changed then.
int check_and_migrate() {
    // One statement, so that the three are read from one state of the file.
    sqlite3_stmt *q = nullptr;
    int64_t app = 0, version = 0, objects = 0;
    int r = sqlite3_prepare_v2(library.db,
                               "SELECT (SELECT application_id FROM pragma_application_id),"
                               " (SELECT user_version FROM pragma_user_version),"
                               " (SELECT count(*) FROM sqlite_schema)",
                               -1, &q, nullptr);
    if (r == SQLITE_OK) r = sqlite3_step(q);
    if (r == SQLITE_ROW) {
        app = sqlite3_column_int64(q, 0);
        version = sqlite3_column_int64(q, 1);
        objects = sqlite3_column_int64(q, 2);
    }
    sqlite3_finalize(q);
    if (r != SQLITE_ROW) {
        int code = sqlite3_errcode(library.db) & 0xFF;
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
            return fail("%s is not a TONRIX library", library.path);
        return db_fail();
    }
    if ((objects > 0 || app != 0) && app != APPLICATION_ID)
        return fail("%s is not a TONRIX library", library.path);
    if (version > SCHEMA_VERSION)
        return fail("the library %s was made by a newer TONRIX; it is left as it is", library.path);
    if (version < SCHEMA_VERSION) {
        if (!library.writable)
            return fail("the library %s needs an update and cannot be written", library.path);
        if (migrate(version) != 0) return -1;
    }
    return 0;
}

// Puts the library in WAL mode (once; a no-op after). The change takes the file alone for
// a moment, which another process starting at the same time may hold: it is tried again
// for as long as the busy time-out. Returns 0, or -1.
int wal_mode() {
    for (int waited = 0;; waited += 10) {
        if (sqlite3_exec(library.db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) ==
            SQLITE_OK)
            return 0;
        if ((sqlite3_errcode(library.db) & 0xFF) != SQLITE_BUSY || waited >= BUSY_MS)
            return db_fail();
        sqlite3_sleep(10);
    }
}

int prepare_all() {
    for (int i = 0; i < ST_COUNT; i++)
        if (sqlite3_prepare_v3(library.db, statement_text[i], -1, SQLITE_PREPARE_PERSISTENT,
                               &store.st[i], nullptr) != SQLITE_OK)
            return db_fail();
    return 0;
}

int64_t now() { return (int64_t)time(nullptr); }

// The absolute name of path, also for a file that does not exist yet (its folder's).
void absolute(const char *path, char *out, size_t size) {
    char full[PATH_MAX];
    if (realpath(path, full)) {
        snprintf(out, size, "%s", full);
        return;
    }
    char dir[BANK_PATH_SIZE];
    snprintf(dir, sizeof dir, "%s", path);
    char *slash = strrchr(dir, '/');
    const char *base = slash ? slash + 1 : path;
    if (slash == dir)
        snprintf(dir, sizeof dir, "/");
    else if (slash)
        *slash = 0;
    else
        snprintf(dir, sizeof dir, ".");
    size_t n = realpath(dir, full) ? strlen(full) : size;
    if (base[0] && n + 2 + strlen(base) <= size) {
        memcpy(out, full, n);
        if (strcmp(full, "/") != 0) out[n++] = '/';
        memcpy(out + n, base, strlen(base) + 1);
    } else {
        snprintf(out, size, "%s", path);
    }
}

// The name of a record as the library keeps it: up to its first NUL, at most 32 bytes,
// trailing spaces dropped. Returns its length (0 for a blank name).
size_t name_of(const char *name, char *out) {
    size_t len = strnlen(name, BANK_NAME_SIZE);
    while (len > 0 && (name[len - 1] == ' ' || (unsigned char)name[len - 1] == 0xFF)) len--;
    memcpy(out, name, len);
    out[len] = 0;
    return len;
}

// The source of kind with path, made when new. Returns its id, or -1.
int64_t source_id(SourceKind kind, const char *path) {
    sqlite3_stmt *q = stmt(ST_SOURCE_FIND);
    sqlite3_bind_int(q, 1, kind);
    sqlite3_bind_text(q, 2, path, -1, SQLITE_STATIC);
    if (sqlite3_step(q) == SQLITE_ROW) {
        int64_t id = sqlite3_column_int64(q, 0);
        sqlite3_reset(q);
        return id;
    }
    sqlite3_reset(q);
    q = stmt(ST_SOURCE_ADD);
    sqlite3_bind_int(q, 1, kind);
    sqlite3_bind_text(q, 2, path, -1, SQLITE_STATIC);
    if (run(q) != 0) return -1;
    return sqlite3_last_insert_rowid(library.db);
}

// Records that the voice of `nibbles`, named `name` (nullptr or blank: no name), was seen
// at number in source at time t, inside a transaction. Returns its id, or -1; *is_new
// says whether the library knew it.
int64_t record_voice(const char *nibbles, const char *name, int64_t source, int number, int64_t t,
                     int *is_new) {
    unsigned char fp[FINGERPRINT_SIZE];
    library_fingerprint(nibbles, fp);
    sqlite3_stmt *q = stmt(ST_VOICE_FIND);
    sqlite3_bind_blob(q, 1, fp, sizeof fp, SQLITE_STATIC);
    int64_t id = -1;
    if (sqlite3_step(q) == SQLITE_ROW) id = sqlite3_column_int64(q, 0);
    sqlite3_reset(q);
    *is_new = id < 0;
    if (id < 0) {
        q = stmt(ST_VOICE_ADD);
        sqlite3_bind_blob(q, 1, fp, sizeof fp, SQLITE_STATIC);
        sqlite3_bind_int64(q, 2, t);
        sqlite3_bind_int64(q, 3, source);
        sqlite3_bind_int(q, 4, number);
        if (run(q) != 0) return -1;
        id = sqlite3_last_insert_rowid(library.db);
    } else {
        q = stmt(ST_VOICE_SEEN);
        sqlite3_bind_int64(q, 1, id);
        sqlite3_bind_int64(q, 2, t);
        sqlite3_bind_int64(q, 3, source);
        sqlite3_bind_int(q, 4, number);
        if (run(q) != 0) return -1;
    }
    q = stmt(ST_PLACE_SEEN);
    sqlite3_bind_int64(q, 1, id);
    sqlite3_bind_int64(q, 2, source);
    sqlite3_bind_int(q, 3, number);
    sqlite3_bind_int64(q, 4, t);
    if (run(q) != 0) return -1;
    char text[LIBRARY_NAME_TEXT];
    size_t len = name ? name_of(name, text) : 0;
    if (len == 0) return id;
    q = stmt(ST_NAME_ADD);
    sqlite3_bind_int64(q, 1, id);
    sqlite3_bind_text(q, 2, text, (int)len, SQLITE_STATIC);
    sqlite3_bind_int64(q, 3, source);
    sqlite3_bind_int64(q, 4, t);
    if (run(q) != 0) return -1;
    if (sqlite3_changes(library.db) > 0) {
        q = stmt(ST_SEARCH_REFRESH);
        sqlite3_bind_int64(q, 1, id);
        if (run(q) != 0) return -1;
    }
    q = stmt(ST_NAME_LATEST);
    sqlite3_bind_int64(q, 1, id);
    sqlite3_bind_text(q, 2, text, (int)len, SQLITE_STATIC);
    if (run(q) != 0) return -1;
    return id;
}

// "FILE voice N", "synth program N", or "given" for a source.
void place_text(int kind, const char *path, int number, char *out, size_t size) {
    if (kind == SOURCE_FILE)
        snprintf(out, size, "%s voice %d", path, number);
    else if (kind == SOURCE_SYNTH)
        snprintf(out, size, "synth program %d", number);
    else
        snprintf(out, size, "given");
}

void copy_text(sqlite3_stmt *q, int col, char *out, size_t size) {
    const unsigned char *t = sqlite3_column_text(q, col);
    snprintf(out, size, "%s", t ? (const char *)t : "");
}

// Runs a statement bound by the caller and calls each per row through fill. Returns the
// count of rows, or -1.
int each_row(sqlite3_stmt *q, void (*fill)(sqlite3_stmt *q, LibraryEntry *e), LibraryEach each,
             void *ctx) {
    int count = 0, r;
    while ((r = sqlite3_step(q)) == SQLITE_ROW) {
        LibraryEntry e = {};
        fill(q, &e);
        count++;
        if (each && each(&e, ctx)) break;
    }
    int bad = r != SQLITE_ROW && r != SQLITE_DONE;
    sqlite3_reset(q);
    return bad ? db_fail() : count;
}

// Collects the files below path (or path itself) into a list. Returns 0, or -1 when the
// list is full.
struct FileList {
    char **names;
    int count, room;
};

int add_file(FileList *list, const char *path) {
    if (list->count == IMPORT_FILES_MAX) return -1;
    if (list->count == list->room) {
        int room = list->room ? list->room * 2 : 64;
        char **grown = (char **)realloc(list->names, sizeof(char *) * (size_t)room);
        if (!grown) return -1;
        list->names = grown;
        list->room = room;
    }
    list->names[list->count] = strdup(path);
    return list->names[list->count] ? (list->count++, 0) : -1;
}

int by_name(const void *a, const void *b) { return strcmp(*(char *const *)a, *(char *const *)b); }

// A folder's files and subfolders' files, in name order; links to folders are not
// followed, so no folder is walked twice. Returns 0, or -1 when memory ran out.
int walk(FileList *list, const char *path) {
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return add_file(list, path);
    DIR *d = opendir(path);
    if (!d) return add_file(list, path);
    FileList here = {.names = nullptr, .count = 0, .room = 0};
    int result = 0;
    while (dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        char child[BANK_PATH_SIZE];
        size_t n = strlen(path);
        snprintf(child, sizeof child, "%s%s%s", path, n && path[n - 1] == '/' ? "" : "/",
                 e->d_name);
        if (add_file(&here, child) != 0) {
            result = -1;
            break;
        }
    }
    closedir(d);
    if (here.count) qsort(here.names, (size_t)here.count, sizeof(char *), by_name);
    for (int i = 0; i < here.count; i++) {
        struct stat cs;
        int is_dir = lstat(here.names[i], &cs) == 0 && S_ISDIR(cs.st_mode);
        if (result == 0)
            result = is_dir ? walk(list, here.names[i]) : add_file(list, here.names[i]);
        free(here.names[i]);
    }
    free(here.names);
    return result;
}

int matches(const LibraryCondition &c, int v) {
    switch (c.op) {
    case LIBRARY_EQ:
        return v == c.value;
    case LIBRARY_NE:
        return v != c.value;
    case LIBRARY_LT:
        return v < c.value;
    case LIBRARY_LE:
        return v <= c.value;
    case LIBRARY_GT:
        return v > c.value;
    case LIBRARY_GE:
        return v >= c.value;
    default:
        return 0;
    }
}

// The parameter's name folded for matching: lower case letters and digits only.
void folded(const char *name, char *out, size_t size) {
    size_t at = 0;
    for (const char *p = name; *p && at + 1 < size; p++) {
        char c = *p;
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out[at++] = c;
    }
    out[at] = 0;
}

}  // namespace

void library_fingerprint(const char *nibbles, unsigned char *fingerprint) {
    int16_t values[PARAM_COUNT];
    unpack_values(nibbles, values);
    for (int i = 0; i < PARAM_COUNT; i++) fingerprint[i] = (unsigned char)values[i];
}

void library_configure(const char *path, int record) {
    library_close();
    library.off = path && strcmp(path, "none") == 0;
    library.record = record;
    library.tried = 0;
    snprintf(library.path, sizeof library.path, "%s", path && !library.off ? path : "");
}

void library_close() {
    for (sqlite3_stmt *&q : store.st) {
        sqlite3_finalize(q);
        q = nullptr;
    }
    if (library.db) sqlite3_close(library.db);
    library.db = nullptr;
    library.writable = 0;
}

int library_use() {
    if (library.db) return 0;
    if (library.off) return fail("%s", "the library is off (library = none)");
    if (library.tried) return -1;  // library.error still says why
    library.tried = 1;
    if (!library.path[0] && library_default_path(library.path, sizeof library.path) != 0)
        return fail("%s", "no place for the library: neither XDG_DATA_HOME nor HOME is set");
    struct stat st;
    if (stat(library.path, &st) == 0 && !S_ISREG(st.st_mode))
        return fail("%s is not a TONRIX library", library.path);
    if (access(library.path, F_OK) == 0 && access(library.path, R_OK) != 0)
        return fail("the library %s cannot be read", library.path);
    make_parent_dirs(library.path, 0700);  // a failure shows when the file is opened
    library.writable = 1;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (access(library.path, F_OK) == 0 && access(library.path, W_OK) != 0) {
        flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
        library.writable = 0;
    }
    if (sqlite3_open_v2(library.path, &library.db, flags, nullptr) != SQLITE_OK) {
        db_fail();
        goto err;
    }
    sqlite3_extended_result_codes(library.db, 0);
    sqlite3_busy_timeout(library.db, BUSY_MS);
    if (!library.writable && check_and_migrate() != 0) {
        // A library in a folder that cannot be written, its log files gone: read as it
        // stands (no other process can be changing it without them).
        char uri[BANK_PATH_SIZE * 3 + 32] = "file:";
        size_t at = strlen(uri);
        for (const unsigned char *p = (const unsigned char *)library.path; *p; p++)
            at += (size_t)snprintf(uri + at, sizeof uri - at, strchr("?#%", *p) ? "%%%02X" : "%c",
                                   *p);
        snprintf(uri + at, sizeof uri - at, "?immutable=1");
        sqlite3_close(library.db);
        library.db = nullptr;
        if (sqlite3_open_v2(uri, &library.db, flags | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
            db_fail();
            goto err;
        }
        sqlite3_busy_timeout(library.db, BUSY_MS);
    }
    if (library.writable && sqlite3_db_readonly(library.db, "main") == 1) library.writable = 0;
    if (check_and_migrate() != 0) goto err;
    if (library.writable && (wal_mode() != 0 || exec("PRAGMA synchronous = NORMAL") != 0)) goto err;
    // A search reads every voice: the file mapped, and a cache that holds the voices of a
    // large library, spare the reads one page at a time.
    if (exec("PRAGMA foreign_keys = ON") != 0 || exec("PRAGMA mmap_size = 268435456") != 0 ||
        exec("PRAGMA cache_size = -32768") != 0 || prepare_all() != 0)
        goto err;
    return 0;
err : {
    char saved[LIBRARY_ERROR_SIZE];
    memcpy(saved, library.error, sizeof saved);
    library_close();
    memcpy(library.error, saved, sizeof saved);
    return -1;
}
}

int library_record_bank(const Bank *bank, const char *path, LibraryImport *im) {
    if (library_use() != 0) return -1;
    char full[BANK_PATH_SIZE];
    absolute(path, full, sizeof full);
    if (begin() != 0) return -1;
    int64_t t = now();
    int64_t source = source_id(SOURCE_FILE, full);
    if (source < 0) return rollback();
    int fresh = 0, known = 0;
    for (int v = bank->first; v <= bank->last && v >= 0 && v < BANK_SLOTS; v++) {
        if (!bank->whole[v]) continue;
        int is_new = 0;
        if (record_voice(bank->data[v], bank->names[v], source, v, t, &is_new) < 0)
            return rollback();
        is_new ? fresh++ : known++;
    }
    if (commit() != 0) return -1;
    if (im) {
        im->files++;
        im->voices_new += fresh;
        im->voices_known += known;
    }
    return 0;
}

int library_record_file(const char *path) {
    if (store.recording) return 0;
    static Bank bank;
    store.recording = 1;
    BankStatus status = bank_load(path, &bank);
    store.recording = 0;
    if (status != BANK_OK) return fail("%s is no bank", path);
    return library_record_bank(&bank, path, nullptr);
}

int library_import(const char *const *paths, int count, LibraryImport *im) {
    if (library_use() != 0) return -1;
    if (!library.writable) return fail("the library %s cannot be written", library.path);
    FileList list = {.names = nullptr, .count = 0, .room = 0};
    int result = 0;
    static Bank bank;
    for (int i = 0; i < count && result == 0; i++) result = walk(&list, paths[i]);
    if (result != 0) {
        fail("%s", "too many files to import at once");
        goto done;
    }
    if (im->progress) im->progress(0, list.count, "", im->ctx);
    store.recording = 1;  // the reads below are the import's, not sightings of their own
    for (int i = 0; i < list.count; i++) {
        BankStatus status = bank_load(list.names[i], &bank);
        if (status != BANK_OK) {
            im->refused++;
            if (im->refused_file)
                im->refused_file(list.names[i], bank_source_refusal(status), im->ctx);
        } else if (library_record_bank(&bank, list.names[i], im) != 0) {
            result = -1;
            break;
        }
        if (im->progress) im->progress(i + 1, list.count, list.names[i], im->ctx);
    }
    store.recording = 0;
done:
    for (int i = 0; i < list.count; i++) free(list.names[i]);
    free(list.names);
    return result;
}

int library_record_snapshot(const Bank *bank, int first, int last, int program, const char *path) {
    if (library_use() != 0) return -1;
    if (first < 0 || last >= BANK_SLOTS || first > last || program < 0 ||
        program + (last - first) >= BANK_SLOTS)
        return fail("%s", "a snapshot outside programs 0 to 99");
    char full[BANK_PATH_SIZE] = "";
    if (path) absolute(path, full, sizeof full);
    if (begin() != 0) return -1;
    int64_t t = now();
    int64_t source = source_id(SOURCE_SYNTH, "");
    if (source < 0) return rollback();
    sqlite3_stmt *q = stmt(ST_SNAPSHOT_ADD);
    sqlite3_bind_int64(q, 1, t);
    sqlite3_bind_text(q, 2, full, -1, SQLITE_STATIC);
    sqlite3_bind_int(q, 3, program);
    sqlite3_bind_int(q, 4, program + (last - first));
    if (run(q) != 0) return rollback();
    int64_t snapshot = sqlite3_last_insert_rowid(library.db);
    for (int v = first; v <= last; v++) {
        int is_new = 0;
        int p = program + (v - first);
        int64_t id = record_voice(bank->data[v], nullptr, source, p, t, &is_new);
        if (id < 0) return rollback();
        q = stmt(ST_SNAPSHOT_PROGRAM);
        sqlite3_bind_int64(q, 1, snapshot);
        sqlite3_bind_int(q, 2, p);
        sqlite3_bind_int64(q, 3, id);
        if (run(q) != 0) return rollback();
    }
    return commit();
}

int library_known_name(const char *nibbles, char *name) {
    name[0] = 0;
    if (library_use() != 0) return 0;
    unsigned char fp[FINGERPRINT_SIZE];
    library_fingerprint(nibbles, fp);
    sqlite3_stmt *q = stmt(ST_VOICE_NAME_OF);
    sqlite3_bind_blob(q, 1, fp, sizeof fp, SQLITE_STATIC);
    if (sqlite3_step(q) == SQLITE_ROW) {
        const void *text = sqlite3_column_blob(q, 0);
        int n = sqlite3_column_bytes(q, 0);
        if (n > BANK_NAME_SIZE) n = BANK_NAME_SIZE;
        if (text && n > 0) memcpy(name, text, (size_t)n);
        name[n > 0 ? n : 0] = 0;
    }
    sqlite3_reset(q);
    return name[0] != 0;
}

int library_name_bank(Bank *bank, int first, int last) {
    if (library_use() != 0) return -1;
    int named = 0;
    for (int v = first; v <= last && v >= 0 && v < BANK_SLOTS; v++) {
        char name[LIBRARY_NAME_TEXT];
        if (!library_known_name(bank->data[v], name)) continue;
        memset(bank->names[v], 0, BANK_NAME_SIZE);
        memcpy(bank->names[v], name, strlen(name));
        named++;
    }
    return named;
}

int64_t library_voice_of(const char *nibbles) {
    if (library_use() != 0) return -1;
    unsigned char fp[FINGERPRINT_SIZE];
    library_fingerprint(nibbles, fp);
    sqlite3_stmt *q = stmt(ST_VOICE_FIND);
    sqlite3_bind_blob(q, 1, fp, sizeof fp, SQLITE_STATIC);
    int64_t id = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int64(q, 0) : 0;
    sqlite3_reset(q);
    return id;
}

int library_parse_where(const char *text, LibraryQuery *q, char *error, size_t size) {
    static const struct {
        const char *text;
        LibraryOp op;
    } ops[] = {{"<=", LIBRARY_LE}, {">=", LIBRARY_GE}, {"!=", LIBRARY_NE}, {"==", LIBRARY_EQ},
               {"<", LIBRARY_LT},  {">", LIBRARY_GT},  {"=", LIBRARY_EQ}};
    const char *p = text;
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == ',') p++;
        if (!*p) break;
        const char *start = p;
        while (*p && !strchr("<>=!", *p)) p++;
        char name[64];
        size_t n = (size_t)(p - start);
        if (n == 0 || n >= sizeof name) {
            snprintf(error, size, "not a comparison: %s", start);
            return -1;
        }
        memcpy(name, start, n);
        name[n] = 0;
        int op = -1;
        for (const auto &o : ops) {
            size_t len = strlen(o.text);
            if (strncmp(p, o.text, len) == 0) {
                op = o.op;
                p += len;
                break;
            }
        }
        char *end;
        errno = 0;
        long value = strtol(p, &end, 10);
        // A number beyond an int's range is refused, not cut down to another one.
        if (op < 0 || end == p || (*end && *end != ' ' && *end != '\t' && *end != ',') ||
            errno == ERANGE || value < INT_MIN || value > INT_MAX) {
            snprintf(error, size, "not a comparison: %s", start);
            return -1;
        }
        p = end;
        char want[64], have[64];
        folded(name, want, sizeof want);
        int found = -1, count = 0;
        for (int i = 0; i < PARAM_COUNT && want[0]; i++) {
            folded(param_table[i].name, have, sizeof have);
            if (strcmp(have, want) == 0) {
                found = i;
                count = 1;
                break;
            }
            if (strstr(have, want)) {
                found = i;
                count++;
            }
        }
        if (count != 1) {
            snprintf(error, size, count ? "%s names more than one parameter" : "no parameter %s",
                     name);
            return -1;
        }
        if (q->condition_count == LIBRARY_CONDITIONS_MAX) {
            snprintf(error, size, "too many comparisons");
            return -1;
        }
        q->conditions[q->condition_count++] = {
            .param = found, .op = (LibraryOp)op, .value = (int)value};
    }
    return 0;
}

int library_find(const LibraryQuery *q, int (*each)(const LibraryHit *hit, void *ctx), void *ctx) {
    if (library_use() != 0) return -1;
    // The statement's text is made of this function's fragments only; every word, tag and id
    // is bound.
    char sql[4096] =
        "SELECT v.id, v.name, v.favourite, v.fingerprint, v.first_seen, v.last_seen, s.kind, "
        "s.path,"
        " v.last_number, v.note FROM voices v LEFT JOIN sources s"
        " ON s.id = v.last_source WHERE 1";
    for (int i = 0; i < q->word_count; i++)
        strcat(sql, q->name_words[i] && strcmp(q->name_words[i], q->words[i]) != 0
                        ? " AND (instr(v.search, ?) > 0 OR instr(v.search, ?) > 0)"
                        : " AND instr(v.search, ?) > 0");
    for (int i = 0; i < q->tag_count; i++)
        strcat(sql, " AND EXISTS(SELECT 1 FROM tags t WHERE t.voice = v.id AND t.tag = ?)");
    if (q->favourite) strcat(sql, " AND v.favourite = 1");
    if (q->id_count) strcat(sql, " AND v.id = ?");
    strcat(sql, " ORDER BY v.id");
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(library.db, sql, -1, &st, nullptr) != SQLITE_OK) return db_fail();
    // Words in lower case, as the text searched is kept (ASCII letters only, as SQLite's
    // lower() folds them).
    char words[2 * LIBRARY_WORDS_MAX][LIBRARY_TEXT_SIZE];
    int b = 1, bound = 0;
    for (int i = 0; i < q->word_count; i++) {
        int forms = q->name_words[i] && strcmp(q->name_words[i], q->words[i]) != 0 ? 2 : 1;
        for (int f = 0; f < forms; f++, bound++) {
            size_t at = 0;
            for (const char *w = f ? q->name_words[i] : q->words[i];
                 *w && at + 1 < LIBRARY_TEXT_SIZE; w++)
                words[bound][at++] = *w >= 'A' && *w <= 'Z' ? (char)(*w - 'A' + 'a') : *w;
            words[bound][at] = 0;
            sqlite3_bind_text(st, b++, words[bound], -1, SQLITE_STATIC);
        }
    }
    for (int i = 0; i < q->tag_count; i++)
        sqlite3_bind_text(st, b++, q->tags[i], -1, SQLITE_STATIC);
    int rounds = q->id_count ? q->id_count : 1;
    int count = 0, r = SQLITE_DONE, stopped = 0;
    for (int k = 0; k < rounds && !stopped; k++) {
        if (q->id_count) {
            sqlite3_reset(st);
            sqlite3_bind_int64(st, b, q->ids[k]);
        }
        while (!stopped && (r = sqlite3_step(st)) == SQLITE_ROW) {
            // The values are tested before anything else of the row is taken.
            const unsigned char *fp = (const unsigned char *)sqlite3_column_blob(st, 3);
            if (!fp || sqlite3_column_bytes(st, 3) != FINGERPRINT_SIZE) continue;
            int ok = 1;
            for (int c = 0; c < q->condition_count && ok; c++) {
                const LibraryCondition &cond = q->conditions[c];
                ok = cond.param >= 0 && cond.param < PARAM_COUNT && matches(cond, fp[cond.param]);
            }
            if (!ok) continue;
            static LibraryHit hit;
            hit.tags[0] = 0;
            for (int i = 0; i < PARAM_COUNT; i++) hit.values[i] = fp[i];
            pack_values(hit.values, hit.nibbles);
            hit.id = sqlite3_column_int64(st, 0);
            copy_text(st, 1, hit.name, sizeof hit.name);
            hit.favourite = sqlite3_column_int(st, 2);
            hit.first_seen = sqlite3_column_int64(st, 4);
            hit.last_seen = sqlite3_column_int64(st, 5);
            char path[BANK_PATH_SIZE];
            copy_text(st, 7, path, sizeof path);
            place_text(sqlite3_column_int(st, 6), path, sqlite3_column_int(st, 8), hit.where,
                       sizeof hit.where);
            copy_text(st, 9, hit.note, sizeof hit.note);
            sqlite3_stmt *tq = stmt(ST_TAGS_OF);
            sqlite3_bind_int64(tq, 1, hit.id);
            if (sqlite3_step(tq) == SQLITE_ROW) copy_text(tq, 0, hit.tags, sizeof hit.tags);
            sqlite3_reset(tq);
            count++;
            if (each && each(&hit, ctx)) stopped = 1;
        }
        if (r != SQLITE_ROW && r != SQLITE_DONE) break;
    }
    int bad = r != SQLITE_ROW && r != SQLITE_DONE;
    if (bad) db_fail();
    sqlite3_finalize(st);
    return bad ? -1 : count;
}

static int take_hit(const LibraryHit *hit, void *ctx) {
    *(LibraryHit *)ctx = *hit;
    return 1;
}

int library_voice(int64_t id, LibraryHit *hit) {
    LibraryQuery q = {};
    q.ids[0] = id;
    q.id_count = 1;
    int n = library_find(&q, take_hit, hit);
    if (n < 0) return -1;
    if (n == 0) {
        snprintf(library.error, sizeof library.error, "the library has no voice %lld",
                 (long long)id);
        return -1;
    }
    return 0;
}

static void fill_name(sqlite3_stmt *q, LibraryEntry *e) {
    copy_text(q, 0, e->text, sizeof e->text);
    char path[BANK_PATH_SIZE];
    copy_text(q, 2, path, sizeof path);
    int kind = sqlite3_column_int(q, 1);
    snprintf(e->where, sizeof e->where, "%s",
             kind == SOURCE_FILE    ? path
             : kind == SOURCE_SYNTH ? "synth"
                                    : "given");
    e->when = sqlite3_column_int64(q, 3);
}

static void fill_place(sqlite3_stmt *q, LibraryEntry *e) {
    char path[BANK_PATH_SIZE];
    copy_text(q, 1, path, sizeof path);
    e->number = sqlite3_column_int(q, 2);
    place_text(sqlite3_column_int(q, 0), path, e->number, e->where, sizeof e->where);
    e->when = sqlite3_column_int64(q, 3);
    e->until = sqlite3_column_int64(q, 4);
}

static void fill_snapshot(sqlite3_stmt *q, LibraryEntry *e) {
    e->id = sqlite3_column_int64(q, 0);
    e->number = sqlite3_column_int(q, 1);
    e->when = sqlite3_column_int64(q, 2);
    copy_text(q, 3, e->where, sizeof e->where);
}

static void fill_history(sqlite3_stmt *q, LibraryEntry *e) {
    e->id = sqlite3_column_int64(q, 0);
    copy_text(q, 1, e->text, sizeof e->text);
    e->when = sqlite3_column_int64(q, 2);
    copy_text(q, 3, e->where, sizeof e->where);
}

static void fill_dupe(sqlite3_stmt *q, LibraryEntry *e) {
    e->id = sqlite3_column_int64(q, 0);
    copy_text(q, 1, e->text, sizeof e->text);
    e->number = sqlite3_column_int(q, 2);
    e->count = sqlite3_column_int(q, 3);
}

static int rows_of_voice(Statement s, int64_t id, void (*fill)(sqlite3_stmt *, LibraryEntry *),
                         LibraryEach each, void *ctx) {
    if (library_use() != 0) return -1;
    sqlite3_stmt *q = stmt(s);
    sqlite3_bind_int64(q, 1, id);
    return each_row(q, fill, each, ctx);
}

int library_names(int64_t id, LibraryEach each, void *ctx) {
    return rows_of_voice(ST_NAMES, id, fill_name, each, ctx);
}

int library_places(int64_t id, LibraryEach each, void *ctx) {
    return rows_of_voice(ST_PLACES, id, fill_place, each, ctx);
}

int library_snapshots_of(int64_t id, LibraryEach each, void *ctx) {
    return rows_of_voice(ST_SNAPSHOTS_OF, id, fill_snapshot, each, ctx);
}

int library_history(int program, LibraryEach each, void *ctx) {
    return rows_of_voice(ST_HISTORY, program, fill_history, each, ctx);
}

int library_dupes(LibraryEach each, void *ctx) {
    if (library_use() != 0) return -1;
    return each_row(stmt(ST_DUPES), fill_dupe, each, ctx);
}

int library_last_held(int program, int64_t *voice, int64_t *when) {
    if (library_use() != 0) return -1;
    sqlite3_stmt *q = stmt(ST_LAST_HELD);
    sqlite3_bind_int(q, 1, program);
    int r = sqlite3_step(q);
    if (r == SQLITE_ROW) {
        *voice = sqlite3_column_int64(q, 0);
        *when = sqlite3_column_int64(q, 1);
    }
    sqlite3_reset(q);
    if (r != SQLITE_ROW && r != SQLITE_DONE) return db_fail();
    return r == SQLITE_ROW ? 1 : 0;
}

// Begins a change of voice id: the transaction, after the voice is found. Returns 0, or -1.
static int begin_change(int64_t id) {
    if (library_use() != 0 || begin() != 0) return -1;
    sqlite3_stmt *q = stmt(ST_VOICE_EXISTS);
    sqlite3_bind_int64(q, 1, id);
    int found = sqlite3_step(q) == SQLITE_ROW;
    sqlite3_reset(q);
    if (found) return 0;
    snprintf(library.error, sizeof library.error, "the library has no voice %lld", (long long)id);
    return rollback();
}

int library_tag(int64_t id, const char *tag, int add) {
    if (!tag[0]) return fail("%s", "an empty tag");
    // Tags are listed and searched ("#tag") as words between blanks.
    if (add && strpbrk(tag, " \t\n\r")) return fail("a tag is one word: %s", tag);
    if (begin_change(id) != 0) return -1;
    sqlite3_stmt *q = stmt(add ? ST_TAG_ADD : ST_TAG_REMOVE);
    sqlite3_bind_int64(q, 1, id);
    sqlite3_bind_text(q, 2, tag, -1, SQLITE_STATIC);
    if (run(q) != 0) return rollback();
    return commit();
}

int library_set_name(int64_t id, const char *name) {
    char text[LIBRARY_NAME_TEXT];
    size_t len = name_of(name, text);
    if (begin_change(id) != 0) return -1;
    int64_t source = source_id(SOURCE_GIVEN, "");
    if (source < 0) return rollback();
    sqlite3_stmt *q = stmt(ST_SET_NAME);
    sqlite3_bind_int64(q, 1, id);
    sqlite3_bind_text(q, 2, text, (int)len, SQLITE_STATIC);
    if (run(q) != 0) return rollback();
    if (len > 0) {
        q = stmt(ST_NAME_ADD);
        sqlite3_bind_int64(q, 1, id);
        sqlite3_bind_text(q, 2, text, (int)len, SQLITE_STATIC);
        sqlite3_bind_int64(q, 3, source);
        sqlite3_bind_int64(q, 4, now());
        if (run(q) != 0) return rollback();
        q = stmt(ST_SEARCH_REFRESH);
        sqlite3_bind_int64(q, 1, id);
        if (run(q) != 0) return rollback();
    }
    return commit();
}

int library_set_favourite(int64_t id, int on) {
    if (begin_change(id) != 0) return -1;
    sqlite3_stmt *q = stmt(ST_SET_FAVOURITE);
    sqlite3_bind_int64(q, 1, id);
    sqlite3_bind_int(q, 2, on ? 1 : 0);
    if (run(q) != 0) return rollback();
    return commit();
}

int library_set_note(int64_t id, const char *text) {
    if (begin_change(id) != 0) return -1;
    sqlite3_stmt *q = stmt(ST_SET_NOTE);
    sqlite3_bind_int64(q, 1, id);
    sqlite3_bind_text(q, 2, text, -1, SQLITE_STATIC);
    if (run(q) != 0) return rollback();
    q = stmt(ST_SEARCH_REFRESH);
    sqlite3_bind_int64(q, 1, id);
    if (run(q) != 0) return rollback();
    return commit();
}
