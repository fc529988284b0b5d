// The voice library's voices found by how they sound: the kind a voice's values suggest
// (the rules are in library.h), the distance between two voices, the groups of near
// duplicates and the voices most like one.
//
// Near duplicates are found without comparing every pair: two voices that differ in at
// most N values agree wholly on at least one of N + 1 blocks of the values (the values
// dealt out to the blocks in turn), so only the voices that agree on a block are compared,
// block by block.
#include <sqlite3.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "library/library.h"
#include "library/library_internal.h"

using namespace libstore;

namespace {

// The parameters by index, as param_table has them.
enum {
    P_COARSE = 0,
    P_FINE,
    P_GLIDE,
    P_OSC_LFO,
    P_OSC_ENV_AMOUNT,
    P_OSC_ENV_INVERT,
    P_OSC_ATTACK,
    P_OSC_DECAY,
    P_OSC_SUSTAIN,
    P_OSC_RELEASE,
    P_SAW,
    P_TRI,
    P_PULSE,
    P_WIDTH,
    P_PULSE_LFO,
    P_LFO_FREQ,
    P_LFO_AMOUNT,
    P_LFO_SHAPE,
    P_MIXER,
    P_CUTOFF,
    P_RESONANCE,
    P_FILT_ENV_AMOUNT,
    P_FILT_ENV_INVERT,
    P_FILT_ATTACK,
    P_FILT_DECAY,
    P_FILT_SUSTAIN,
    P_FILT_RELEASE,
    P_FILT_LFO,
    P_KEYBOARD,
    P_TRI_MOD,
    P_AMP_ATTACK,
    P_AMP_DECAY,
    P_AMP_SUSTAIN,
    P_AMP_RELEASE,
    P_VOLUME,
    P_UNISON,
    P_COUNT
};
static_assert((int)P_COUNT == (int)PARAM_COUNT);

// How much moving a parameter over its whole range changes the sound.
const double weight[PARAM_COUNT] = {
    8, 1, 1,   2, 3, 2, 1, 1, 1, 1,  // coarse .. osc env release
    4, 4, 4,   2, 1,                 // waveforms, pulse width, pulse LFO
    1, 2, 1,                         // LFO
    4, 8, 4,   4, 2, 2, 2, 1, 1,     // mixer, cutoff, resonance, filter env
    1, 2, 2,                         // filter LFO, keyboard, tri mod
    4, 3, 1.5, 2, 1, 3,              // amp env, volume, unison
};
static_assert(sizeof weight / sizeof weight[0] == PARAM_COUNT);

const char *const kind_names[KIND_COUNT] = {"bass",  "lead",       "pad",    "brass",
                                            "pluck", "percussion", "effect", "other"};
static_assert(sizeof kind_names / sizeof kind_names[0] == KIND_COUNT);

// The ids and values of every voice not hidden, oldest first. Returns 0, or -1.
int load_voices(Library *lib, std::vector<int64_t> *ids, std::vector<unsigned char> *values) {
    sqlite3_stmt *q = nullptr;
    if (sqlite3_prepare_v2(lib->db,
                           "SELECT id, fingerprint FROM voices WHERE hidden = 0 ORDER BY id", -1,
                           &q, nullptr) != SQLITE_OK)
        return db_fail(lib);
    int r;
    while ((r = sqlite3_step(q)) == SQLITE_ROW) {
        const unsigned char *fp = (const unsigned char *)sqlite3_column_blob(q, 1);
        if (!fp || sqlite3_column_bytes(q, 1) != FINGERPRINT_SIZE) continue;
        ids->push_back(sqlite3_column_int64(q, 0));
        values->insert(values->end(), fp, fp + FINGERPRINT_SIZE);
    }
    int bad = r != SQLITE_DONE;
    if (bad) db_fail(lib);
    sqlite3_finalize(q);
    return bad ? -1 : 0;
}

int find_root(std::vector<int> &parent, int i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
}

}  // namespace

LibraryKind library_kind(const unsigned char *v) {
    int attack = v[P_AMP_ATTACK], decay = v[P_AMP_DECAY], sustain = v[P_AMP_SUSTAIN];
    int release = v[P_AMP_RELEASE];
    if (sustain == 0 && decay <= 6 && attack <= 1) return KIND_PERCUSSION;
    if (v[P_MIXER] >= 20 || (v[P_OSC_ENV_AMOUNT] >= 10 && v[P_OSC_DECAY] >= 8) ||
        (v[P_OSC_LFO] && v[P_LFO_AMOUNT] >= 20))
        return KIND_EFFECT;
    if (v[P_COARSE] <= 12 && attack <= 2) return KIND_BASS;
    if (attack >= 7 || (attack >= 4 && release >= 8 && sustain >= 10)) return KIND_PAD;
    if (attack <= 1 && sustain <= 4 && decay >= 3 && decay <= 11) return KIND_PLUCK;
    if (v[P_SAW] && v[P_FILT_ENV_AMOUNT] >= 6 && v[P_FILT_ATTACK] >= 1 && v[P_FILT_ATTACK] <= 6 &&
        attack >= 1 && attack <= 5 && sustain >= 8)
        return KIND_BRASS;
    if (attack <= 2 && sustain >= 8 && (v[P_UNISON] || v[P_GLIDE] || v[P_COARSE] >= 24))
        return KIND_LEAD;
    return KIND_OTHER;
}

const char *library_kind_name(LibraryKind kind) {
    return kind >= 0 && kind < KIND_COUNT ? kind_names[kind] : "other";
}

LibraryKind library_kind_of(const char *word) {
    for (int k = 0; k < KIND_COUNT; k++)
        if (strcasecmp(word, kind_names[k]) == 0) return (LibraryKind)k;
    return KIND_COUNT;
}

double library_distance(const unsigned char *a, const unsigned char *b) {
    double d = 0;
    for (int i = 0; i < PARAM_COUNT; i++) {
        int diff = a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
        if (diff) d += weight[i] * diff / param_table[i].max;
    }
    return d;
}

int library_near_dupes(Library *lib, int near,
                       int (*group)(const int64_t *ids, int count, const unsigned char *differ,
                                    void *ctx),
                       void *ctx) {
    if (library_use(lib) != 0) return -1;
    if (near < 1 || near >= PARAM_COUNT) return fail(lib, "%s", "near wants 1 to 35 values");
    std::vector<int64_t> ids;
    std::vector<unsigned char> values;
    if (load_voices(lib, &ids, &values) != 0) return -1;
    int n = (int)ids.size();
    std::vector<int> parent(n);
    for (int i = 0; i < n; i++) parent[i] = i;
    int blocks = near + 1;
    std::vector<std::pair<uint64_t, int>> keys(n);
    for (int b = 0; b < blocks; b++) {
        for (int i = 0; i < n; i++) {
            const unsigned char *v = &values[(size_t)i * PARAM_COUNT];
            uint64_t h = 1469598103934665603ull;
            for (int p = b; p < PARAM_COUNT; p += blocks) h = (h ^ v[p]) * 1099511628211ull;
            keys[i] = {h, i};
        }
        std::sort(keys.begin(), keys.end());
        for (int s = 0; s < n;) {
            int e = s + 1;
            while (e < n && keys[e].first == keys[s].first) e++;
            for (int x = s; x < e; x++)
                for (int y = x + 1; y < e; y++) {
                    int i = keys[x].second, j = keys[y].second;
                    const unsigned char *a = &values[(size_t)i * PARAM_COUNT];
                    const unsigned char *c = &values[(size_t)j * PARAM_COUNT];
                    int differ = 0;
                    for (int p = 0; p < PARAM_COUNT && differ <= near; p++) differ += a[p] != c[p];
                    if (differ > near) continue;
                    int ri = find_root(parent, i), rj = find_root(parent, j);
                    if (ri != rj) parent[std::max(ri, rj)] = std::min(ri, rj);
                }
            s = e;
        }
    }
    // The groups: members in id order under their root, largest group first.
    std::vector<std::pair<int, int>> members;  // (root, member)
    for (int i = 0; i < n; i++) {
        int r = find_root(parent, i);
        if (r != i) members.push_back({r, i});
    }
    std::vector<int> size(n, 0);
    for (auto &m : members) size[m.first]++;
    std::vector<int> roots;
    for (int i = 0; i < n; i++)
        if (size[i] > 0) roots.push_back(i);
    std::stable_sort(roots.begin(), roots.end(), [&](int a, int b) { return size[a] > size[b]; });
    std::sort(members.begin(), members.end());
    std::vector<size_t> start(n, 0);
    for (size_t k = members.size(); k-- > 0;) start[members[k].first] = k;
    int count = 0;
    std::vector<int64_t> group_ids;
    for (int r : roots) {
        group_ids.clear();
        group_ids.push_back(ids[r]);
        unsigned char differ[PARAM_COUNT] = {};
        const unsigned char *first = &values[(size_t)r * PARAM_COUNT];
        for (size_t k = start[r]; k < members.size() && members[k].first == r; k++) {
            int m = members[k].second;
            group_ids.push_back(ids[m]);
            const unsigned char *v = &values[(size_t)m * PARAM_COUNT];
            for (int p = 0; p < PARAM_COUNT; p++) differ[p] |= v[p] != first[p];
        }
        count++;
        if (group && group(group_ids.data(), (int)group_ids.size(), differ, ctx)) break;
    }
    return count;
}

namespace {

// The voices nearest one, per range read at once.
struct SimilarScan {
    unsigned char target[PARAM_COUNT];
    int64_t id;
    int top;
    LibrarySimilar *near[SCAN_PARTS_MAX];  // top each, nearest first
    int count[SCAN_PARTS_MAX];
};

// Puts other at distance d among the `top` nearest of near[0..*count-1] (ties: the older
// first).
void keep_nearest(LibrarySimilar *near, int *count, int top, int64_t other, double d) {
    if (*count == top &&
        !(d < near[top - 1].distance || (d == near[top - 1].distance && other < near[top - 1].id)))
        return;
    int at = *count < top ? (*count)++ : top - 1;
    while (at > 0 &&
           (near[at - 1].distance > d || (near[at - 1].distance == d && near[at - 1].id > other))) {
        near[at] = near[at - 1];
        at--;
    }
    near[at] = {.id = other, .distance = d};
}

int similar_row(sqlite3_stmt *q, int part, void *ctx) {
    SimilarScan *s = (SimilarScan *)ctx;
    int64_t other = sqlite3_column_int64(q, 0);
    const unsigned char *fp = (const unsigned char *)sqlite3_column_blob(q, 1);
    if (other == s->id || sqlite3_column_int(q, 2) || !fp ||
        sqlite3_column_bytes(q, 1) != FINGERPRINT_SIZE)
        return 0;
    keep_nearest(s->near[part], &s->count[part], s->top, other, library_distance(s->target, fp));
    return 0;
}

}  // namespace

int library_similar(Library *lib, int64_t id, int top, LibrarySimilar *out) {
    if (top < 1) return 0;
    LibraryHit *hit = (LibraryHit *)malloc(sizeof *hit);
    if (!hit) return fail(lib, "%s", "out of memory");
    static SimilarScan s;
    int found = library_voice(lib, id, hit);
    for (int i = 0; i < PARAM_COUNT; i++) s.target[i] = (unsigned char)hit->values[i];
    free(hit);
    if (found != 0) return -1;
    s.id = id;
    s.top = top;
    std::vector<LibrarySimilar> room((size_t)top * SCAN_PARTS_MAX);
    for (int i = 0; i < SCAN_PARTS_MAX; i++) {
        s.near[i] = &room[(size_t)i * top];
        s.count[i] = 0;
    }
    if (scan_voices(lib, "SELECT id, fingerprint, hidden FROM voices WHERE id BETWEEN ?1 AND ?2",
                    similar_row, &s) != 0)
        return -1;
    int count = 0;
    for (int i = 0; i < SCAN_PARTS_MAX; i++)
        for (int k = 0; k < s.count[i]; k++)
            keep_nearest(out, &count, top, s.near[i][k].id, s.near[i][k].distance);
    return count;
}
