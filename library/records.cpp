// The voice library's records: a bank's voices as seen in a file, a backup's snapshot of
// the synthesizer's programs, and the changes the owner makes to a voice (tags, the name,
// the favourite mark, the note), each in a transaction of its own.
#include <sqlite3.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "library/library.h"
#include "library/library_internal.h"
#include "text/text_shown.h"

using namespace libstore;

namespace {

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
int64_t source_id(Library *lib, SourceKind kind, const char *path) {
    sqlite3_stmt *q = stmt(lib, ST_SOURCE_FIND);
    sqlite3_bind_int(q, 1, kind);
    sqlite3_bind_text(q, 2, path, -1, SQLITE_STATIC);
    if (sqlite3_step(q) == SQLITE_ROW) {
        int64_t id = sqlite3_column_int64(q, 0);
        sqlite3_reset(q);
        return id;
    }
    sqlite3_reset(q);
    q = stmt(lib, ST_SOURCE_ADD);
    sqlite3_bind_int(q, 1, kind);
    sqlite3_bind_text(q, 2, path, -1, SQLITE_STATIC);
    if (run(lib, q) != 0) return -1;
    return sqlite3_last_insert_rowid(lib->db);
}

// Records that the voice of `nibbles`, named `name` (nullptr or blank: no name), was seen
// at number in source at time t, by import `import` (0: outside an import), inside a
// transaction. Returns its id, or -1; *is_new
// says whether the library knew it.
int64_t record_voice(Library *lib, const char *nibbles, const char *name, int64_t source,
                     int number, int64_t t, int64_t import, int *is_new) {
    int64_t recorded = now();
    unsigned char fp[FINGERPRINT_SIZE];
    library_fingerprint(nibbles, fp);
    sqlite3_stmt *q = stmt(lib, ST_VOICE_FIND);
    sqlite3_bind_blob(q, 1, fp, sizeof fp, SQLITE_STATIC);
    int64_t id = -1;
    if (sqlite3_step(q) == SQLITE_ROW) id = sqlite3_column_int64(q, 0);
    sqlite3_reset(q);
    *is_new = id < 0;
    if (id < 0) {
        q = stmt(lib, ST_VOICE_ADD);
        sqlite3_bind_blob(q, 1, fp, sizeof fp, SQLITE_STATIC);
        sqlite3_bind_int64(q, 2, t);
        sqlite3_bind_int64(q, 3, source);
        sqlite3_bind_int(q, 4, number);
        sqlite3_bind_int64(q, 5, recorded);
        if (run(lib, q) != 0) return -1;
        id = sqlite3_last_insert_rowid(lib->db);
    } else {
        q = stmt(lib, ST_VOICE_SEEN);
        sqlite3_bind_int64(q, 1, id);
        sqlite3_bind_int64(q, 2, t);
        sqlite3_bind_int64(q, 3, source);
        sqlite3_bind_int(q, 4, number);
        if (run(lib, q) != 0) return -1;
    }
    q = stmt(lib, ST_PLACE_SEEN);
    sqlite3_bind_int64(q, 1, id);
    sqlite3_bind_int64(q, 2, source);
    sqlite3_bind_int(q, 3, number);
    sqlite3_bind_int64(q, 4, t);
    if (import > 0) sqlite3_bind_int64(q, 5, import);
    sqlite3_bind_int64(q, 6, recorded);
    if (run(lib, q) != 0) return -1;
    char text[LIBRARY_NAME_TEXT];
    size_t len = name ? name_of(name, text) : 0;
    if (len == 0) return id;
    q = stmt(lib, ST_NAME_ADD);
    sqlite3_bind_int64(q, 1, id);
    sqlite3_bind_text(q, 2, text, (int)len, SQLITE_STATIC);
    sqlite3_bind_int64(q, 3, source);
    sqlite3_bind_int64(q, 4, t);
    if (import > 0) sqlite3_bind_int64(q, 5, import);
    if (run(lib, q) != 0) return -1;
    if (sqlite3_changes(lib->db) > 0) {
        q = stmt(lib, ST_SEARCH_REFRESH);
        sqlite3_bind_int64(q, 1, id);
        if (run(lib, q) != 0) return -1;
    }
    q = stmt(lib, ST_NAME_LATEST);
    sqlite3_bind_int64(q, 1, id);
    sqlite3_bind_text(q, 2, text, (int)len, SQLITE_STATIC);
    if (run(lib, q) != 0) return -1;
    return id;
}

// Begins a change of voice id in *tx: the transaction, after the voice is found. Returns
// 0, or -1 (rolled back as *tx ends).
int begin_change(Library *lib, Transaction *tx, int64_t id) {
    if (library_use(lib) != 0 || tx->begin() != 0) return -1;
    sqlite3_stmt *q = stmt(lib, ST_VOICE_EXISTS);
    sqlite3_bind_int64(q, 1, id);
    int found = sqlite3_step(q) == SQLITE_ROW;
    sqlite3_reset(q);
    if (found) return 0;
    snprintf(lib->error, sizeof lib->error, "the library has no voice %lld", (long long)id);
    return -1;
}

}  // namespace

namespace libstore {

int record_bank(Library *lib, const Bank *bank, const char *path, LibraryImport *im, int64_t t,
                int64_t import) {
    if (library_use(lib) != 0) return -1;
    char full[BANK_PATH_SIZE];
    absolute(path, full, sizeof full);
    Transaction tx = {.lib = lib, .open = 0};
    if (tx.begin() != 0) return -1;
    int64_t source = source_id(lib, SOURCE_FILE, full);
    if (source < 0) return -1;
    int fresh = 0, known = 0;
    for (int v = bank->first; v <= bank->last && v >= 0 && v < BANK_SLOTS; v++) {
        if (!bank->whole[v]) continue;
        int is_new = 0;
        if (record_voice(lib, bank->data[v], bank->names[v], source, v, t, import, &is_new) < 0)
            return -1;
        is_new ? fresh++ : known++;
    }
    if (tx.commit() != 0) return -1;
    if (im) {
        im->files++;
        im->voices_new += fresh;
        im->voices_known += known;
    }
    return 0;
}

}  // namespace libstore

int library_record_bank(Library *lib, const Bank *bank, const char *path, LibraryImport *im) {
    return record_bank(lib, bank, path, im, now(), 0);
}

namespace {

// Records, inside a transaction, that voices first..last of *bank were programs program..
// of the synthesizer at time t (for a backup into the file full, "" for none). Returns 0,
// or -1.
int snapshot_in(Library *lib, const Bank *bank, int first, int last, int program, const char *full,
                int64_t t) {
    int64_t source = source_id(lib, SOURCE_SYNTH, "");
    if (source < 0) return -1;
    sqlite3_stmt *q = stmt(lib, ST_SNAPSHOT_ADD);
    sqlite3_bind_int64(q, 1, t);
    sqlite3_bind_text(q, 2, full, -1, SQLITE_STATIC);
    sqlite3_bind_int(q, 3, program);
    sqlite3_bind_int(q, 4, program + (last - first));
    if (run(lib, q) != 0) return -1;
    int64_t snapshot = sqlite3_last_insert_rowid(lib->db);
    for (int v = first; v <= last; v++) {
        int is_new = 0;
        int p = program + (v - first);
        int64_t id = record_voice(lib, bank->data[v], nullptr, source, p, t, 0, &is_new);
        if (id < 0) return -1;
        q = stmt(lib, ST_SNAPSHOT_PROGRAM);
        sqlite3_bind_int64(q, 1, snapshot);
        sqlite3_bind_int(q, 2, p);
        sqlite3_bind_int64(q, 3, id);
        if (run(lib, q) != 0) return -1;
    }
    return 0;
}

}  // namespace

int library_record_snapshot(Library *lib, const Bank *bank, int first, int last, int program,
                            const char *path) {
    if (library_use(lib) != 0) return -1;
    if (first < 0 || last >= BANK_SLOTS || first > last || program < 0 ||
        program + (last - first) >= BANK_SLOTS)
        return fail(lib, "%s", "a snapshot outside programs 0 to 99");
    char full[BANK_PATH_SIZE] = "";
    if (path) absolute(path, full, sizeof full);
    Transaction tx = {.lib = lib, .open = 0};
    if (tx.begin() != 0) return -1;
    if (snapshot_in(lib, bank, first, last, program, full, now()) != 0) return -1;
    return tx.commit();
}

// Checks text that a voice is to carry: UTF-8, never altered into something else; when it
// is not, `refusal` ("a tag is UTF-8 text: %s") says so. Returns 0, or -1 (lib->error).
static int check_text(Library *lib, const char *refusal, const char *text) {
    return text_is_utf8(text) ? 0 : fail(lib, refusal, text);
}

int library_tags(Library *lib, int64_t id, const char *const *tags, int count, int add) {
    // Every tag is checked before any is stored: a refused one changes nothing.
    for (int i = 0; i < count; i++) {
        if (!tags[i][0]) return fail(lib, "%s", "an empty tag");
        if (check_text(lib, "a tag is UTF-8 text: %s", tags[i]) != 0) return -1;
        // Tags are listed and searched ("#tag") as words between blanks.
        if (add && strpbrk(tags[i], " \t\n\r")) return fail(lib, "a tag is one word: %s", tags[i]);
    }
    Transaction tx = {.lib = lib, .open = 0};
    if (begin_change(lib, &tx, id) != 0) return -1;
    for (int i = 0; i < count; i++) {
        sqlite3_stmt *q = stmt(lib, add ? ST_TAG_ADD : ST_TAG_REMOVE);
        sqlite3_bind_int64(q, 1, id);
        sqlite3_bind_text(q, 2, tags[i], -1, SQLITE_STATIC);
        if (run(lib, q) != 0) return -1;
    }
    return tx.commit();
}

int library_tag(Library *lib, int64_t id, const char *tag, int add) {
    return library_tags(lib, id, &tag, 1, add);
}

int library_set_name(Library *lib, int64_t id, const char *name) {
    char text[LIBRARY_NAME_TEXT];
    size_t len = name_of(name, text);
    Transaction tx = {.lib = lib, .open = 0};
    if (begin_change(lib, &tx, id) != 0) return -1;
    int64_t source = source_id(lib, SOURCE_GIVEN, "");
    if (source < 0) return -1;
    sqlite3_stmt *q = stmt(lib, ST_SET_NAME);
    sqlite3_bind_int64(q, 1, id);
    sqlite3_bind_text(q, 2, text, (int)len, SQLITE_STATIC);
    if (run(lib, q) != 0) return -1;
    if (len > 0) {
        q = stmt(lib, ST_NAME_ADD);
        sqlite3_bind_int64(q, 1, id);
        sqlite3_bind_text(q, 2, text, (int)len, SQLITE_STATIC);
        sqlite3_bind_int64(q, 3, source);
        sqlite3_bind_int64(q, 4, now());
        if (run(lib, q) != 0) return -1;
        q = stmt(lib, ST_SEARCH_REFRESH);
        sqlite3_bind_int64(q, 1, id);
        if (run(lib, q) != 0) return -1;
    }
    return tx.commit();
}

int library_set_favourite(Library *lib, int64_t id, int on) {
    Transaction tx = {.lib = lib, .open = 0};
    if (begin_change(lib, &tx, id) != 0) return -1;
    sqlite3_stmt *q = stmt(lib, ST_SET_FAVOURITE);
    sqlite3_bind_int64(q, 1, id);
    sqlite3_bind_int(q, 2, on ? 1 : 0);
    if (run(lib, q) != 0) return -1;
    return tx.commit();
}

int library_set_note(Library *lib, int64_t id, const char *text) {
    if (check_text(lib, "a note is UTF-8 text: %s", text) != 0) return -1;
    Transaction tx = {.lib = lib, .open = 0};
    if (begin_change(lib, &tx, id) != 0) return -1;
    sqlite3_stmt *q = stmt(lib, ST_SET_NOTE);
    sqlite3_bind_int64(q, 1, id);
    sqlite3_bind_text(q, 2, text, -1, SQLITE_STATIC);
    if (run(lib, q) != 0) return -1;
    q = stmt(lib, ST_SEARCH_REFRESH);
    sqlite3_bind_int64(q, 1, id);
    if (run(lib, q) != 0) return -1;
    return tx.commit();
}

int library_record_store(Library *lib, int program, int count, const char (*before)[VOICE_NIBBLES],
                         const char (*after)[VOICE_NIBBLES]) {
    if (library_use(lib) != 0) return -1;
    if (count < 1 || program < 0 || program + count > BANK_SLOTS)
        return fail(lib, "%s", "a store outside programs 0 to 99");
    static Bank was, now_held;
    for (int i = 0; i < count; i++) {
        memcpy(was.data[i], before[i], VOICE_NIBBLES);
        memcpy(now_held.data[i], after[i], VOICE_NIBBLES);
    }
    Transaction tx = {.lib = lib, .open = 0};
    if (tx.begin() != 0) return -1;
    int64_t t = now();
    // What the programs held goes in first, so that the snapshot after it is the last.
    if (snapshot_in(lib, &was, 0, count - 1, program, "", t) != 0 ||
        snapshot_in(lib, &now_held, 0, count - 1, program, "", t) != 0)
        return -1;
    sqlite3_stmt *q = nullptr;
    int64_t batch = 0;
    if (sqlite3_prepare_v2(lib->db,
                           "INSERT INTO stores(batch, taken, program, before_voice, after_voice)"
                           " VALUES(coalesce(?1, (SELECT coalesce(max(id), 0) + 1 FROM stores)),"
                           " ?2, ?3, ?4, ?5)",
                           -1, &q, nullptr) != SQLITE_OK)
        return db_fail(lib);
    int bad = 0;
    for (int i = 0; i < count && !bad; i++) {
        int64_t was_id = library_voice_of(lib, before[i]);
        int64_t is_id = library_voice_of(lib, after[i]);
        sqlite3_reset(q);
        if (batch) sqlite3_bind_int64(q, 1, batch);
        sqlite3_bind_int64(q, 2, t);
        sqlite3_bind_int(q, 3, program + i);
        sqlite3_bind_int64(q, 4, was_id);
        sqlite3_bind_int64(q, 5, is_id);
        bad = was_id <= 0 || is_id <= 0 || sqlite3_step(q) != SQLITE_DONE;
        // A batch is known by the id of its first store.
        if (!bad && i == 0) batch = sqlite3_last_insert_rowid(lib->db);
    }
    if (bad) db_fail(lib);
    sqlite3_finalize(q);
    if (bad) return -1;
    return tx.commit();
}

int library_last_stores(Library *lib, LibraryStore *out, int max) {
    if (library_use(lib) != 0) return -1;
    sqlite3_stmt *q = nullptr;
    if (sqlite3_prepare_v2(lib->db,
                           "SELECT s.batch, s.program, b.fingerprint, a.fingerprint, s.taken"
                           " FROM stores s JOIN voices b ON b.id = s.before_voice"
                           " JOIN voices a ON a.id = s.after_voice"
                           " WHERE s.batch = (SELECT max(batch) FROM stores WHERE undone = 0)"
                           " ORDER BY s.program",
                           -1, &q, nullptr) != SQLITE_OK)
        return db_fail(lib);
    int count = 0, r;
    while ((r = sqlite3_step(q)) == SQLITE_ROW && count < max) {
        LibraryStore &s = out[count++];
        s.batch = sqlite3_column_int64(q, 0);
        s.program = sqlite3_column_int(q, 1);
        int16_t values[PARAM_COUNT];
        for (int k = 0; k < 2; k++) {
            const unsigned char *fp = (const unsigned char *)sqlite3_column_blob(q, 2 + k);
            int n = sqlite3_column_bytes(q, 2 + k);
            for (int i = 0; i < PARAM_COUNT; i++) values[i] = fp && i < n ? fp[i] : 0;
            pack_values(values, k ? s.after : s.before);
        }
        s.when = sqlite3_column_int64(q, 4);
    }
    int bad = r != SQLITE_ROW && r != SQLITE_DONE;
    if (bad) db_fail(lib);
    sqlite3_finalize(q);
    return bad ? -1 : count;
}

int library_stores_undone(Library *lib, int64_t batch) {
    static LibraryStore stores[BANK_SLOTS];
    int n = library_last_stores(lib, stores, BANK_SLOTS);
    if (n < 0) return -1;
    if (n == 0 || stores[0].batch != batch)
        return fail(lib, "%s", "that store is not the last one left to undo");
    static Bank held;
    for (int i = 0; i < n; i++) memcpy(held.data[i], stores[i].before, VOICE_NIBBLES);
    Transaction tx = {.lib = lib, .open = 0};
    if (tx.begin() != 0) return -1;
    if (snapshot_in(lib, &held, 0, n - 1, stores[0].program, "", now()) != 0) return -1;
    sqlite3_stmt *q = nullptr;
    if (sqlite3_prepare_v2(lib->db, "UPDATE stores SET undone = 1 WHERE batch = ?1", -1, &q,
                           nullptr) != SQLITE_OK)
        return db_fail(lib);
    sqlite3_bind_int64(q, 1, batch);
    int r = sqlite3_step(q);
    if (r != SQLITE_DONE) db_fail(lib);
    sqlite3_finalize(q);
    if (r != SQLITE_DONE) return -1;
    return tx.commit();
}

int library_set_hidden(Library *lib, int64_t id, int on) {
    Transaction tx = {.lib = lib, .open = 0};
    if (begin_change(lib, &tx, id) != 0) return -1;
    sqlite3_stmt *q = nullptr;
    if (sqlite3_prepare_v2(lib->db, "UPDATE voices SET hidden = ?2 WHERE id = ?1", -1, &q,
                           nullptr) != SQLITE_OK)
        return db_fail(lib);
    sqlite3_bind_int64(q, 1, id);
    sqlite3_bind_int(q, 2, on ? 1 : 0);
    int r = sqlite3_step(q);
    if (r != SQLITE_DONE) db_fail(lib);
    sqlite3_finalize(q);
    if (r != SQLITE_DONE) return -1;
    return tx.commit();
}

int library_delete(Library *lib, int64_t id) {
    // Children first (the keys are checked); then the snapshots and sources left with
    // nothing.
    static const char *const steps[] = {
        "DELETE FROM names WHERE voice = ?1",
        "DELETE FROM tags WHERE voice = ?1",
        "DELETE FROM stores WHERE before_voice = ?1 OR after_voice = ?1",
        "DELETE FROM snapshot_programs WHERE voice = ?1",
        "DELETE FROM snapshots WHERE NOT EXISTS(SELECT 1 FROM snapshot_programs sp"
        " WHERE sp.snapshot = snapshots.id)",
        "CREATE TEMP TABLE IF NOT EXISTS deleted_sources(id INTEGER PRIMARY KEY)",
        "INSERT OR IGNORE INTO temp.deleted_sources SELECT source FROM places WHERE voice = ?1"
        " UNION SELECT last_source FROM voices WHERE id = ?1 AND last_source IS NOT NULL",
        "DELETE FROM places WHERE voice = ?1",
        "DELETE FROM voices WHERE id = ?1",
        "DELETE FROM sources WHERE id IN (SELECT id FROM temp.deleted_sources)"
        " AND NOT EXISTS(SELECT 1 FROM places p WHERE p.source = sources.id)"
        " AND NOT EXISTS(SELECT 1 FROM names n WHERE n.source = sources.id)"
        " AND NOT EXISTS(SELECT 1 FROM voices v WHERE v.last_source = sources.id)",
        "DELETE FROM temp.deleted_sources",
    };
    Transaction tx = {.lib = lib, .open = 0};
    if (begin_change(lib, &tx, id) != 0) return -1;
    for (const char *sql : steps) {
        sqlite3_stmt *q = nullptr;
        if (sqlite3_prepare_v2(lib->db, sql, -1, &q, nullptr) != SQLITE_OK) return db_fail(lib);
        if (sqlite3_bind_parameter_count(q) > 0) sqlite3_bind_int64(q, 1, id);
        int r = sqlite3_step(q);
        if (r != SQLITE_DONE) db_fail(lib);
        sqlite3_finalize(q);
        if (r != SQLITE_DONE) return -1;
    }
    return tx.commit();
}

namespace {

// Runs sql (constant text) with ?1 bound to id, inside the caller's transaction. Returns
// 0, or -1.
int run_with(Library *lib, const char *sql, int64_t id) {
    sqlite3_stmt *q = nullptr;
    if (sqlite3_prepare_v2(lib->db, sql, -1, &q, nullptr) != SQLITE_OK) return db_fail(lib);
    sqlite3_bind_int64(q, 1, id);
    int r = run(lib, q);
    sqlite3_finalize(q);
    return r;
}

// The sources in the temporary table gone_sources that nothing holds any longer go.
const char *const drop_empty_sources =
    "DELETE FROM sources WHERE id IN (SELECT id FROM temp.gone_sources)"
    " AND id NOT IN (SELECT source FROM places) AND id NOT IN (SELECT source FROM names)"
    " AND id NOT IN (SELECT last_source FROM voices WHERE last_source IS NOT NULL)";

int make_gone_sources(Library *lib) {
    return exec_text(lib,
                     "CREATE TEMP TABLE IF NOT EXISTS gone_sources(id INTEGER PRIMARY KEY);"
                     "DELETE FROM temp.gone_sources;");
}

}  // namespace

int library_undo_import(Library *lib, int64_t id) {
    if (library_use(lib) != 0) return -1;
    Transaction tx = {.lib = lib, .open = 0};
    if (tx.begin() != 0 || make_gone_sources(lib) != 0) return -1;
    sqlite3_stmt *q = nullptr;
    int found = 0;
    if (sqlite3_prepare_v2(lib->db, "SELECT 1 FROM imports WHERE id = ?1", -1, &q, nullptr) ==
        SQLITE_OK) {
        sqlite3_bind_int64(q, 1, id);
        found = sqlite3_step(q) == SQLITE_ROW;
    }
    sqlite3_finalize(q);
    if (!found) {
        snprintf(lib->error, sizeof lib->error, "the library has no import %lld", (long long)id);
        return -1;
    }
    // The voices it touched, before their places and names go.
    static const char *const steps[] = {
        "CREATE TEMP TABLE IF NOT EXISTS touched(id INTEGER PRIMARY KEY);"
        "DELETE FROM temp.touched;",
        "INSERT OR IGNORE INTO temp.touched SELECT voice FROM places WHERE import = ?1"
        " UNION SELECT voice FROM names WHERE import = ?1",
        "INSERT OR IGNORE INTO temp.gone_sources SELECT source FROM places WHERE import = ?1"
        " UNION SELECT source FROM names WHERE import = ?1",
        "DELETE FROM places WHERE import = ?1",
        "DELETE FROM names WHERE import = ?1",
        // Those seen nowhere else, in no snapshot, go.
        "CREATE TEMP TABLE IF NOT EXISTS gone(id INTEGER PRIMARY KEY); DELETE FROM temp.gone;",
        "INSERT INTO temp.gone SELECT id FROM temp.touched t WHERE"
        " NOT EXISTS(SELECT 1 FROM places p WHERE p.voice = t.id)"
        " AND NOT EXISTS(SELECT 1 FROM snapshot_programs s WHERE s.voice = t.id)",
        "DELETE FROM tags WHERE voice IN (SELECT id FROM temp.gone)",
        "DELETE FROM names WHERE voice IN (SELECT id FROM temp.gone)",
        "DELETE FROM voices WHERE id IN (SELECT id FROM temp.gone)",
        // The others get their times, last place and name back from what is left.
        "UPDATE voices SET"
        " first_seen = (SELECT min(first_seen) FROM places p WHERE p.voice = voices.id),"
        " last_seen = (SELECT max(last_seen) FROM places p WHERE p.voice = voices.id),"
        " last_source = (SELECT source FROM places p WHERE p.voice = voices.id"
        "  ORDER BY last_seen DESC LIMIT 1),"
        " last_number = (SELECT number FROM places p WHERE p.voice = voices.id"
        "  ORDER BY last_seen DESC LIMIT 1)"
        " WHERE id IN (SELECT id FROM temp.touched)",
        "UPDATE voices SET name = coalesce((SELECT name FROM names n WHERE n.voice = voices.id"
        "  ORDER BY first_seen DESC LIMIT 1), '')"
        " WHERE id IN (SELECT id FROM temp.touched) AND preferred = 0",
        "UPDATE voices SET search = lower(coalesce((SELECT group_concat(name, char(10)) FROM"
        " (SELECT DISTINCT name FROM names WHERE voice = voices.id)), '') || char(10) || note)"
        " WHERE id IN (SELECT id FROM temp.touched)",
        "DELETE FROM imports WHERE id = ?1",
    };
    for (const char *sql : steps) {
        if (strchr(sql, '?') ? run_with(lib, sql, id) != 0 : exec_text(lib, sql) != 0) return -1;
    }
    int removed = 0;
    if (sqlite3_prepare_v2(lib->db, "SELECT count(*) FROM temp.gone", -1, &q, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(q) == SQLITE_ROW)
        removed = sqlite3_column_int(q, 0);
    sqlite3_finalize(q);
    if (exec_text(lib, drop_empty_sources) != 0) return -1;
    return tx.commit() != 0 ? -1 : removed;
}
