// Variations, children and morph steps of voices, on the parameter table alone. See
// voice/explore.h for what each promises; the amounts' shares and chances are the table
// below.
#include "voice/explore.h"

#include <cstdio>
#include <cstring>

const char *const vary_amount_names[VARY_AMOUNT_COUNT] = {
    "a nudge", "a little", "some", "a lot", "wild",
};
static_assert(sizeof vary_amount_names / sizeof vary_amount_names[0] == VARY_AMOUNT_COUNT);

namespace {

// What an amount does to each unlocked value, in thousandths: the chance that a value
// moves, the chance that a switch flips, and the largest move as a share of the value's
// range (at least one step). Wild draws every value anew over its range.
struct AmountRule {
    int move_chance;
    int flip_chance;
    int reach;  // thousandths of the range
    int anew;   // 1: drawn anew over the whole range
};
constexpr AmountRule amount_rules[VARY_AMOUNT_COUNT] = {
    {.move_chance = 150, .flip_chance = 20, .reach = 60, .anew = 0},
    {.move_chance = 250, .flip_chance = 50, .reach = 125, .anew = 0},
    {.move_chance = 400, .flip_chance = 100, .reach = 250, .anew = 0},
    {.move_chance = 600, .flip_chance = 200, .reach = 500, .anew = 0},
    {.move_chance = 1000, .flip_chance = 500, .reach = 1000, .anew = 1},
};
static_assert(sizeof amount_rules / sizeof amount_rules[0] == VARY_AMOUNT_COUNT);

int held(int v, int max) { return v < 0 ? 0 : v > max ? max : v; }

// 1 with a chance of `thousandths` / 1000.
int chance(ExploreRandom *r, int thousandths) { return explore_below(r, 1000) < thousandths; }

// Changes value i of out (within its range) in the way of `rule`; returns 1 when it
// changed.
int vary_one(int16_t *out, int i, const AmountRule &rule, ExploreRandom *r, int forced) {
    const int max = param_table[i].max;
    const int was = out[i];
    int v = held(was, max);
    if (explore_is_switch(i)) {
        if (forced || chance(r, rule.flip_chance)) v = 1 - v;
    } else if (forced || chance(r, rule.move_chance)) {
        if (rule.anew) {
            v = explore_below(r, max + 1);
        } else {
            int reach = max * rule.reach / 1000;
            if (reach < 1) reach = 1;
            int by = 1 + explore_below(r, reach);  // 1 to reach, up or down
            if (explore_below(r, 2)) by = -by;
            // At an end, the move goes the only way there is.
            if (v + by < 0 || v + by > max) by = -by;
            v = held(v + by, max);
        }
    }
    out[i] = (int16_t)v;
    return v != was;
}

}  // namespace

void explore_seed(ExploreRandom *r, uint64_t seed) { r->state = seed; }

int explore_below(ExploreRandom *r, int n) {
    // splitmix64: one add and three mixing steps a number.
    uint64_t z = (r->state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    if (n <= 1) return 0;
    return (int)(z % (uint64_t)n);
}

int explore_is_switch(int i) { return i >= 0 && i < PARAM_COUNT && param_table[i].max == 1; }

void explore_vary(const int16_t *from, int16_t *out, int amount, ParamLocks locks,
                  ExploreRandom *r) {
    if (amount < 0 || amount >= VARY_AMOUNT_COUNT) amount = VARY_SOME;
    const AmountRule &rule = amount_rules[amount];
    int16_t v[PARAM_COUNT];
    memcpy(v, from, sizeof v);
    int changed = 0, unlocked = 0;
    for (int i = 0; i < PARAM_COUNT; i++) {
        if (param_locked(locks, i)) continue;
        unlocked++;
        changed += vary_one(v, i, rule, r, 0);
    }
    // Nothing moved: one unlocked value, drawn at random, moves all the same.
    if (!changed && unlocked > 0) {
        int k = explore_below(r, unlocked);
        for (int i = 0; i < PARAM_COUNT; i++) {
            if (param_locked(locks, i)) continue;
            if (k-- == 0) {
                if (!vary_one(v, i, rule, r, 1)) vary_one(v, i, amount_rules[VARY_LITTLE], r, 1);
                break;
            }
        }
    }
    memcpy(out, v, sizeof v);
}

void explore_breed(const int16_t *const *parents, int count, int16_t *out, ParamLocks locks,
                   ExploreRandom *r) {
    if (count < 1) return;
    int16_t v[PARAM_COUNT];
    for (int i = 0; i < PARAM_COUNT; i++) {
        if (param_locked(locks, i)) {
            v[i] = parents[0][i];
            continue;
        }
        const int max = param_table[i].max;
        if (explore_is_switch(i) || explore_below(r, 2)) {
            v[i] = (int16_t)held(parents[explore_below(r, count)][i], max);
            continue;
        }
        int lo = held(parents[0][i], max), hi = lo;
        for (int k = 1; k < count; k++) {
            int p = held(parents[k][i], max);
            if (p < lo) lo = p;
            if (p > hi) hi = p;
        }
        v[i] = (int16_t)(lo + explore_below(r, hi - lo + 1));
    }
    memcpy(out, v, sizeof v);
}

void explore_morph(const int16_t *a, const int16_t *b, int step, int steps, int16_t *out,
                   ParamLocks locks) {
    if (steps < 1) steps = 1;
    step = held(step, steps);
    int16_t v[PARAM_COUNT];
    for (int i = 0; i < PARAM_COUNT; i++) {
        if (param_locked(locks, i)) {
            v[i] = a[i];
            continue;
        }
        const int max = param_table[i].max;
        const int from = held(a[i], max), to = held(b[i], max);
        if (explore_is_switch(i)) {
            v[i] = (int16_t)(2 * step < steps ? from : to);
            continue;
        }
        // Rounded to the nearest, halves away from a: (2 d s + steps) / (2 steps).
        int d = to - from;
        int num = 2 * d * step;
        int share = num >= 0 ? (num + steps) / (2 * steps) : -((-num + steps) / (2 * steps));
        v[i] = (int16_t)held(from + share, max);
    }
    memcpy(out, v, sizeof v);
}

namespace {

// A name folded for matching: lower case letters and digits only.
void fold(const char *name, char *out, size_t size) {
    size_t at = 0;
    for (const char *p = name; *p && at + 1 < size; p++) {
        char c = *p;
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out[at++] = c;
    }
    out[at] = 0;
}

}  // namespace

int explore_parse_locks(const char *names, ParamLocks *locks, char *bad, int size) {
    ParamLocks add = 0;
    const char *p = names;
    for (;;) {
        const char *end = strchr(p, ',');
        size_t n = end ? (size_t)(end - p) : strlen(p);
        char word[64];
        if (n >= sizeof word) n = sizeof word - 1;
        memcpy(word, p, n);
        word[n] = 0;
        char folded[64];
        fold(word, folded, sizeof folded);
        if (folded[0]) {
            int i = param_named(word);
            if (i < 0) {
                snprintf(bad, (size_t)size, "%s", word);
                return -1;
            }
            add |= (ParamLocks)1 << i;
        }
        if (!end) break;
        p = end + 1;
    }
    *locks |= add;
    return 0;
}
