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
// at number in source at time t, inside a transaction. Returns its id, or -1; *is_new
// says whether the library knew it.
int64_t record_voice(Library *lib, const char *nibbles, const char *name, int64_t source,
                     int number, int64_t t, int *is_new) {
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
    if (run(lib, q) != 0) return -1;
    char text[LIBRARY_NAME_TEXT];
    size_t len = name ? name_of(name, text) : 0;
    if (len == 0) return id;
    q = stmt(lib, ST_NAME_ADD);
    sqlite3_bind_int64(q, 1, id);
    sqlite3_bind_text(q, 2, text, (int)len, SQLITE_STATIC);
    sqlite3_bind_int64(q, 3, source);
    sqlite3_bind_int64(q, 4, t);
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

int library_record_bank(Library *lib, const Bank *bank, const char *path, LibraryImport *im) {
    if (library_use(lib) != 0) return -1;
    char full[BANK_PATH_SIZE];
    absolute(path, full, sizeof full);
    Transaction tx = {.lib = lib, .open = 0};
    if (tx.begin() != 0) return -1;
    int64_t t = now();
    int64_t source = source_id(lib, SOURCE_FILE, full);
    if (source < 0) return -1;
    int fresh = 0, known = 0;
    for (int v = bank->first; v <= bank->last && v >= 0 && v < BANK_SLOTS; v++) {
        if (!bank->whole[v]) continue;
        int is_new = 0;
        if (record_voice(lib, bank->data[v], bank->names[v], source, v, t, &is_new) < 0) return -1;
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
    int64_t t = now();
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
        int64_t id = record_voice(lib, bank->data[v], nullptr, source, p, t, &is_new);
        if (id < 0) return -1;
        q = stmt(lib, ST_SNAPSHOT_PROGRAM);
        sqlite3_bind_int64(q, 1, snapshot);
        sqlite3_bind_int(q, 2, p);
        sqlite3_bind_int64(q, 3, id);
        if (run(lib, q) != 0) return -1;
    }
    return tx.commit();
}

int library_tag(Library *lib, int64_t id, const char *tag, int add) {
    if (!tag[0]) return fail(lib, "%s", "an empty tag");
    // Tags are listed and searched ("#tag") as words between blanks.
    if (add && strpbrk(tag, " \t\n\r")) return fail(lib, "a tag is one word: %s", tag);
    Transaction tx = {.lib = lib, .open = 0};
    if (begin_change(lib, &tx, id) != 0) return -1;
    sqlite3_stmt *q = stmt(lib, add ? ST_TAG_ADD : ST_TAG_REMOVE);
    sqlite3_bind_int64(q, 1, id);
    sqlite3_bind_text(q, 2, tag, -1, SQLITE_STATIC);
    if (run(lib, q) != 0) return -1;
    return tx.commit();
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
