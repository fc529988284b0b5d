// The voice library's lists for a screen: a search gone through in steps of a bounded
// number of voices, in one of the screen's orders, so that keys are answered between two
// steps however large the library; the older name a voice was found by; and the memory a
// screen that stays open keeps.
//
// A step reads the next voices in order by the key it reached (keyset paging over the
// index of that order: the voices of the same key with a later id first, then those of a
// later key), and tests each voice in C as library_find tests it in its statement: every
// word in the text searched (names and note, in lower case), every tag, the favourite
// mark, every comparison of values.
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

int compare(const LibraryCondition &c, int v) {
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

// 1 when the voice of the row at q matches the scan's query.
int row_matches(const LibraryScan *scan, sqlite3_stmt *q) {
    const LibraryQuery &query = scan->query;
    const unsigned char *fp = (const unsigned char *)sqlite3_column_blob(q, COL_FINGERPRINT);
    if (!fp || sqlite3_column_bytes(q, COL_FINGERPRINT) != FINGERPRINT_SIZE) return 0;
    if (query.favourite && sqlite3_column_int(q, COL_FAVOURITE) != 1) return 0;
    if (!query.hidden && sqlite3_column_int(q, COL_HIDDEN)) return 0;
    for (int c = 0; c < query.condition_count; c++) {
        const LibraryCondition &cond = query.conditions[c];
        if (cond.param < 0 || cond.param >= PARAM_COUNT || !compare(cond, fp[cond.param])) return 0;
    }
    int64_t id = sqlite3_column_int64(q, COL_ID);
    for (int t = 0; t < query.tag_count; t++)
        if (!std::binary_search(scan->tagged[t], scan->tagged[t] + scan->tagged_count[t], id))
            return 0;
    if (query.word_count) {
        const char *search = (const char *)sqlite3_column_text(q, COL_SEARCH);
        if (!search) search = "";
        for (int w = 0; w < query.word_count; w++)
            if (!strstr(search, query.words[w]) &&
                !(query.name_words[w] && strstr(search, query.name_words[w])))
                return 0;
    }
    return 1;
}

// Loads the ids that carry tag into scan->tagged[t]. Returns 0, or -1.
int load_tagged(Library *lib, LibraryScan *scan, int t) {
    sqlite3_stmt *q = nullptr;
    if (sqlite3_prepare_v2(lib->db, "SELECT voice FROM tags WHERE tag = ?1 ORDER BY voice", -1, &q,
                           nullptr) != SQLITE_OK)
        return db_fail(lib);
    sqlite3_bind_text(q, 1, scan->query.tags[t], -1, SQLITE_STATIC);
    int room = 0, n = 0, r;
    int64_t *ids = nullptr;
    while ((r = sqlite3_step(q)) == SQLITE_ROW) {
        if (n == room) {
            room = room ? room * 2 : 256;
            int64_t *grown = (int64_t *)realloc(ids, sizeof(int64_t) * (size_t)room);
            if (!grown) break;
            ids = grown;
        }
        ids[n++] = sqlite3_column_int64(q, 0);
    }
    int bad = r != SQLITE_DONE;
    if (bad) db_fail(lib);
    sqlite3_finalize(q);
    scan->tagged[t] = ids;
    scan->tagged_count[t] = n;
    if (bad) snprintf(lib->error, sizeof lib->error, "%s", "out of memory for a tag's voices");
    return bad ? -1 : 0;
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
    LibraryQuery &own = scan->query;
    own.word_count = q->word_count < LIBRARY_WORDS_MAX ? q->word_count : LIBRARY_WORDS_MAX;
    for (int i = 0; i < own.word_count; i++) {
        lowered(q->words[i], scan->words[2 * i], sizeof scan->words[0]);
        own.words[i] = scan->words[2 * i];
        own.name_words[i] = nullptr;
        if (q->name_words[i] && strcmp(q->name_words[i], q->words[i]) != 0) {
            lowered(q->name_words[i], scan->words[2 * i + 1], sizeof scan->words[0]);
            own.name_words[i] = scan->words[2 * i + 1];
        }
    }
    own.tag_count = q->tag_count < LIBRARY_TAGS_MAX ? q->tag_count : LIBRARY_TAGS_MAX;
    for (int i = 0; i < own.tag_count; i++) {
        snprintf(scan->tags[i], sizeof scan->tags[i], "%s", q->tags[i]);
        own.tags[i] = scan->tags[i];
    }
    own.favourite = q->favourite;
    own.hidden = q->hidden;
    own.condition_count = q->condition_count;
    memcpy(own.conditions, q->conditions, sizeof own.conditions);
    for (int t = 0; t < own.tag_count; t++)
        if (load_tagged(lib, scan, t) != 0) return -1;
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
    for (int t = 0; t < LIBRARY_SCAN_TAGGED_MAX; t++) {
        free(scan->tagged[t]);
        scan->tagged[t] = nullptr;
        scan->tagged_count[t] = 0;
    }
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
