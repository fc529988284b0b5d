// The voice library's queries: a search by words, tags and values, a voice with its
// names, places and snapshots, the history of a program, the voices seen twice, and the
// best names the library knows for a bank's voices.
#include <sqlite3.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "library/library.h"
#include "library/library_internal.h"

using namespace libstore;

namespace {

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
int each_row(Library *lib, sqlite3_stmt *q, void (*fill)(sqlite3_stmt *q, LibraryEntry *e),
             LibraryEach each, void *ctx) {
    int count = 0, r;
    while ((r = sqlite3_step(q)) == SQLITE_ROW) {
        LibraryEntry e = {};
        fill(q, &e);
        count++;
        if (each && each(&e, ctx)) break;
    }
    int bad = r != SQLITE_ROW && r != SQLITE_DONE;
    sqlite3_reset(q);
    return bad ? db_fail(lib) : count;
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

int take_hit(const LibraryHit *hit, void *ctx) {
    *(LibraryHit *)ctx = *hit;
    return 1;
}

void fill_name(sqlite3_stmt *q, LibraryEntry *e) {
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

void fill_place(sqlite3_stmt *q, LibraryEntry *e) {
    char path[BANK_PATH_SIZE];
    copy_text(q, 1, path, sizeof path);
    e->number = sqlite3_column_int(q, 2);
    place_text(sqlite3_column_int(q, 0), path, e->number, e->where, sizeof e->where);
    e->when = sqlite3_column_int64(q, 3);
    e->until = sqlite3_column_int64(q, 4);
}

void fill_snapshot(sqlite3_stmt *q, LibraryEntry *e) {
    e->id = sqlite3_column_int64(q, 0);
    e->number = sqlite3_column_int(q, 1);
    e->when = sqlite3_column_int64(q, 2);
    copy_text(q, 3, e->where, sizeof e->where);
}

void fill_history(sqlite3_stmt *q, LibraryEntry *e) {
    e->id = sqlite3_column_int64(q, 0);
    copy_text(q, 1, e->text, sizeof e->text);
    e->when = sqlite3_column_int64(q, 2);
    copy_text(q, 3, e->where, sizeof e->where);
}

void fill_dupe(sqlite3_stmt *q, LibraryEntry *e) {
    e->id = sqlite3_column_int64(q, 0);
    copy_text(q, 1, e->text, sizeof e->text);
    e->number = sqlite3_column_int(q, 2);
    e->count = sqlite3_column_int(q, 3);
}

int rows_of_voice(Library *lib, Statement s, int64_t id,
                  void (*fill)(sqlite3_stmt *, LibraryEntry *), LibraryEach each, void *ctx) {
    if (library_use(lib) != 0) return -1;
    sqlite3_stmt *q = stmt(lib, s);
    sqlite3_bind_int64(q, 1, id);
    return each_row(lib, q, fill, each, ctx);
}

}  // namespace

int library_known_name(Library *lib, const char *nibbles, char *name) {
    name[0] = 0;
    if (library_use(lib) != 0) return 0;
    unsigned char fp[FINGERPRINT_SIZE];
    library_fingerprint(nibbles, fp);
    sqlite3_stmt *q = stmt(lib, ST_VOICE_NAME_OF);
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

int library_name_bank(Library *lib, Bank *bank, int first, int last) {
    if (library_use(lib) != 0) return -1;
    int named = 0;
    for (int v = first; v <= last && v >= 0 && v < BANK_SLOTS; v++) {
        char name[LIBRARY_NAME_TEXT];
        if (!library_known_name(lib, bank->data[v], name)) continue;
        memset(bank->names[v], 0, BANK_NAME_SIZE);
        memcpy(bank->names[v], name, strlen(name));
        named++;
    }
    return named;
}

int64_t library_voice_of(Library *lib, const char *nibbles) {
    if (library_use(lib) != 0) return -1;
    unsigned char fp[FINGERPRINT_SIZE];
    library_fingerprint(nibbles, fp);
    sqlite3_stmt *q = stmt(lib, ST_VOICE_FIND);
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

int library_find(Library *lib, const LibraryQuery *q, int (*each)(const LibraryHit *hit, void *ctx),
                 void *ctx) {
    if (library_use(lib) != 0) return -1;
    // The statement's text is made of this function's fragments only; every word, tag and id
    // is bound.
    char sql[4096] =
        "SELECT v.id, v.name, v.favourite, v.fingerprint, v.first_seen, v.last_seen, s.kind, "
        "s.path,"
        " v.last_number, v.note, v.hidden FROM voices v LEFT JOIN sources s"
        " ON s.id = v.last_source WHERE 1";
    if (!q->hidden && !q->id_count) strcat(sql, " AND v.hidden = 0");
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
    if (sqlite3_prepare_v2(lib->db, sql, -1, &st, nullptr) != SQLITE_OK) return db_fail(lib);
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
            hit.hidden = sqlite3_column_int(st, 10);
            sqlite3_stmt *tq = stmt(lib, ST_TAGS_OF);
            sqlite3_bind_int64(tq, 1, hit.id);
            if (sqlite3_step(tq) == SQLITE_ROW) copy_text(tq, 0, hit.tags, sizeof hit.tags);
            sqlite3_reset(tq);
            count++;
            if (each && each(&hit, ctx)) stopped = 1;
        }
        if (r != SQLITE_ROW && r != SQLITE_DONE) break;
    }
    int bad = r != SQLITE_ROW && r != SQLITE_DONE;
    if (bad) db_fail(lib);
    sqlite3_finalize(st);
    return bad ? -1 : count;
}

int library_voice(Library *lib, int64_t id, LibraryHit *hit) {
    LibraryQuery q = {};
    q.ids[0] = id;
    q.id_count = 1;
    int n = library_find(lib, &q, take_hit, hit);
    if (n < 0) return -1;
    if (n == 0) {
        snprintf(lib->error, sizeof lib->error, "the library has no voice %lld", (long long)id);
        return -1;
    }
    return 0;
}

int library_names(Library *lib, int64_t id, LibraryEach each, void *ctx) {
    return rows_of_voice(lib, ST_NAMES, id, fill_name, each, ctx);
}

int library_places(Library *lib, int64_t id, LibraryEach each, void *ctx) {
    return rows_of_voice(lib, ST_PLACES, id, fill_place, each, ctx);
}

int library_snapshots_of(Library *lib, int64_t id, LibraryEach each, void *ctx) {
    return rows_of_voice(lib, ST_SNAPSHOTS_OF, id, fill_snapshot, each, ctx);
}

int library_history(Library *lib, int program, LibraryEach each, void *ctx) {
    return rows_of_voice(lib, ST_HISTORY, program, fill_history, each, ctx);
}

int library_dupes(Library *lib, LibraryEach each, void *ctx) {
    if (library_use(lib) != 0) return -1;
    return each_row(lib, stmt(lib, ST_DUPES), fill_dupe, each, ctx);
}

int library_last_held(Library *lib, int program, int64_t *voice, int64_t *when) {
    if (library_use(lib) != 0) return -1;
    sqlite3_stmt *q = stmt(lib, ST_LAST_HELD);
    sqlite3_bind_int(q, 1, program);
    int r = sqlite3_step(q);
    if (r == SQLITE_ROW) {
        *voice = sqlite3_column_int64(q, 0);
        *when = sqlite3_column_int64(q, 1);
    }
    sqlite3_reset(q);
    if (r != SQLITE_ROW && r != SQLITE_DONE) return db_fail(lib);
    return r == SQLITE_ROW ? 1 : 0;
}
