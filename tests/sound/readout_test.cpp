// The readout of a value in its units comes from the curve table the engine plays by:
// what it says is what sounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sound/curves/curves.h"
#include "sound/engine.h"

namespace {

// Checks the text shown for a parameter value in three ways: against the pitch the engine really
// renders, against the curve value the engine reports, and against fixed strings. The first check
// turns the shown note and cents into a key number and compares it with one measured from rendered
// samples. The second parses the number and unit back and allows only the error that the shown
// digits can cause. The helpers keep no state between calls, so the tests can run in any order.
std::string readout(int index, int v) {
    char text[READOUT_SIZE];
    curve_readout(index, v, text, (int)sizeof text);
    return text;
}

// The MIDI key a note name stands for ("C4" is 60), or -1.
int key_of(const std::string &name) {
    // Inverts note_name by trying each key, so the spelling of sharps and octaves is defined in
    // one place only.
    for (int k = 0; k < 128; k++) {
        char n[8];
        note_name(k, n, (int)sizeof n);
        if (name == n) return k;
    }
    return -1;
}

// The pitch, in MIDI key numbers, that key 60 plays on a plain triangle with the given
// tuning, from the times its wave rises through 0 over half a second.
double played_pitch(int coarse, int fine) {
    // Parameters not set here stay 0, and no Note Off is sent, so the note is still held while it
    // is measured.
    int values[SIXTRAK_PARAMS] = {};
    values[P_COARSE] = coarse;
    values[P_FINE] = fine;
    values[P_TRI] = 1;
    values[P_CUTOFF] = 127;
    values[P_AMP_S] = 15;
    values[P_VOLUME] = 15;
    Engine e;
    engine_init(&e, ENGINE_RATE);
    engine_set_voice(&e, values);
    engine_event(&e, SIXTRAK_SOUND_NOTE_ON, 60, 100);
    std::vector<float> s(ENGINE_RATE);
    engine_render(&e, s.data(), (int)s.size());
    double first = -1, last = -1;
    int rises = 0;
    // The first half second is skipped so that the start of the note does not disturb the
    // measurement.
    for (size_t i = ENGINE_RATE / 2; i + 1 < s.size(); i++) {
        if (s[i] < 0 && s[i + 1] >= 0) {
            // Linear interpolation places the crossing between two samples: -0.25 followed by 0.75
            // gives i + 0.25. Whole sample positions would be coarser.
            double t = (double)i + s[i] / (s[i] - s[i + 1]);
            if (first < 0) first = t;
            last = t;
            rises++;
        }
    }
    // One crossing spans no period, and last - first would be 0 in the division below.
    if (rises < 2) return -1;
    // N crossings enclose N - 1 periods.
    double hz = (rises - 1) * (double)ENGINE_RATE / (last - first);
    // Key 69 is 440 Hz and an octave is 12 keys, so 220 Hz gives 57.
    return 69 + 12 * log2(hz / 440.0);
}

TEST(Readout, TheNoteAndCentsShownAreThePitchThatSounds) {
    for (int coarse : {0, 11, 24, 37, 48}) {
        for (int fine : {0, 5, 16, 31}) {
            std::string note = readout(P_COARSE, coarse), cents = readout(P_FINE, fine);
            SCOPED_TRACE("coarse " + std::to_string(coarse) + " \"" + note + "\", fine " +
                         std::to_string(fine) + " \"" + cents + "\"");
            ASSERT_GE(key_of(note), 0);
            ASSERT_EQ(cents.back(), '\x9B');
            // atof stops at the unit byte, so "C4" with 50 cents gives 60.5.
            double said = key_of(note) + atof(cents.c_str()) / 100.0;
            EXPECT_NEAR(played_pitch(coarse, fine), said, 0.015);  // 1.5 cents
        }
    }
}

// A readout's number and unit, back in the curve's unit (semitones, seconds, Hz), and
// how far off its rounding may leave it.
struct Reading {
    double value, tolerance;
};

Reading read_back(int index, const std::string &text) {
    const int unit = engine_unit_kind(index);
    // Coarse tuning reads as a note name, counted from key 60: "C2" is key 36, so -24. A name is
    // exact and gets no tolerance.
    if (unit == UNIT_SEMITONES && index == P_COARSE) return {key_of(text) - 60.0, 0.0};
    static const struct {
        const char *word;
        double value;
    } words[] = {{"off", 0}, {"on", 1}, {"tri", 0}, {"square", 1}, {"half", 0.5}, {"full", 1}};
    // Words must be matched before strtod, which finds no number in them.
    for (const auto &w : words)
        if (text == w.word) return {w.value, 0.0};
    char *end = nullptr;
    double number = strtod(text.c_str(), &end);
    const char *dot = strchr(text.c_str(), '.');
    int decimals = dot ? (int)(end - dot) - 1 : 0;
    // Half of the last digit shown: "20.5kHz" has one decimal, so 0.05 kHz, returned as 50 Hz. The
    // 1e-9 absorbs floating-point error.
    double half_digit = 0.5 * pow(10.0, -decimals) + 1e-9;
    std::string suffix = end;
    if (suffix == "\x9B") return {number / 100.0, half_digit / 100.0};
    if (suffix == "ms") return {number / 1000.0, half_digit / 1000.0};
    if (suffix == "s" || suffix == "Hz") return {number, half_digit};
    if (suffix == "kHz") return {number * 1000.0, half_digit * 1000.0};
    ADD_FAILURE() << "unknown readout \"" << text << "\"";
    // NAN compares as near to nothing, so the caller's check fails too.
    return {NAN, 0.0};
}

TEST(Readout, EveryValueShownReadsBackAsItsCurve) {
    for (int i = 0; i < CURVE_PARAMS; i++) {
        for (int v = 0; v <= engine_max(i); v++) {
            std::string text = readout(i, v);
            // Parameters without a unit give an empty text and have nothing to read back.
            if (text.empty()) continue;
            SCOPED_TRACE(std::string(engine_curve_name(i)) + " " + std::to_string(v) + " \"" +
                         text + "\"");
            EXPECT_LE(text.size(), 7u);
            Reading r = read_back(i, text);
            double unit = engine_unit(i, v);
            // The relative term leaves room for arithmetic error where the tolerance is 0.
            EXPECT_NEAR(r.value, unit, r.tolerance + fabs(unit) * 1e-6);
        }
    }
}

TEST(Readout, SaysEachKindInItsOwnWordsAndNothingForLevels) {
    struct Case {
        int index, value;
        const char *text;
    } cases[] = {
        {P_COARSE, 0, "C2"},        {P_COARSE, 24, "C4"},
        {P_COARSE, 25, "C#4"},      {P_COARSE, 48, "C6"},
        {P_GLIDE, 0, "off"},        {P_AMP_A, 0, "2.0ms"},
        {P_AMP_R, 15, "10.0s"},     {P_CUTOFF, 0, "20.0Hz"},
        {P_CUTOFF, 127, "20.5kHz"}, {P_LFO_FREQ, 0, "0.10Hz"},
        {P_LFO_FREQ, 15, "25.0Hz"}, {P_KBD, 0, "off"},
        {P_KBD, 1, "half"},         {P_KBD, 2, "full"},
        {P_SAW, 1, "on"},           {P_UNISON, 0, "off"},
        {P_LFO_SQUARE, 0, "tri"},   {P_LFO_SQUARE, 1, "square"},
        {P_AMP_S, 15, ""},          {P_PW, 32, ""},
        {P_VOLUME, 15, ""},         {-1, 0, ""},
        {CURVE_PARAMS, 0, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(readout(c.index, c.value), c.text) << "parameter " << c.index << " " << c.value;

    // Filled beforehand, so the test shows that a text that does not fit leaves an empty string,
    // not the old content or a cut-off number.
    char small[4] = "xyz";
    EXPECT_EQ(curve_readout(P_CUTOFF, 0, small, (int)sizeof small), 0) << "no room";
    EXPECT_STREQ(small, "");
    char n[8];
    EXPECT_EQ(note_name(0, n, (int)sizeof n), 3);
    EXPECT_STREQ(n, "C-1");
    EXPECT_EQ(note_name(127, n, (int)sizeof n), 2);
    EXPECT_STREQ(n, "G9");
    // Keys end at 127; the first one past it is refused with -1, where valid keys return the
    // length of the name.
    EXPECT_EQ(note_name(128, n, (int)sizeof n), -1);
}

}  // namespace
