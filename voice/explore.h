// Exploring voices: variations of a voice (small random changes, how far chosen by an
// amount), children bred from two or more voices, and the steps of a morph from one voice
// to another. Values in, values out: nothing here draws, sends or reads a clock; the
// random source is seeded by the caller (from the clock, or a seed the user gave), so a
// seed gives the same voices every time.
//
// Every value made lies within 0 and its parameter's max (param_table), and a locked
// value is copied from the voice it is locked in, unchanged (even one above its max, as a
// voice received may hold). Switches and choices (the parameters whose max is 1: the
// waves, the LFO's shape, unison, the inverts, the on/off switches) are never put between
// two values: a variation flips them, a child takes one parent's, a morph changes them at
// the middle.
//
// Used by the editors' variations and morph screens, the library's screen and the command
// line's vary and morph; on the parameter table alone.
#pragma once

#include <cstdint>

#include "voice/voice.h"

// The random source: a 64-bit state, stepped by splitmix64. Seeded by explore_seed.
struct ExploreRandom {
    uint64_t state;
};

// Seeds *r with `seed`; the same seed gives the same numbers.
void explore_seed(ExploreRandom *r, uint64_t seed);
// The next number of *r, uniform over 0 to n - 1 (0 when n <= 1).
int explore_below(ExploreRandom *r, int n);

// The values locked: bit i set for parameter i.
typedef uint64_t ParamLocks;
// 1 when parameter i is locked in `locks`.
inline int param_locked(ParamLocks locks, int i) { return (int)((locks >> i) & 1u); }

// How far a variation goes, from a nudge to wild.
enum VaryAmount { VARY_NUDGE, VARY_LITTLE, VARY_SOME, VARY_LOT, VARY_WILD, VARY_AMOUNT_COUNT };
// The amount's words as the screens show them: "a nudge", "a little", "some", "a lot",
// "wild".
extern const char *const vary_amount_names[VARY_AMOUNT_COUNT];

// 1 when parameter i is a switch or a choice between two (its max is 1).
int explore_is_switch(int i);

// Makes out[0..35] a variation of from[0..35]: each unlocked value changes with a chance
// that grows with `amount` (a switch flips; another value moves up or down by up to a
// share of its range that grows with amount; wild draws it anew over its whole range),
// and at least one unlocked value differs from `from` when any is unlocked. Locked values
// are copied. An amount outside the enum is taken as VARY_SOME.
void explore_vary(const int16_t *from, int16_t *out, int amount, ParamLocks locks,
                  ExploreRandom *r);

// Makes out[0..35] a child of parents[0..count-1] (each 36 values, count >= 1): each
// unlocked value is one parent's (a switch always), or for the others half the time a
// value between the parents' lowest and highest. Locked values are copied from
// parents[0] (the parents of one screen share them).
void explore_breed(const int16_t *const *parents, int count, int16_t *out, ParamLocks locks,
                   ExploreRandom *r);

// Makes out[0..35] the voice at step `step` of `steps` (0 <= step <= steps, steps >= 1)
// on the line from a (step 0) to b (step steps): every unlocked value a's plus the share
// step / steps of the way to b's, rounded to the nearest; a switch is a's before the
// middle and b's from it on. Locked values are copied from a. A step outside 0..steps is
// held to it.
void explore_morph(const int16_t *a, const int16_t *b, int step, int steps, int16_t *out,
                   ParamLocks locks);

// Adds to *locks each parameter of `names`, a list split by commas ("cutoff,reso,unison";
// each named as param_named takes it). Returns 0, or -1
// with the word that names none or several in bad (size bytes, NUL-terminated).
int explore_parse_locks(const char *names, ParamLocks *locks, char *bad, int size);
