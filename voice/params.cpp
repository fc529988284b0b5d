// The voice parameter table and the current voice's values.
//
// The table fixes, for the whole program, the order of the 36 parameters (oscillator,
// LFO, mixer, filter, amplifier, then volume and unison), their names, ranges, MIDI
// controller numbers (index + 2) and the places of their values on the front-panel
// edit window. `shift` is 7 minus the number of bits of `max`, so that a value shifted
// by it fills the top of a 7-bit controller value; that bit count is also the width of
// the parameter's field in the synthesizer's data (see packing.cpp).
#include "voice/voice.h"

// clang-format off
const ParamDef param_table[PARAM_COUNT] = {
    //  name                    shift max  number col row width
    {"Osc Coarse Frequency",    1,  48,   2,   3,  3, 2},
    {"Osc Fine Frequency",      2,  31,   3,   7,  3, 2},
    {"Osc Glide Rate",          3,  15,   4,  11,  3, 2},
    {"Osc LFO on/off",          6,   1,   5,  16,  3, 1},
    {"Osc Envelope Amount",     3,  15,   6,  19,  3, 2},
    {"Osc Env Invert",          6,   1,   7,   3, 17, 1},
    {"Osc Env Attack",          3,  15,   8,   7, 17, 2},
    {"Osc Env Decay",           3,  15,   9,  12, 17, 2},
    {"Osc Env Sustain",         3,  15,  10,  17, 17, 2},
    {"Osc Env Release",         3,  15,  11,  22, 17, 2},
    {"Osc Sawtooth on/off",     6,   1,  12,  24,  3, 1},
    {"Osc Triangle on/off",     6,   1,  13,  27,  3, 1},
    {"Osc Pulse on/off",        6,   1,  14,  31,  3, 1},
    {"Osc Pulse Width",         1,  63,  15,  34,  3, 2},
    {"Osc Pulse LFO Mod",       6,   1,  16,  38,  3, 1},
    {"LFO Frequency",           3,  15,  17,   3, 11, 2},
    {"LFO Prog Amount",         2,  31,  18,  12, 11, 2},
    {"LFO Tri/Square Sel",      6,   1,  19,   8, 11, 1},
    {"Osc/Noise Mixer",         2,  31,  20,  43,  3, 2},
    {"Filt Cutoff Freq",        0, 127,  21,  49,  3, 3},
    {"Filt Resonance",          1,  63,  22,  54,  3, 2},
    {"Filt Env Amount",         3,  15,  23,  62,  3, 2},
    {"Filt Env Invert",         6,   1,  24,  29, 17, 1},
    {"Filt Env Attack",         3,  15,  25,  33, 17, 2},
    {"Filt Env Decay",          3,  15,  26,  38, 17, 2},
    {"Filt Env Sustain",        3,  15,  27,  43, 17, 2},
    {"Filt Env Release",        3,  15,  28,  48, 17, 2},
    {"Filt LFO Mod on/off",     6,   1,  29,  59,  3, 1},
    {"Filt Keyboard Amt",       5,   2,  30,  70,  3, 1},
    {"Filt-Osc Tri Mod Amt",    1,  63,  31,  66,  3, 2},
    {"Amp Env Attack",          3,  15,  32,  55, 17, 2},
    {"Amp Env Decay",           3,  15,  33,  60, 17, 2},
    {"Amp Env Sustain",         3,  15,  34,  65, 17, 2},
    {"Amp Env Release",         3,  15,  35,  70, 17, 2},
    {"Voice Volume",            3,  15,  36,  67, 11, 2},
    {"Unison",                  6,   1,  37,  24, 11, 1},
};
// clang-format on
static_assert(sizeof param_table / sizeof param_table[0] == PARAM_COUNT);

// The current voice: one value per row of param_table, all zero at start. Unpacking a
// voice or the editors' reset and random commands overwrite all of them.
int16_t param_values[PARAM_COUNT];
