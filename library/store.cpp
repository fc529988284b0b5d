// The voice library's store: the file opened (made when missing, read-only when it cannot
// be written, refused when it is no library of ours), its schema and the migrations that
// bring it up to date, the statements prepared once per open, the failures in a user's
// words and the guard of every transaction.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "folders/folders.h"
#include "library/library.h"
#include "library/library_internal.h"

namespace libstore {

namespace {

enum {
    APPLICATION_ID = 0x544E5258,  // "TNRX" in the file's header: a TONRIX library
    BUSY_MS = 5000,               // how long a change waits for another process's
};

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
    // 2 -> 3: the screen's orders walk an index each (the best name, last and first seen),
    // and the stores into programs are kept, so that one can be undone
    "CREATE INDEX voices_by_name ON voices(name COLLATE NOCASE);"
    "CREATE INDEX voices_by_last_seen ON voices(last_seen);"
    "CREATE INDEX voices_by_first_seen ON voices(first_seen);"
    "CREATE TABLE stores(id INTEGER PRIMARY KEY, batch INTEGER NOT NULL, taken INTEGER NOT NULL,"
    "  program INTEGER NOT NULL, before_voice INTEGER NOT NULL REFERENCES voices(id),"
    "  after_voice INTEGER NOT NULL REFERENCES voices(id), undone INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX stores_batch ON stores(batch);",
    // 3 -> 4: a voice can be hidden, leaving every list unless they are asked for
    "ALTER TABLE voices ADD COLUMN hidden INTEGER NOT NULL DEFAULT 0;",
    // 4 -> 5: the time a voice or place was recorded is kept beside
    // its seen times (an imported file's own time); each import is kept, and the places and
    // names only one import recorded name it, so that it can be undone (the rare undo reads
    // them all, rather than the file keeping an index of them); the favourites and the
    // hidden voices have an index each
    "ALTER TABLE voices ADD COLUMN recorded INTEGER NOT NULL DEFAULT 0;"
    "UPDATE voices SET recorded = first_seen;"
    "CREATE TABLE imports(id INTEGER PRIMARY KEY, taken INTEGER NOT NULL, paths TEXT NOT NULL,"
    "  files INTEGER NOT NULL DEFAULT 0, voices_new INTEGER NOT NULL DEFAULT 0,"
    "  voices_known INTEGER NOT NULL DEFAULT 0);"
    "ALTER TABLE places ADD COLUMN import INTEGER REFERENCES imports(id);"
    "ALTER TABLE places ADD COLUMN recorded INTEGER NOT NULL DEFAULT 0;"
    "UPDATE places SET recorded = last_seen;"
    "ALTER TABLE names ADD COLUMN import INTEGER REFERENCES imports(id);"
    "CREATE INDEX voices_favourite ON voices(favourite) WHERE favourite = 1;"
    "CREATE INDEX voices_hidden ON voices(hidden) WHERE hidden = 1;",
};
enum { SCHEMA_VERSION = sizeof migrations / sizeof migrations[0] };

const char *const statement_text[ST_COUNT] = {
    "SELECT id FROM sources WHERE kind = ?1 AND path = ?2",
    "INSERT INTO sources(kind, path) VALUES(?1, ?2)",
    "SELECT id, preferred FROM voices WHERE fingerprint = ?1",
    "INSERT INTO voices(fingerprint, first_seen, last_seen, last_source, last_number, recorded)"
    " VALUES(?1, ?2, ?2, ?3, ?4, ?5)",
    // A file read in late may be older than what was seen before: the seen times only
    // widen, and the last place is the one of the latest time.
    "UPDATE voices SET first_seen = min(first_seen, ?2), last_seen = max(last_seen, ?2),"
    " last_source = CASE WHEN ?2 >= last_seen THEN ?3 ELSE last_source END,"
    " last_number = CASE WHEN ?2 >= last_seen THEN ?4 ELSE last_number END WHERE id = ?1",
    // A place or name recorded again by another import (or outside one) is no longer one
    // import's alone.
    "INSERT INTO places(voice, source, number, first_seen, last_seen, import, recorded)"
    " VALUES(?1, ?2, ?3, ?4, ?4, ?5, ?6) ON CONFLICT(voice, source, number) DO UPDATE SET"
    " first_seen = min(first_seen, excluded.first_seen),"
    " last_seen = max(last_seen, excluded.last_seen), recorded = excluded.recorded,"
    " import = CASE WHEN import IS excluded.import THEN import END",
    "INSERT INTO names(voice, name, source, first_seen, import) VALUES(?1, ?2, ?3, ?4, ?5)"
    " ON CONFLICT(voice, name, source) DO UPDATE SET import = NULL"
    " WHERE import IS NOT excluded.import AND import IS NOT NULL",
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
    "SELECT s.kind, s.path, p.number, p.first_seen, p.last_seen, p.recorded FROM places p"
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

// Runs SQL text of this file's own. Returns 0, or -1 (lib->error).
int exec(Library *lib, const char *sql) {
    return sqlite3_exec(lib->db, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : db_fail(lib);
}

// Rolls back the transaction under way, if one is, keeping lib->error as it was.
void roll_back(Library *lib) {
    char saved[LIBRARY_ERROR_SIZE];
    memcpy(saved, lib->error, sizeof saved);
    if (sqlite3_get_autocommit(lib->db) == 0) exec(lib, "ROLLBACK");
    memcpy(lib->error, saved, sizeof saved);
}

// One integer a pragma gives. Returns 0, or -1.
int pragma_value(Library *lib, const char *sql, int64_t *out) {
    sqlite3_stmt *q = nullptr;
    int ok = sqlite3_prepare_v2(lib->db, sql, -1, &q, nullptr) == SQLITE_OK &&
             sqlite3_step(q) == SQLITE_ROW;
    if (ok) *out = sqlite3_column_int64(q, 0);
    sqlite3_finalize(q);
    return ok ? 0 : -1;
}

// Brings the schema to SCHEMA_VERSION, each step in a transaction. Returns 0, or -1.
int migrate(Library *lib, int64_t version) {
    for (int64_t v = version; v < SCHEMA_VERSION; v++) {
        char pragmas[96];
        snprintf(pragmas, sizeof pragmas, "PRAGMA application_id = %d; PRAGMA user_version = %d;",
                 APPLICATION_ID, (int)(v + 1));
        Transaction tx = {.lib = lib, .open = 0};
        if (tx.begin() != 0) return -1;
        // Another process may have brought it this far while this one waited.
        int64_t now_at = v;
        if (pragma_value(lib, "PRAGMA user_version", &now_at) == 0 && now_at > v) {
            if (tx.commit() != 0) return -1;
            v = now_at - 1;
            continue;
        }
        if (exec(lib, migrations[v]) != 0 || exec(lib, pragmas) != 0) return -1;
        if (tx.commit() != 0) return -1;
    }
    return 0;
}

// Checks the open file is a library of ours (or empty) and brings it up to date. Returns
// 0, or -1 with the reason; the file is not changed then.
int check_and_migrate(Library *lib) {
    // One statement, so that the three are read from one state of the file.
    sqlite3_stmt *q = nullptr;
    int64_t app = 0, version = 0, objects = 0;
    int r = sqlite3_prepare_v2(lib->db,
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
        int code = sqlite3_errcode(lib->db) & 0xFF;
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
            return fail(lib, "%s is not a TONRIX library", lib->path);
        return db_fail(lib);
    }
    if ((objects > 0 || app != 0) && app != APPLICATION_ID)
        return fail(lib, "%s is not a TONRIX library", lib->path);
    if (version > SCHEMA_VERSION)
        return fail(lib, "the library %s was made by a newer TONRIX; it is left as it is",
                    lib->path);
    if (version < SCHEMA_VERSION) {
        if (!lib->writable)
            return fail(lib, "the library %s needs an update and cannot be written", lib->path);
        if (migrate(lib, version) != 0) return -1;
    }
    return 0;
}

// Puts the library in WAL mode (once; a no-op after). The change takes the file alone for
// a moment, which another process starting at the same time may hold: it is tried again
// for as long as the busy time-out. Returns 0, or -1.
int wal_mode(Library *lib) {
    for (int waited = 0;; waited += 10) {
        if (sqlite3_exec(lib->db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) ==
            SQLITE_OK)
            return 0;
        if ((sqlite3_errcode(lib->db) & 0xFF) != SQLITE_BUSY || waited >= BUSY_MS)
            return db_fail(lib);
        sqlite3_sleep(10);
    }
}

int prepare_all(Library *lib) {
    for (int i = 0; i < ST_COUNT; i++)
        if (sqlite3_prepare_v3(lib->db, statement_text[i], -1, SQLITE_PREPARE_PERSISTENT,
                               &lib->statements[i], nullptr) != SQLITE_OK)
            return db_fail(lib);
    return 0;
}

}  // namespace

int exec_text(Library *lib, const char *sql) { return exec(lib, sql); }

namespace {

// One range of a scan.
struct ScanPart {
    sqlite3 *db;  // the connection it reads on
    const char *sql;
    int64_t first, last;
    int index;
    int (*row)(sqlite3_stmt *q, int part, void *ctx);
    void *ctx;
    int failed;
};

void scan_part(ScanPart *p) {
    sqlite3_stmt *q = nullptr;
    if (sqlite3_prepare_v2(p->db, p->sql, -1, &q, nullptr) != SQLITE_OK) {
        p->failed = 1;
        return;
    }
    sqlite3_bind_int64(q, 1, p->first);
    sqlite3_bind_int64(q, 2, p->last);
    int r;
    while ((r = sqlite3_step(q)) == SQLITE_ROW)
        if (p->row(q, p->index, p->ctx)) break;
    p->failed = r != SQLITE_ROW && r != SQLITE_DONE;
    sqlite3_finalize(q);
}

}  // namespace

int scan_voices(Library *lib, const char *sql, int (*row)(sqlite3_stmt *q, int part, void *ctx),
                void *ctx) {
    int64_t last = 0;
    if (pragma_value(lib, "SELECT coalesce(max(id), 0) FROM voices", &last) != 0)
        return db_fail(lib);
    int parts = 1;
    if (last >= SCAN_PARTS_FROM) {
        unsigned cores = std::thread::hardware_concurrency();
        parts = cores < 2 ? 1 : cores > SCAN_PARTS_MAX ? SCAN_PARTS_MAX : (int)cores;
    }
    ScanPart part[SCAN_PARTS_MAX] = {};
    int64_t step = last / parts + 1;
    for (int i = 0; i < parts; i++) {
        part[i] = {.db = lib->db,
                   .sql = sql,
                   .first = i * step,
                   .last = i == parts - 1 ? last : (i + 1) * step - 1,
                   .index = i,
                   .row = row,
                   .ctx = ctx,
                   .failed = 0};
        // The other parts read on connections of their own (where the file opens so).
        if (i > 0) {
            sqlite3 *db = nullptr;
            int ok = sqlite3_open_v2(lib->path, &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                                     nullptr) == SQLITE_OK &&
                     sqlite3_exec(db, "PRAGMA mmap_size = 268435456", nullptr, nullptr, nullptr) ==
                         SQLITE_OK;
            if (!ok) {
                sqlite3_close(db);
                parts = i;
                part[i - 1].last = last;
                break;
            }
            sqlite3_busy_timeout(db, BUSY_MS);
            part[i].db = db;
        }
    }
    std::thread threads[SCAN_PARTS_MAX];
    for (int i = 1; i < parts; i++) threads[i] = std::thread(scan_part, &part[i]);
    scan_part(&part[0]);
    int failed = part[0].failed;
    for (int i = 1; i < parts; i++) {
        threads[i].join();
        failed |= part[i].failed;
        sqlite3_close(part[i].db);
    }
    return failed ? fail(lib, "the library %s could not be read through", lib->path) : 0;
}

int fail(Library *lib, const char *format, const char *detail) {
    snprintf(lib->error, sizeof lib->error, format, detail);
    return -1;
}

int db_fail(Library *lib) {
    int code = lib->db ? sqlite3_errcode(lib->db) & 0xFF : SQLITE_ERROR;
    const char *what = lib->db ? sqlite3_errmsg(lib->db) : "no library";
    if (code == SQLITE_FULL)
        return fail(lib, "the library %s cannot grow: the disk is full", lib->path);
    if (code == SQLITE_READONLY || code == SQLITE_CANTOPEN || code == SQLITE_PERM)
        return fail(lib, "the library %s cannot be written", lib->path);
    if (code == SQLITE_BUSY)
        return fail(lib, "the library %s is busy in another process", lib->path);
    snprintf(lib->error, sizeof lib->error, "the library %s: %s", lib->path, what);
    return -1;
}

sqlite3_stmt *stmt(Library *lib, Statement s) {
    sqlite3_stmt *q = lib->statements[s];
    sqlite3_reset(q);
    sqlite3_clear_bindings(q);
    return q;
}

int run(Library *lib, sqlite3_stmt *q) {
    int r = sqlite3_step(q);
    sqlite3_reset(q);
    return r == SQLITE_DONE || r == SQLITE_ROW ? 0 : db_fail(lib);
}

int Transaction::begin() {
    if (!lib->writable) return fail(lib, "the library %s cannot be written", lib->path);
    if (exec(lib, "BEGIN IMMEDIATE") != 0) return -1;
    open = 1;
    return 0;
}

int Transaction::commit() {
    if (exec(lib, "COMMIT") != 0) return -1;  // rolled back as the guard ends
    open = 0;
    return 0;
}

Transaction::~Transaction() {
    if (open) roll_back(lib);
}

}  // namespace libstore

using namespace libstore;

int library_default_path(char *out, size_t size) {
    return user_file_path(FOLDER_DATA, "library.sqlite", out, size);
}

void library_fingerprint(const char *nibbles, unsigned char *fingerprint) {
    int16_t values[PARAM_COUNT];
    unpack_values(nibbles, values);
    for (int i = 0; i < PARAM_COUNT; i++) fingerprint[i] = (unsigned char)values[i];
}

void library_configure(Library *lib, const char *path, int record) {
    library_close(lib);
    lib->off = path && strcmp(path, "none") == 0;
    lib->record = record;
    lib->tried = 0;
    snprintf(lib->path, sizeof lib->path, "%s", path && !lib->off ? path : "");
}

void library_close(Library *lib) {
    for (sqlite3_stmt *&q : lib->statements) {
        sqlite3_finalize(q);
        q = nullptr;
    }
    if (lib->db) sqlite3_close(lib->db);
    lib->db = nullptr;
    lib->writable = 0;
}

// 1 when the folder that holds `path` can take new files, else 0.
static int folder_writable(const char *path) {
    char dir[BANK_PATH_SIZE];
    snprintf(dir, sizeof dir, "%s", path);
    char *slash = strrchr(dir, '/');
    if (!slash)
        snprintf(dir, sizeof dir, ".");
    else if (slash == dir)
        dir[1] = 0;
    else
        *slash = 0;
    return access(dir, W_OK | X_OK) == 0;
}

int library_use(Library *lib) {
    if (lib->db) return 0;
    if (lib->off) return fail(lib, "%s", "the library is off (library = none)");
    if (lib->tried) return -1;  // lib->error still says why
    lib->tried = 1;
    if (!lib->path[0] && library_default_path(lib->path, sizeof lib->path) != 0)
        return fail(lib, "%s", "no place for the library: neither XDG_DATA_HOME nor HOME is set");
    struct stat st;
    if (stat(lib->path, &st) == 0 && !S_ISREG(st.st_mode))
        return fail(lib, "%s is not a TONRIX library", lib->path);
    if (access(lib->path, F_OK) == 0 && access(lib->path, R_OK) != 0)
        return fail(lib, "the library %s cannot be read", lib->path);
    make_parent_dirs(lib->path, 0700);  // a failure shows when the file is opened
    lib->writable = 1;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    // A file that can be written in a folder that cannot takes no change either (its log
    // files cannot be made beside it), and is read as a read-only one is.
    if (access(lib->path, F_OK) == 0 &&
        (access(lib->path, W_OK) != 0 || !folder_writable(lib->path))) {
        flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
        lib->writable = 0;
    }
    if (sqlite3_open_v2(lib->path, &lib->db, flags, nullptr) != SQLITE_OK) {
        db_fail(lib);
        goto err;
    }
    sqlite3_extended_result_codes(lib->db, 0);
    sqlite3_busy_timeout(lib->db, BUSY_MS);
    if (!lib->writable && check_and_migrate(lib) != 0) {
        // A library in a folder that cannot be written, its log files gone: read as it
        // stands (no other process can be changing it without them).
        char uri[BANK_PATH_SIZE * 3 + 32] = "file:";
        size_t at = strlen(uri);
        for (const unsigned char *p = (const unsigned char *)lib->path; *p; p++)
            at += (size_t)snprintf(uri + at, sizeof uri - at, strchr("?#%", *p) ? "%%%02X" : "%c",
                                   *p);
        snprintf(uri + at, sizeof uri - at, "?immutable=1");
        sqlite3_close(lib->db);
        lib->db = nullptr;
        if (sqlite3_open_v2(uri, &lib->db, flags | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
            db_fail(lib);
            goto err;
        }
        sqlite3_busy_timeout(lib->db, BUSY_MS);
    }
    if (lib->writable && sqlite3_db_readonly(lib->db, "main") == 1) lib->writable = 0;
    if (check_and_migrate(lib) != 0) goto err;
    if (lib->writable && (wal_mode(lib) != 0 || exec(lib, "PRAGMA synchronous = NORMAL") != 0))
        goto err;
    // A search reads every voice: the file mapped, and a cache that holds the voices of a
    // large library, spare the reads one page at a time.
    if (exec(lib, "PRAGMA foreign_keys = ON") != 0 ||
        exec(lib, "PRAGMA mmap_size = 268435456") != 0 ||
        exec(lib, "PRAGMA cache_size = -32768") != 0 || prepare_all(lib) != 0)
        goto err;
    return 0;
err : {
    char saved[LIBRARY_ERROR_SIZE];
    memcpy(saved, lib->error, sizeof saved);
    library_close(lib);
    memcpy(lib->error, saved, sizeof saved);
    return -1;
}
}
