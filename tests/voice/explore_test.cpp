// Variations, children and morph steps: every value they make lies in its parameter's
// range and no locked value moves, over many seeds; a seed repeats its voices; a morph
// runs from a to b, its switches turning at the middle.
#include <gtest/gtest.h>

#include <cstring>

#include "voice/explore.h"

namespace {

// A voice as the synthesizer may hold it: each value anywhere in its field (so above its
// max now and then, as a received voice can be).
void any_voice(ExploreRandom *r, int16_t *v) {
    for (int i = 0; i < PARAM_COUNT; i++)
        v[i] = (int16_t)explore_below(r, 1 << param_table[i].bits);
}

ParamLocks any_locks(ExploreRandom *r) {
    ParamLocks locks = 0;
    int n = explore_below(r, 4) == 0 ? 0 : explore_below(r, PARAM_COUNT + 1);
    for (int k = 0; k < n; k++) locks |= (ParamLocks)1 << explore_below(r, PARAM_COUNT);
    return locks;
}

// Every unlocked value within 0..max; every locked one as in `base`. Returns "" or what
// was wrong.
std::string fault(const int16_t *made, const int16_t *base, ParamLocks locks) {
    for (int i = 0; i < PARAM_COUNT; i++) {
        if (param_locked(locks, i)) {
            if (made[i] != base[i])
                return std::string("locked ") + param_table[i].name + " moved from " +
                       std::to_string(base[i]) + " to " + std::to_string(made[i]);
        } else if (made[i] < 0 || made[i] > param_table[i].max) {
            return std::string(param_table[i].name) + " out of range: " + std::to_string(made[i]);
        }
    }
    return "";
}

TEST(Explore, EverythingMadeStaysInRangeAndLockedValuesStay) {
    for (uint64_t seed = 1; seed <= 3000; seed++) {
        ExploreRandom setup, r;
        explore_seed(&setup, seed * 7919);
        explore_seed(&r, seed);
        int16_t from[PARAM_COUNT], made[PARAM_COUNT];
        any_voice(&setup, from);
        ParamLocks locks = any_locks(&setup);
        int amount = (int)(seed % VARY_AMOUNT_COUNT);

        explore_vary(from, made, amount, locks, &r);
        ASSERT_EQ(fault(made, from, locks), "") << "vary, seed " << seed << " amount " << amount;
        if (locks != ((ParamLocks)1 << PARAM_COUNT) - 1) {
            ASSERT_NE(memcmp(made, from, sizeof made), 0) << "vary changed nothing, seed " << seed;
        }

        // Children of variations that share the locked values.
        int16_t parents[8][PARAM_COUNT];
        const int16_t *p[8];
        int count = 2 + explore_below(&setup, 7);
        for (int k = 0; k < count; k++) {
            explore_vary(from, parents[k], amount, locks, &r);
            p[k] = parents[k];
        }
        explore_breed(p, count, made, locks, &r);
        ASSERT_EQ(fault(made, from, locks), "") << "breed, seed " << seed;
        for (int i = 0; i < PARAM_COUNT; i++) {
            int lo = p[0][i], hi = p[0][i];
            for (int k = 1; k < count; k++) {
                lo = std::min<int>(lo, p[k][i]);
                hi = std::max<int>(hi, p[k][i]);
            }
            ASSERT_TRUE(lo <= made[i] && made[i] <= hi)
                << "child's " << param_table[i].name << " outside its parents, seed " << seed;
        }

        // Every step of a morph between two voices of the synthesizer's.
        int16_t to[PARAM_COUNT];
        any_voice(&setup, to);
        int steps = 1 + explore_below(&setup, 40);
        for (int s = 0; s <= steps; s++) {
            explore_morph(from, to, s, steps, made, locks);
            ASSERT_EQ(fault(made, from, locks), "")
                << "morph, seed " << seed << " step " << s << " of " << steps;
        }
    }
}

TEST(Explore, ASeedGivesTheSameVoicesAgain) {
    int16_t from[PARAM_COUNT] = {}, first[8][PARAM_COUNT], again[PARAM_COUNT];
    ExploreRandom r;
    explore_seed(&r, 42);
    for (auto &v : first) explore_vary(from, v, VARY_SOME, 0, &r);
    explore_seed(&r, 42);
    for (auto &v : first) {
        explore_vary(from, again, VARY_SOME, 0, &r);
        EXPECT_EQ(memcmp(v, again, sizeof again), 0);
    }
    explore_seed(&r, 43);
    explore_vary(from, again, VARY_SOME, 0, &r);
    EXPECT_NE(memcmp(first[0], again, sizeof again), 0);
}

// A nudge moves few values a little; wild moves most of them.
TEST(Explore, TheAmountSetsHowFarAVariationGoes) {
    int16_t from[PARAM_COUNT], made[PARAM_COUNT];
    for (int i = 0; i < PARAM_COUNT; i++) from[i] = (int16_t)(param_table[i].max / 2);
    double moved[VARY_AMOUNT_COUNT] = {};
    for (int a = 0; a < VARY_AMOUNT_COUNT; a++) {
        ExploreRandom r;
        explore_seed(&r, 5);
        for (int n = 0; n < 400; n++) {
            explore_vary(from, made, a, 0, &r);
            for (int i = 0; i < PARAM_COUNT; i++) {
                int d = made[i] - from[i];
                moved[a] += (double)(d < 0 ? -d : d) / param_table[i].max;
            }
        }
    }
    for (int a = 1; a < VARY_AMOUNT_COUNT; a++)
        EXPECT_LT(moved[a - 1], moved[a])
            << vary_amount_names[a - 1] << " vs " << vary_amount_names[a];
}

TEST(Explore, AMorphRunsFromAToBItsSwitchesTurningAtTheMiddle) {
    int16_t a[PARAM_COUNT], b[PARAM_COUNT], made[PARAM_COUNT];
    for (int i = 0; i < PARAM_COUNT; i++) {
        a[i] = 0;
        b[i] = param_table[i].max;
    }
    const int steps = 10;
    explore_morph(a, b, 0, steps, made, 0);
    EXPECT_EQ(memcmp(made, a, sizeof made), 0);
    explore_morph(a, b, steps, steps, made, 0);
    EXPECT_EQ(memcmp(made, b, sizeof made), 0);
    const int cutoff = 19, unison = 35;
    struct {
        int step, cutoff, unison;
    } cases[] = {{1, 13, 0}, {4, 51, 0}, {5, 64, 1}, {9, 114, 1}};
    for (auto c : cases) {
        explore_morph(a, b, c.step, steps, made, 0);
        EXPECT_EQ(made[cutoff], c.cutoff) << "step " << c.step;
        EXPECT_EQ(made[unison], c.unison) << "step " << c.step;
    }
    // Backwards too, each value on the same line.
    explore_morph(b, a, 9, steps, made, 0);
    EXPECT_EQ(made[cutoff], 13);
    EXPECT_EQ(made[unison], 0);
}

TEST(Explore, LocksAreNamedAsTheCommandLineNamesParameters) {
    struct {
        const char *names;
        int ok;
        ParamLocks locks;
    } cases[] = {
        {"cutoff", 1, 1ull << 19},
        {"Filt Cutoff Freq,unison", 1, (1ull << 19) | (1ull << 35)},
        {"reso, volume", 1, (1ull << 20) | (1ull << 34)},
        {"attack", 0, 0},  // four envelopes have one
        {"wobble", 0, 0},
        {"foo", 0, 0},  // inside "Osc LFO on/off", but at the start of none of its words
        {"", 1, 0},
    };
    for (auto c : cases) {
        ParamLocks locks = 0;
        char bad[64] = "";
        EXPECT_EQ(explore_parse_locks(c.names, &locks, bad, sizeof bad) == 0, c.ok) << c.names;
        if (c.ok) {
            EXPECT_EQ(locks, c.locks) << c.names;
        } else {
            EXPECT_NE(bad[0], 0) << c.names;
        }
    }
}

}  // namespace
