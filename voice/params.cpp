// The voice parameter table and the current voice's values.
//
// The table fixes, for the whole program, the order of the 36 parameters (oscillator,
// LFO, mixer, filter, amplifier, then volume and unison), their names, ranges, MIDI
// controller numbers (index + 2) and shifts, their fields in the synthesizer's data and
// the places of their values on the front-panel edit window. Everything else that needs
// one of these facts takes it from here: the packing lays the fields out by `bits` and
// `first_bit`, the editors place, draw and send values by the table, the printout and
// the command line name them by it.
//
// The stream is a voice's 32 nibbles taken in order as 128 bits (stream bit s is bit
// s % 4 of nibble s / 4); the fields lie in it back to back, in an order of the
// synthesizer's own, and tile bits 0 to 125. A parameter's field is as wide as its `max`
// needs, and `shift` is 7 minus that width, so that a value shifted by it fills the top
// of a 7-bit controller value. The checks below the table hold all of this at compile
// time.
#include "voice/voice.h"

// clang-format off
constexpr ParamDef param_table[PARAM_COUNT] = {
    //  name                    shift max  number col row width bits first_bit
    {"Osc Coarse Frequency",    1,  48,   2,   3,  3, 2, 6,   0},
    {"Osc Fine Frequency",      2,  31,   3,   7,  3, 2, 5,   6},
    {"Osc Glide Rate",          3,  15,   4,  11,  3, 2, 4,  11},
    {"Osc LFO on/off",          6,   1,   5,  16,  3, 1, 1, 121},
    {"Osc Envelope Amount",     3,  15,   6,  19,  3, 2, 4,  15},
    {"Osc Env Invert",          6,   1,   7,   3, 17, 1, 1, 117},
    {"Osc Env Attack",          3,  15,   8,   7, 17, 2, 4,  19},
    {"Osc Env Decay",           3,  15,   9,  12, 17, 2, 4,  23},
    {"Osc Env Sustain",         3,  15,  10,  17, 17, 2, 4,  27},
    {"Osc Env Release",         3,  15,  11,  22, 17, 2, 4,  31},
    {"Osc Sawtooth on/off",     6,   1,  12,  24,  3, 1, 1, 114},
    {"Osc Triangle on/off",     6,   1,  13,  27,  3, 1, 1, 115},
    {"Osc Pulse on/off",        6,   1,  14,  31,  3, 1, 1, 116},
    {"Osc Pulse Width",         1,  63,  15,  34,  3, 2, 6,  35},
    {"Osc Pulse LFO Mod",       6,   1,  16,  38,  3, 1, 1, 122},
    {"LFO Frequency",           3,  15,  17,   3, 11, 2, 4,  41},
    {"LFO Prog Amount",         2,  31,  18,  12, 11, 2, 5,  45},
    {"LFO Tri/Square Sel",      6,   1,  19,   8, 11, 1, 1, 120},
    {"Osc/Noise Mixer",         2,  31,  20,  43,  3, 2, 5,  50},
    {"Filt Cutoff Freq",        0, 127,  21,  49,  3, 3, 7,  55},
    {"Filt Resonance",          1,  63,  22,  54,  3, 2, 6,  62},
    {"Filt Env Amount",         3,  15,  23,  62,  3, 2, 4,  68},
    {"Filt Env Invert",         6,   1,  24,  29, 17, 1, 1, 118},
    {"Filt Env Attack",         3,  15,  25,  33, 17, 2, 4,  72},
    {"Filt Env Decay",          3,  15,  26,  38, 17, 2, 4,  76},
    {"Filt Env Sustain",        3,  15,  27,  43, 17, 2, 4,  80},
    {"Filt Env Release",        3,  15,  28,  48, 17, 2, 4,  84},
    {"Filt LFO Mod on/off",     6,   1,  29,  59,  3, 1, 1, 123},
    {"Filt Keyboard Amt",       5,   2,  30,  70,  3, 1, 2, 124},
    {"Filt-Osc Tri Mod Amt",    1,  63,  31,  66,  3, 2, 6,  88},
    {"Amp Env Attack",          3,  15,  32,  55, 17, 2, 4,  98},
    {"Amp Env Decay",           3,  15,  33,  60, 17, 2, 4, 102},
    {"Amp Env Sustain",         3,  15,  34,  65, 17, 2, 4, 106},
    {"Amp Env Release",         3,  15,  35,  70, 17, 2, 4, 110},
    {"Voice Volume",            3,  15,  36,  67, 11, 2, 4,  94},
    {"Unison",                  6,   1,  37,  24, 11, 1, 1, 119},
};
// clang-format on
static_assert(sizeof param_table / sizeof param_table[0] == PARAM_COUNT);

namespace {

// The number of bits that hold v (0 for 0).
constexpr int bits_of(int v) {
    int n = 0;
    for (; v > 0; v >>= 1) n++;
    return n;
}

// Every row agrees with itself: its controller number, its shift, its width on screen
// and its field follow from its index and its maximum.
constexpr bool rows_agree() {
    for (int i = 0; i < PARAM_COUNT; i++) {
        const ParamDef &p = param_table[i];
        if (p.number != i + 2 || p.max < 1 || p.bits != bits_of(p.max)) return false;
        if (p.shift != 7 - p.bits || (p.max << p.shift) > 127) return false;
        if (p.width != (p.max <= 9 ? 1 : p.max <= 99 ? 2 : 3)) return false;
        if (p.name[0] == 0) return false;
    }
    return true;
}
static_assert(rows_agree());

// The fields cover each of stream bits 0..125 exactly once and nothing beyond.
constexpr bool fields_tile_the_stream() {
    int owners[PARAM_STREAM_BITS] = {};
    for (const ParamDef &p : param_table) {
        if (p.first_bit < 0 || p.first_bit + p.bits > PARAM_STREAM_BITS) return false;
        for (int j = 0; j < p.bits; j++) owners[p.first_bit + j]++;
    }
    for (int n : owners)
        if (n != 1) return false;
    return true;
}
static_assert(fields_tile_the_stream());

}  // namespace

// The current voice: one value per row of param_table, all zero at start. Unpacking a
// voice or the editors' reset and random commands overwrite all of them.
int16_t param_values[PARAM_COUNT];
