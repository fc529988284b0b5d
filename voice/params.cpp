// The voice parameter table and the current voice's values.
//
// The table fixes, for the whole program, the order of the 36 parameters (oscillator,
// LFO, mixer, filter, amplifier, then volume and unison), the section of the instrument
// each belongs to, their names, ranges, MIDI controller numbers (index + 2) and shifts,
// and their fields in the synthesizer's data. Everything else that needs one of these
// facts takes it from here: the packing lays the fields out by `bits` and `first_bit`,
// the editors send values by the table, the printout groups them by section and the
// command line names them by it. Where a value stands on a screen is the editors' own.
//
// The stream is a voice's 32 nibbles taken in order as 128 bits (stream bit s is bit
// s % 4 of nibble s / 4); the fields lie in it back to back, in an order of the
// synthesizer's own, and tile bits 0 to 125. A parameter's field is as wide as its `max`
// needs, and `shift` is 7 minus that width, so that a value shifted by it fills the top
// of a 7-bit controller value. The checks below the table hold all of this at compile
// time.
#include <cstring>

#include "voice/voice.h"

// clang-format off
constexpr ParamDef param_table[PARAM_COUNT] = {
    // name                  section            shift max number bits first_bit
    {"Osc Coarse Frequency", SECTION_OSCILLATOR, 1,  48,   2, 6,   0},
    {"Osc Fine Frequency",   SECTION_OSCILLATOR, 2,  31,   3, 5,   6},
    {"Osc Glide Rate",       SECTION_OSCILLATOR, 3,  15,   4, 4,  11},
    {"Osc LFO on/off",       SECTION_OSCILLATOR, 6,   1,   5, 1, 121},
    {"Osc Envelope Amount",  SECTION_OSCILLATOR, 3,  15,   6, 4,  15},
    {"Osc Env Invert",       SECTION_OSCILLATOR, 6,   1,   7, 1, 117},
    {"Osc Env Attack",       SECTION_OSCILLATOR, 3,  15,   8, 4,  19},
    {"Osc Env Decay",        SECTION_OSCILLATOR, 3,  15,   9, 4,  23},
    {"Osc Env Sustain",      SECTION_OSCILLATOR, 3,  15,  10, 4,  27},
    {"Osc Env Release",      SECTION_OSCILLATOR, 3,  15,  11, 4,  31},
    {"Osc Sawtooth on/off",  SECTION_OSCILLATOR, 6,   1,  12, 1, 114},
    {"Osc Triangle on/off",  SECTION_OSCILLATOR, 6,   1,  13, 1, 115},
    {"Osc Pulse on/off",     SECTION_OSCILLATOR, 6,   1,  14, 1, 116},
    {"Osc Pulse Width",      SECTION_OSCILLATOR, 1,  63,  15, 6,  35},
    {"Osc Pulse LFO Mod",    SECTION_OSCILLATOR, 6,   1,  16, 1, 122},
    {"LFO Frequency",        SECTION_LFO,        3,  15,  17, 4,  41},
    {"LFO Prog Amount",      SECTION_LFO,        2,  31,  18, 5,  45},
    {"LFO Tri/Square Sel",   SECTION_LFO,        6,   1,  19, 1, 120},
    {"Osc/Noise Mixer",      SECTION_FILTER,     2,  31,  20, 5,  50},
    {"Filt Cutoff Freq",     SECTION_FILTER,     0, 127,  21, 7,  55},
    {"Filt Resonance",       SECTION_FILTER,     1,  63,  22, 6,  62},
    {"Filt Env Amount",      SECTION_FILTER,     3,  15,  23, 4,  68},
    {"Filt Env Invert",      SECTION_FILTER,     6,   1,  24, 1, 118},
    {"Filt Env Attack",      SECTION_FILTER,     3,  15,  25, 4,  72},
    {"Filt Env Decay",       SECTION_FILTER,     3,  15,  26, 4,  76},
    {"Filt Env Sustain",     SECTION_FILTER,     3,  15,  27, 4,  80},
    {"Filt Env Release",     SECTION_FILTER,     3,  15,  28, 4,  84},
    {"Filt LFO Mod on/off",  SECTION_FILTER,     6,   1,  29, 1, 123},
    {"Filt Keyboard Amt",    SECTION_FILTER,     5,   2,  30, 2, 124},
    {"Filt-Osc Tri Mod Amt", SECTION_FILTER,     1,  63,  31, 6,  88},
    {"Amp Env Attack",       SECTION_AMPLIFIER,  3,  15,  32, 4,  98},
    {"Amp Env Decay",        SECTION_AMPLIFIER,  3,  15,  33, 4, 102},
    {"Amp Env Sustain",      SECTION_AMPLIFIER,  3,  15,  34, 4, 106},
    {"Amp Env Release",      SECTION_AMPLIFIER,  3,  15,  35, 4, 110},
    {"Voice Volume",         SECTION_AMPLIFIER,  3,  15,  36, 4,  94},
    {"Unison",               SECTION_VOICES,     6,   1,  37, 1, 119},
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

// Every row agrees with itself: its controller number, its shift and its field follow
// from its index and its maximum. The rows run section by section, each section in one
// run and every section held.
constexpr bool rows_agree() {
    for (int i = 0; i < PARAM_COUNT; i++) {
        const ParamDef &p = param_table[i];
        if (p.number != i + 2 || p.max < 1 || p.bits != bits_of(p.max)) return false;
        if (p.shift != 7 - p.bits || (p.max << p.shift) > 127) return false;
        if (p.name[0] == 0) return false;
        int before = i ? param_table[i - 1].section : SECTION_OSCILLATOR;
        if (p.section != before && p.section != before + 1) return false;
    }
    return param_table[0].section == SECTION_OSCILLATOR &&
           param_table[PARAM_COUNT - 1].section == SECTION_COUNT - 1;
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

namespace {

// The parameter's name folded for matching: lower case letters and digits only; starts
// (nullptr, or as many bytes as out) marks 1 where a word of the name begins.
void folded(const char *name, char *out, size_t size, unsigned char *starts) {
    size_t at = 0;
    int after_blank = 1;
    for (const char *p = name; *p && at + 1 < size; p++) {
        char c = *p;
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            if (starts) starts[at] = (unsigned char)after_blank;
            out[at++] = c;
            after_blank = 0;
        } else {
            after_blank = 1;
        }
    }
    out[at] = 0;
}

// 1 when want stands in have from the start of one of its words ("cutoff" and "reso" in
// "Filt Cutoff Freq" and "Filt Resonance", not "foo" in "Osc LFO on/off").
int at_word_start(const char *have, const unsigned char *starts, const char *want) {
    size_t n = strlen(want);
    for (size_t i = 0; have[i]; i++)
        if (starts[i] && strncmp(have + i, want, n) == 0) return 1;
    return 0;
}

}  // namespace

int param_named(const char *name) {
    char want[64], have[64];
    unsigned char starts[64];
    folded(name, want, sizeof want, nullptr);
    if (!want[0]) return -1;
    int found = -1, count = 0;
    for (int i = 0; i < PARAM_COUNT; i++) {
        folded(param_table[i].name, have, sizeof have, starts);
        if (strcmp(have, want) == 0) return i;
        if (at_word_start(have, starts, want)) {
            found = i;
            count++;
        }
    }
    return count == 1 ? found : count ? -2 : -1;
}
