// The voice library's queries: a search by words, tags and values, a voice with its
// names, places and snapshots, the history of a program, the voices seen twice, and the
// best names the library knows for a bank's voices.
#include <sqlite3.h>

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// 1 when the text searched (lower case) holds word, its ASCII letters in any case.
int holds_word(const char *search, const char *word) {
    const char *w = word;
    while (*w && !(*w >= 'A' && *w <= 'Z')) w++;
    if (!*w) return strstr(search, word) != nullptr;  // in lower case already, as a query's
    size_t n = strlen(word);
    if (n == 0) return 1;
    for (const char *p = search; *p; p++) {
        size_t i = 0;
        while (i < n && p[i]) {
            char c = word[i];
            if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
            if (p[i] != c) break;
            i++;
        }
        if (i == n) return 1;
    }
    return 0;
}

}  // namespace

namespace libstore {

void free_sets(TagSets *sets) {
    for (int i = 0; i < sets->count; i++) free(sets->ids[i]);
    sets->count = 0;
}

int load_set(Library *lib, TagSets *sets, const char *tag) {
    for (int i = 0; i < sets->count; i++)
        if (strcasecmp(sets->tags[i], tag) == 0) return 0;
    if (sets->count == TagSets::MAX) return fail(lib, "%s", "too many tags in one search");
    sqlite3_stmt *q = nullptr;
    if (sqlite3_prepare_v2(lib->db, "SELECT voice FROM tags WHERE tag = ?1 ORDER BY voice", -1, &q,
                           nullptr) != SQLITE_OK)
        return db_fail(lib);
    sqlite3_bind_text(q, 1, tag, -1, SQLITE_STATIC);
    int64_t *ids = nullptr;
    int n = 0, room = 0, r;
    while ((r = sqlite3_step(q)) == SQLITE_ROW) {
        if (n == room) {
            room = room ? room * 2 : 64;
            int64_t *grown = (int64_t *)realloc(ids, sizeof(int64_t) * (size_t)room);
            if (!grown) {
                r = SQLITE_NOMEM;
                break;
            }
            ids = grown;
        }
        ids[n++] = sqlite3_column_int64(q, 0);
    }
    int bad = r != SQLITE_DONE;
    if (bad) db_fail(lib);
    sqlite3_finalize(q);
    sets->tags[sets->count] = tag;
    sets->ids[sets->count] = ids;
    sets->counts[sets->count++] = n;
    return bad ? -1 : 0;
}

int in_set(const TagSets *sets, const char *tag) {
    for (int i = 0; i < sets->count; i++) {
        if (strcasecmp(sets->tags[i], tag) != 0) continue;
        int lo = 0, hi = sets->counts[i] - 1;
        while (lo <= hi) {
            int mid = (lo + hi) / 2;
            int64_t v = sets->ids[i][mid];
            if (v == sets->voice) return 1;
            if (v < sets->voice)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
        return 0;
    }
    return 0;
}

int has_tag_in_sets(const char *tag, void *ctx) { return in_set((const TagSets *)ctx, tag); }

// The kind of voice sets->voice: its owner's tag of a kind's word when it has one (*tagged
// 1), else the kind its values suggest.
LibraryKind kind_of_voice(const TagSets *sets, const unsigned char *values, int *tagged) {
    for (int k = 0; k < KIND_COUNT; k++)
        if (in_set(sets, library_kind_name((LibraryKind)k))) {
            *tagged = 1;
            return (LibraryKind)k;
        }
    *tagged = 0;
    return library_kind(values);
}

// 1 when any query of the chain asks for a kind.
int asks_kind(const LibraryQuery *q) {
    for (; q; q = q->orelse)
        if (q->kind_count) return 1;
    return 0;
}

int load_query_sets(Library *lib, TagSets *sets, const LibraryQuery *q, int kinds) {
    for (const LibraryQuery *a = q; a; a = a->orelse)
        for (int t = 0; t < a->tag_count; t++)
            if (load_set(lib, sets, a->tags[t]) != 0) return -1;
    for (int k = 0; k < KIND_COUNT && kinds; k++)
        if (load_set(lib, sets, library_kind_name((LibraryKind)k)) != 0) return -1;
    return 0;
}

}  // namespace libstore

namespace {

// The next word of *p (cut at blanks, NUL-terminated in place), nullptr after the last.
char *next_word(char **p) {
    char *s = *p;
    while (*s == ' ' || *s == '\t') s++;
    if (!*s) return nullptr;
    char *start = s;
    while (*s && *s != ' ' && *s != '\t') s++;
    if (*s) *s++ = 0;
    *p = s;
    return start;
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
    e->recorded = sqlite3_column_int64(q, 5);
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
        int found = param_named(name);
        if (found < 0) {
            snprintf(error, size,
                     found == -2 ? "%s names more than one parameter" : "no parameter %s", name);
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

int library_parse_query(const char *text, const char *name_text, LibraryParsed *out, char *error,
                        size_t size) {
    memset(out, 0, sizeof *out);
    if (!name_text) name_text = text;
    if (strlen(text) >= sizeof out->text || strlen(name_text) >= sizeof out->name_text) {
        snprintf(error, size, "the query is too long");
        return -1;
    }
    snprintf(out->text, sizeof out->text, "%s", text);
    snprintf(out->name_text, sizeof out->name_text, "%s", name_text);
    LibraryQuery *q = &out->alternatives[0];
    out->count = 1;
    int empty = 1;  // nothing asked yet by the query after the last "or"
    char *p = out->text, *np = out->name_text;
    while (char *w = next_word(&p)) {
        char *nw = next_word(&np);
        if (strcasecmp(w, "or") == 0) {
            if (empty) {
                snprintf(error, size, "or needs a query on each side");
                return -1;
            }
            if (out->count == LIBRARY_ALTERNATIVES_MAX) {
                snprintf(error, size, "at most %d queries joined by or", LIBRARY_ALTERNATIVES_MAX);
                return -1;
            }
            q->orelse = &out->alternatives[out->count];
            q = &out->alternatives[out->count++];
            empty = 1;
            continue;
        }
        empty = 0;
        if (w[0] == '#') {
            if (!w[1]) {
                snprintf(error, size, "# needs a tag after it: #lead");
                return -1;
            }
            if (q->tag_count == LIBRARY_TAGS_MAX) {
                snprintf(error, size, "at most %d tags", LIBRARY_TAGS_MAX);
                return -1;
            }
            q->tags[q->tag_count++] = w + 1;
        } else if (strcasecmp(w, "fav") == 0 || strcasecmp(w, "favourite") == 0 ||
                   strcasecmp(w, "favorite") == 0) {
            q->favourite = 1;
        } else if (strncasecmp(w, "kind:", 5) == 0) {
            LibraryKind k = library_kind_of(w + 5);
            if (k == KIND_COUNT) {
                snprintf(error, size,
                         "no kind %s: bass, lead, pad, brass, pluck, percussion, effect or other",
                         w + 5);
                return -1;
            }
            if (q->kind_count == LIBRARY_KINDS_MAX) {
                snprintf(error, size, "at most %d kinds", LIBRARY_KINDS_MAX);
                return -1;
            }
            q->kinds[q->kind_count++] = k;
        } else if (strpbrk(w, "<>=!")) {
            if (library_parse_where(w, q, error, size) != 0) return -1;
        } else {
            if (q->word_count == LIBRARY_WORDS_MAX) {
                snprintf(error, size, "at most %d words", LIBRARY_WORDS_MAX);
                return -1;
            }
            // In lower case, as the text searched is kept (ASCII letters, as lower() folds).
            for (char *c = w; *c; c++)
                if (*c >= 'A' && *c <= 'Z') *c = (char)(*c - 'A' + 'a');
            for (char *c = nw; c && *c; c++)
                if (*c >= 'A' && *c <= 'Z') *c = (char)(*c - 'A' + 'a');
            q->name_words[q->word_count] = nw && strcmp(nw, w) != 0 ? nw : nullptr;
            q->words[q->word_count++] = w;
        }
    }
    if (empty && out->count > 1) {
        snprintf(error, size, "or needs a query on each side");
        return -1;
    }
    return 0;
}

int library_query_matches(const LibraryQuery *q, const unsigned char *values, int favourite,
                          int hidden, const char *search, LibraryKind kind,
                          int (*has_tag)(const char *tag, void *ctx), void *ctx) {
    if (hidden && !q->hidden) return 0;
    for (const LibraryQuery *a = q; a; a = a->orelse) {
        int ok = !a->favourite || favourite;
        for (int c = 0; c < a->condition_count && ok; c++) {
            const LibraryCondition &cond = a->conditions[c];
            ok = cond.param >= 0 && cond.param < PARAM_COUNT && matches(cond, values[cond.param]);
        }
        for (int k = 0; k < a->kind_count && ok; k++) ok = a->kinds[k] == kind;
        for (int w = 0; w < a->word_count && ok; w++)
            ok = holds_word(search, a->words[w]) ||
                 (a->name_words[w] && holds_word(search, a->name_words[w]));
        for (int t = 0; t < a->tag_count && ok; t++) ok = has_tag(a->tags[t], ctx);
        if (ok) return 1;
    }
    return 0;
}

namespace {

// The statements a search reads its voices with: columns id, fingerprint, favourite,
// hidden, search. A tag's voices and the favourites come by their index; every other
// search reads all voices, in ranges at once (scan_voices).
enum ScanKind { SCAN_TAG, SCAN_FAVOURITE, SCAN_ALL, SCAN_KIND_COUNT };
const char *const scan_sql[SCAN_KIND_COUNT] = {
    "SELECT id, fingerprint, favourite, hidden, search FROM voices"
    " WHERE id IN (SELECT voice FROM tags WHERE tag = ?1) ORDER BY id",
    "SELECT id, fingerprint, favourite, hidden, search FROM voices WHERE favourite = 1"
    " ORDER BY id",
    "SELECT id, fingerprint, favourite, hidden, search FROM voices WHERE id BETWEEN ?1 AND ?2"
    " ORDER BY id",
};
static_assert(sizeof scan_sql / sizeof scan_sql[0] == SCAN_KIND_COUNT);

// A search over every voice, per range read at once: the tag sets (a copy each, for the
// voice being tested) and the ids found.
struct MatchScan {
    const LibraryQuery *q;
    int kinds;  // 1 when the query asks for a kind
    TagSets sets[SCAN_PARTS_MAX];
    std::vector<int64_t> ids[SCAN_PARTS_MAX];
};

// Tests the row at st (scan_sql's columns) against the query; 1 when it matches.
int row_matches(sqlite3_stmt *st, const LibraryQuery *q, int kinds, TagSets *sets) {
    const unsigned char *fp = (const unsigned char *)sqlite3_column_blob(st, 1);
    if (!fp || sqlite3_column_bytes(st, 1) != FINGERPRINT_SIZE) return 0;
    sets->voice = sqlite3_column_int64(st, 0);
    const unsigned char *search = sqlite3_column_text(st, 4);
    int tagged = 0;
    LibraryKind k = kinds ? kind_of_voice(sets, fp, &tagged) : KIND_OTHER;
    return library_query_matches(q, fp, sqlite3_column_int(st, 2), sqlite3_column_int(st, 3),
                                 search ? (const char *)search : "", k, has_tag_in_sets, sets);
}

int scan_row(sqlite3_stmt *st, int part, void *ctx) {
    MatchScan *m = (MatchScan *)ctx;
    if (row_matches(st, m->q, m->kinds, &m->sets[part]))
        m->ids[part].push_back(sqlite3_column_int64(st, 0));
    return 0;
}

// The ids of the voices of *q into *out, in id order: the voices read by the narrowest
// statement that serves, each tested in C. Returns 0, or -1.
int matching_ids(Library *lib, const LibraryQuery *q, TagSets *sets, std::vector<int64_t> *out) {
    int alone = q->orelse == nullptr;
    ScanKind kind = alone && q->tag_count   ? SCAN_TAG
                    : alone && q->favourite ? SCAN_FAVOURITE
                                            : SCAN_ALL;
    if (kind == SCAN_ALL) {
        static MatchScan m;
        m.q = q;
        m.kinds = asks_kind(q);
        for (int i = 0; i < SCAN_PARTS_MAX; i++) {
            m.sets[i] = *sets;
            m.ids[i].clear();
        }
        if (scan_voices(lib, scan_sql[kind], scan_row, &m) != 0) return -1;
        for (int i = 0; i < SCAN_PARTS_MAX; i++)
            out->insert(out->end(), m.ids[i].begin(), m.ids[i].end());
        return 0;
    }
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(lib->db, scan_sql[kind], -1, &st, nullptr) != SQLITE_OK)
        return db_fail(lib);
    if (kind == SCAN_TAG) sqlite3_bind_text(st, 1, q->tags[0], -1, SQLITE_STATIC);
    int kinds = asks_kind(q), r;
    while ((r = sqlite3_step(st)) == SQLITE_ROW)
        if (row_matches(st, q, kinds, sets)) out->push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    return r != SQLITE_DONE ? db_fail(lib) : 0;
}

}  // namespace

int library_find(Library *lib, const LibraryQuery *q, int (*each)(const LibraryHit *hit, void *ctx),
                 void *ctx) {
    if (library_use(lib) != 0) return -1;
    static TagSets sets;
    sets.count = 0;
    int bad = load_query_sets(lib, &sets, q, 1) != 0;
    std::vector<int64_t> ids;
    if (!bad && q->id_count)
        ids.assign(q->ids, q->ids + q->id_count);  // in their order, as they are
    else if (!bad)
        bad = matching_ids(lib, q, &sets, &ids) != 0;
    sqlite3_stmt *st = nullptr;
    if (!bad && sqlite3_prepare_v2(lib->db,
                                   "SELECT v.id, v.name, v.favourite, v.fingerprint, v.first_seen,"
                                   " v.last_seen, s.kind, s.path, v.last_number, v.note, v.hidden,"
                                   " v.recorded FROM voices v LEFT JOIN sources s"
                                   " ON s.id = v.last_source WHERE v.id = ?1",
                                   -1, &st, nullptr) != SQLITE_OK)
        bad = db_fail(lib) != 0;
    int count = 0;
    for (size_t i = 0; i < ids.size() && !bad; i++) {
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 1, ids[i]);
        int r = sqlite3_step(st);
        if (r == SQLITE_DONE) continue;  // an id the library does not have
        if (r != SQLITE_ROW) {
            bad = db_fail(lib) != 0;
            break;
        }
        const unsigned char *fp = (const unsigned char *)sqlite3_column_blob(st, 3);
        if (!fp || sqlite3_column_bytes(st, 3) != FINGERPRINT_SIZE) continue;
        static LibraryHit hit;
        hit.tags[0] = 0;
        for (int p = 0; p < PARAM_COUNT; p++) hit.values[p] = fp[p];
        pack_values(hit.values, hit.nibbles);
        hit.id = sets.voice = ids[i];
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
        hit.imported = sqlite3_column_int64(st, 11);
        hit.kind = kind_of_voice(&sets, fp, &hit.kind_tagged);
        sqlite3_stmt *tq = stmt(lib, ST_TAGS_OF);
        sqlite3_bind_int64(tq, 1, hit.id);
        if (sqlite3_step(tq) == SQLITE_ROW) copy_text(tq, 0, hit.tags, sizeof hit.tags);
        sqlite3_reset(tq);
        count++;
        if (each && each(&hit, ctx)) break;
    }
    sqlite3_finalize(st);
    free_sets(&sets);
    return bad ? -1 : count;
}

int library_imports(Library *lib, int (*each)(const LibraryImportRow *row, void *ctx), void *ctx) {
    if (library_use(lib) != 0) return -1;
    sqlite3_stmt *q = nullptr;
    if (sqlite3_prepare_v2(
            lib->db,
            // The places are read once, for every import together.
            "SELECT i.id, i.taken, i.files, i.voices_new, i.voices_known, i.paths,"
            " coalesce(c.voices, 0) FROM imports i LEFT JOIN (SELECT p.import,"
            "  count(DISTINCT p.voice) AS voices FROM places p WHERE p.import IS NOT NULL"
            "  AND NOT EXISTS(SELECT 1 FROM places o WHERE o.voice = p.voice"
            "  AND o.import IS NOT p.import) GROUP BY p.import) c ON c.import = i.id"
            " ORDER BY i.id",
            -1, &q, nullptr) != SQLITE_OK)
        return db_fail(lib);
    int count = 0, r;
    while ((r = sqlite3_step(q)) == SQLITE_ROW) {
        LibraryImportRow row = {};
        row.id = sqlite3_column_int64(q, 0);
        row.when = sqlite3_column_int64(q, 1);
        row.files = sqlite3_column_int(q, 2);
        row.voices_new = sqlite3_column_int(q, 3);
        row.voices_known = sqlite3_column_int(q, 4);
        copy_text(q, 5, row.paths, sizeof row.paths);
        row.voices_now = sqlite3_column_int(q, 6);
        count++;
        if (each && each(&row, ctx)) break;
    }
    int bad = r != SQLITE_ROW && r != SQLITE_DONE;
    if (bad) db_fail(lib);
    sqlite3_finalize(q);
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
