// The voice library's lists for a screen: a search gone through in steps of a bounded
// number of voices, in one of the screen's orders, so that keys are answered between two
// steps however large the library; the older name a voice was found by; and the memory a
// screen that stays open keeps.
//
// A step reads the next voices in order by the key it reached (keyset paging over the
// index of that order: the voices of the same key with a later id first, then those of a
// later key), and tests each voice in C as library_find tests it (library_query_matches:
// words, tags, the favourite mark, kinds, comparisons, and the queries "or" joins).
#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "library/library.h"
#include "library/library_internal.h"

using namespace libstore;

namespace {

enum {
    COL_ID,
    COL_NAME,
    COL_FAVOURITE,
    COL_FINGERPRINT,
    COL_SEARCH,
    COL_LAST_SEEN,
    COL_FIRST_SEEN,
    COL_HIDDEN,
};

#define SCAN_COLUMNS \
    "SELECT id, name, favourite, fingerprint, search, last_seen, first_seen, hidden FROM voices"

// Per order: the statement of the voices after the key reached, and of those of the key
// reached with a later id (nullptr when the key is the id). ?1 the key, ?2 the id, ?3 how
// many.
const struct {
    const char *rest, *ties;
} order_sql[] = {
    {SCAN_COLUMNS " WHERE id > ?2 ORDER BY id LIMIT ?3", nullptr},
    {SCAN_COLUMNS " WHERE name > ?1 COLLATE NOCASE ORDER BY name COLLATE NOCASE, id LIMIT ?3",
     SCAN_COLUMNS " WHERE name = ?1 COLLATE NOCASE AND id > ?2 ORDER BY name COLLATE NOCASE, id"
                  " LIMIT ?3"},
    {SCAN_COLUMNS " WHERE last_seen < ?1 ORDER BY last_seen DESC, id DESC LIMIT ?3",
     SCAN_COLUMNS " WHERE last_seen = ?1 AND id < ?2 ORDER BY last_seen DESC, id DESC LIMIT ?3"},
    {SCAN_COLUMNS " WHERE first_seen < ?1 ORDER BY first_seen DESC, id DESC LIMIT ?3",
     SCAN_COLUMNS " WHERE first_seen = ?1 AND id < ?2 ORDER BY first_seen DESC, id DESC LIMIT ?3"},
};
static_assert(sizeof order_sql / sizeof order_sql[0] == LIBRARY_ORDER_COUNT);

// text in lower case (ASCII letters only, as SQLite's lower() folds them) into out.
void lowered(const char *text, char *out, size_t size) {
    size_t at = 0;
    for (const char *p = text; *p && at + 1 < size; p++)
        out[at++] = *p >= 'A' && *p <= 'Z' ? (char)(*p - 'A' + 'a') : *p;
    out[at] = 0;
}

// 1 when the voice of the row at q matches the scan's query.
int row_matches(const LibraryScan *scan, sqlite3_stmt *q) {
    const unsigned char *fp = (const unsigned char *)sqlite3_column_blob(q, COL_FINGERPRINT);
    if (!fp || sqlite3_column_bytes(q, COL_FINGERPRINT) != FINGERPRINT_SIZE) return 0;
    scan->sets->voice = sqlite3_column_int64(q, COL_ID);
    int tagged = 0;
    LibraryKind kind = scan->kinds ? kind_of_voice(scan->sets, fp, &tagged) : KIND_OTHER;
    const unsigned char *search = sqlite3_column_text(q, COL_SEARCH);
    return library_query_matches(&scan->query[0], fp, sqlite3_column_int(q, COL_FAVOURITE),
                                 sqlite3_column_int(q, COL_HIDDEN),
                                 search ? (const char *)search : "", kind, has_tag_in_sets,
                                 scan->sets);
}

// A copy of text in the scan's own text (nullptr for nullptr), or nullptr with *bad set
// when there is no room left; *used counts the bytes taken.
const char *kept(LibraryScan *scan, const char *text, size_t *used, int *bad) {
    if (!text) return nullptr;
    size_t n = strlen(text) + 1;
    if (*used + n > sizeof scan->text) {
        *bad = 1;
        return nullptr;
    }
    char *at = scan->text + *used;
    memcpy(at, text, n);
    *used += n;
    return at;
}

// Copies the chain of queries q leads to into scan->query, their words and tags into
// scan->text. Returns 0, or -1 (lib->error) when they do not fit.
int copy_query(Library *lib, LibraryScan *scan, const LibraryQuery *q) {
    size_t used = 0;
    int bad = 0, n = 0;
    for (const LibraryQuery *a = q; a && !bad; a = a->orelse) {
        if (n == LIBRARY_ALTERNATIVES_MAX) return fail(lib, "%s", "too many queries joined by or");
        LibraryQuery &own = scan->query[n];
        own = *a;
        own.id_count = 0;
        own.hidden = q->hidden;
        own.orelse = nullptr;
        if (n > 0) scan->query[n - 1].orelse = &own;
        for (int i = 0; i < own.word_count; i++) {
            own.words[i] = kept(scan, a->words[i], &used, &bad);
            own.name_words[i] = kept(scan, a->name_words[i], &used, &bad);
        }
        for (int i = 0; i < own.tag_count; i++) own.tags[i] = kept(scan, a->tags[i], &used, &bad);
        n++;
    }
    if (bad) return fail(lib, "%s", "the query is too long");
    return 0;
}

// Runs statement st of the scan for at most `limit` voices from the key reached,
// appending the ids that match. Returns the count of voices read, or -1.
int read_from(Library *lib, LibraryScan *scan, sqlite3_stmt *st, int limit, int64_t *ids,
              int *appended) {
    sqlite3_reset(st);
    if (scan->order == LIBRARY_BY_NAME)
        sqlite3_bind_text(st, 1, scan->key_text, -1, SQLITE_TRANSIENT);
    else
        sqlite3_bind_int64(st, 1, scan->key_value);
    sqlite3_bind_int64(st, 2, scan->key_id);
    sqlite3_bind_int(st, 3, limit);
    int n = 0, r;
    while ((r = sqlite3_step(st)) == SQLITE_ROW) {
        n++;
        if (row_matches(scan, st)) ids[(*appended)++] = sqlite3_column_int64(st, COL_ID);
        scan->key_id = sqlite3_column_int64(st, COL_ID);
        if (scan->order == LIBRARY_BY_NAME) {
            const unsigned char *t = sqlite3_column_text(st, COL_NAME);
            snprintf(scan->key_text, sizeof scan->key_text, "%s", t ? (const char *)t : "");
        } else if (scan->order != LIBRARY_BY_SEARCH) {
            scan->key_value = sqlite3_column_int64(
                st, scan->order == LIBRARY_BY_LAST_SEEN ? COL_LAST_SEEN : COL_FIRST_SEEN);
        }
    }
    sqlite3_reset(st);
    if (r != SQLITE_DONE) return db_fail(lib);
    scan->read += n;
    return n;
}

}  // namespace

int library_scan_begin(Library *lib, const LibraryQuery *q, LibraryOrder order, LibraryScan *scan) {
    memset(scan, 0, sizeof *scan);
    scan->done = 1;
    if (order < 0 || order >= LIBRARY_ORDER_COUNT) order = LIBRARY_BY_SEARCH;
    scan->order = order;
    if (library_use(lib) != 0) return -1;
    if (copy_query(lib, scan, q) != 0) return -1;
    scan->kinds = asks_kind(&scan->query[0]);
    scan->sets = (TagSets *)calloc(1, sizeof *scan->sets);
    if (!scan->sets) return fail(lib, "%s", "out of memory for a search");
    if (load_query_sets(lib, scan->sets, &scan->query[0], scan->kinds) != 0) return -1;
    if (sqlite3_prepare_v2(lib->db, order_sql[order].rest, -1, &scan->rest, nullptr) != SQLITE_OK)
        return db_fail(lib);
    if (order_sql[order].ties &&
        sqlite3_prepare_v2(lib->db, order_sql[order].ties, -1, &scan->ties, nullptr) != SQLITE_OK)
        return db_fail(lib);
    // Where each order starts: the blank names are the first key of the names' order; the
    // newest time beyond any time for the times' orders.
    scan->key_text[0] = 0;
    scan->key_value = INT64_MAX;
    scan->key_id = order == LIBRARY_BY_NAME || order == LIBRARY_BY_SEARCH ? 0 : INT64_MAX;
    scan->in_ties = order == LIBRARY_BY_NAME;
    scan->done = 0;
    return 0;
}

int library_scan_step(Library *lib, LibraryScan *scan, int voices, int64_t *ids) {
    int appended = 0;
    while (voices > 0 && !scan->done) {
        sqlite3_stmt *st = scan->in_ties ? scan->ties : scan->rest;
        int n = read_from(lib, scan, st, voices, ids, &appended);
        if (n < 0) {
            scan->done = 1;
            return -1;
        }
        voices -= n;
        if (scan->in_ties)
            scan->in_ties = n == 0 || voices > 0 ? 0 : 1;  // the key's voices all read
        else if (voices > 0)
            scan->done = 1;  // fewer than asked: the order's end
        else
            scan->in_ties = scan->ties != nullptr;  // the last key may have more voices
    }
    return appended;
}

void library_scan_end(LibraryScan *scan) {
    sqlite3_finalize(scan->rest);
    sqlite3_finalize(scan->ties);
    scan->rest = scan->ties = nullptr;
    if (scan->sets) free_sets(scan->sets);
    free(scan->sets);
    scan->sets = nullptr;
    scan->done = 1;
}

namespace {

struct NameMatch {
    const LibraryQuery *q;
    char (*words)[LIBRARY_TEXT_SIZE];
    char found[LIBRARY_NAME_TEXT];
};

// 1 when text (lowered) holds every word of the query, in either of its forms.
int holds_all(const char *text, const LibraryQuery *q, char (*words)[LIBRARY_TEXT_SIZE]) {
    char low[LIBRARY_TEXT_SIZE];
    lowered(text, low, sizeof low);
    for (int w = 0; w < q->word_count; w++)
        if (!strstr(low, words[2 * w]) && !(words[2 * w + 1][0] && strstr(low, words[2 * w + 1])))
            return 0;
    return 1;
}

int take_matching(const LibraryEntry *e, void *ctx) {
    NameMatch *m = (NameMatch *)ctx;
    if (holds_all(e->text, m->q, m->words)) snprintf(m->found, sizeof m->found, "%.32s", e->text);
    return 0;  // the newest that matches is the one kept
}

}  // namespace

int library_matched_name(Library *lib, int64_t id, const LibraryQuery *q, char *name) {
    name[0] = 0;
    if (q->word_count == 0) return 0;
    static char words[2 * LIBRARY_WORDS_MAX][LIBRARY_TEXT_SIZE];
    for (int w = 0; w < q->word_count && w < LIBRARY_WORDS_MAX; w++) {
        lowered(q->words[w], words[2 * w], sizeof words[0]);
        words[2 * w + 1][0] = 0;
        if (q->name_words[w]) lowered(q->name_words[w], words[2 * w + 1], sizeof words[0]);
    }
    static LibraryHit hit;
    if (library_voice(lib, id, &hit) != 0) return -1;
    if (holds_all(hit.name, q, words)) return 0;
    static NameMatch m;
    m = {.q = q, .words = words, .found = ""};
    if (library_names(lib, id, take_matching, &m) < 0) return -1;
    if (!m.found[0] || strcmp(m.found, hit.name) == 0) return 0;
    snprintf(name, LIBRARY_NAME_TEXT, "%.32s", m.found);
    return 1;
}

int library_keep_small(Library *lib) {
    if (library_use(lib) != 0) return -1;
    if (sqlite3_exec(lib->db, "PRAGMA mmap_size = 0; PRAGMA cache_size = -4096", nullptr, nullptr,
                     nullptr) != SQLITE_OK)
        return db_fail(lib);
    return 0;
}
