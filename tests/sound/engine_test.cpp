// The voice engine, heard offline: pitch, filter, envelopes, levels, voice assignment,
// and the instrument feeding it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "sound/engine.h"
#include "sound/render.h"

namespace {

const int RATE = ENGINE_RATE;

// A plain voice: one sawtooth, the filter wide open, the amplifier at once at full level.
struct Voice {
    int v[SIXTRAK_PARAMS] = {};
    Voice() {
        v[P_COARSE] = 24;
        v[P_FINE] = 16;
        v[P_SAW] = 1;
        v[P_PW] = 32;
        v[P_CUTOFF] = 127;
        v[P_AMP_S] = 15;
        v[P_VOLUME] = 15;
    }
    Voice &set(int index, int value) {
        v[index] = value;
        return *this;
    }
};

// The engine, set to a voice, ready to play.
struct Player {
    Engine e;
    explicit Player(const Voice &voice) {
        engine_init(&e, RATE);
        engine_set_voice(&e, voice.v);
    }
    void on(int key, int velocity = 100) { engine_event(&e, SIXTRAK_SOUND_NOTE_ON, key, velocity); }
    void off(int key) { engine_event(&e, SIXTRAK_SOUND_NOTE_OFF, key, 0); }
    std::vector<float> play(double seconds) {
        std::vector<float> out((size_t)(seconds * RATE));
        engine_render(&e, out.data(), (int)out.size());
        return out;
    }
};

// The magnitude of the signal's component at `hz`, over samples [from, from + n), with a
// Hann window.
double magnitude_at(const std::vector<float> &s, size_t from, size_t n, double hz) {
    double re = 0, im = 0, w = 2 * M_PI * hz / RATE;
    for (size_t i = 0; i < n; i++) {
        double win = 0.5 - 0.5 * cos(2 * M_PI * (double)i / (double)n);
        re += s[from + i] * win * cos(w * (double)i);
        im -= s[from + i] * win * sin(w * (double)i);
    }
    return sqrt(re * re + im * im) / (double)n;
}

// The frequency in lo..hi (searched in steps of `step`, then refined) where the
// component is strongest.
double peak_hz(const std::vector<float> &s, size_t from, size_t n, double lo, double hi,
               double step) {
    double best = lo, best_m = -1;
    for (double f = lo; f <= hi; f += step) {
        double m = magnitude_at(s, from, n, f);
        if (m > best_m) {
            best_m = m;
            best = f;
        }
    }
    for (double f = best - step; f <= best + step; f += step / 20) {
        double m = magnitude_at(s, from, n, f);
        if (m > best_m) {
            best_m = m;
            best = f;
        }
    }
    return best;
}

// The spectral centroid over 40 Hz..12 kHz, from a 4096-point spectrum.
double centroid(const std::vector<float> &s, size_t from) {
    const size_t n = 4096;
    double sum = 0, weighted = 0;
    for (size_t k = 4; k < n / 4; k++) {
        double hz = (double)k * RATE / n, m = magnitude_at(s, from, n, hz);
        sum += m;
        weighted += m * hz;
    }
    return weighted / sum;
}

double peak_abs(const std::vector<float> &s, size_t from, size_t n) {
    double p = 0;
    for (size_t i = from; i < from + n && i < s.size(); i++) p = std::max(p, (double)fabsf(s[i]));
    return p;
}

double rms(const std::vector<float> &s, size_t from, size_t n) {
    double sum = 0;
    for (size_t i = from; i < from + n; i++) sum += (double)s[i] * s[i];
    return sqrt(sum / (double)n);
}

TEST(Engine, PitchFollowsKeyCoarseAndFine) {
    struct Case {
        int key, coarse, fine;
        double hz;
    };
    const Case cases[] = {
        {69, 24, 16, 440.0},                       // concert A with both tunings centred
        {57, 24, 16, 220.0},                       // an octave down by key
        {69, 36, 16, 880.0},                       // an octave up by coarse
        {69, 24, 0, 440.0 * pow(2.0, -1.0 / 12)},  // fine at its bottom: a semitone down
    };
    for (const Case &c : cases) {
        Player p(Voice().set(P_COARSE, c.coarse).set(P_FINE, c.fine));
        p.on(c.key);
        std::vector<float> s = p.play(0.6);
        double hz = peak_hz(s, RATE / 10, RATE / 2, c.hz * 0.8, c.hz * 1.2, 2.0);
        EXPECT_NEAR(hz, c.hz, c.hz * 0.01)
            << "key " << c.key << " coarse " << c.coarse << " fine " << c.fine;
    }
}

TEST(Engine, LowerCutoffLowersTheSpectralCentroid) {
    double last = 1e9;
    for (int cutoff : {127, 100, 80, 60}) {
        Player p(Voice().set(P_CUTOFF, cutoff).set(P_KBD, 0));
        p.on(48);
        std::vector<float> s = p.play(0.3);
        double c = centroid(s, RATE / 10);
        EXPECT_LT(c, last * 0.9) << "cutoff " << cutoff;
        last = c;
    }
}

TEST(Engine, ResonanceNearItsTopPeaksAtTheCutoff) {
    // A low sawtooth has harmonics everywhere; with the resonance up, the strongest of
    // them lies at the cutoff.
    for (int cutoff : {60, 75, 90}) {
        double fc = engine_unit(P_CUTOFF, cutoff);
        Player p(Voice().set(P_CUTOFF, cutoff).set(P_RES, 60).set(P_KBD, 0));
        p.on(36);
        std::vector<float> s = p.play(0.5);
        double hz = peak_hz(s, RATE / 10, 8192, 100.0, 10000.0, 20.0);
        EXPECT_NEAR(hz, fc, fc * 0.15) << "cutoff " << cutoff;

        Player flat(Voice().set(P_CUTOFF, cutoff).set(P_RES, 0).set(P_KBD, 0));
        flat.on(36);
        std::vector<float> f = flat.play(0.5);
        EXPECT_GT(magnitude_at(s, RATE / 10, 8192, hz), 4 * magnitude_at(f, RATE / 10, 8192, hz))
            << "no resonant peak at cutoff " << cutoff;
    }
}

TEST(Engine, AttackReachesFullLevelInItsTabledTime) {
    for (int attack : {6, 8, 11}) {
        double t = engine_unit(P_AMP_A, attack);
        Player p(Voice().set(P_AMP_A, attack));
        p.on(81);  // 880 Hz: a window of two periods measures the level
        std::vector<float> s = p.play(t * 1.5 + 0.1);
        const size_t win = 109;
        double full = peak_abs(s, s.size() - 10 * win, 10 * win);
        size_t at = 0;
        while (at + win < s.size() && peak_abs(s, at, win) < 0.98 * full) at += win / 4;
        double reached = (double)(at + win) / RATE;
        EXPECT_NEAR(reached, t, t * 0.1) << "attack " << attack << " tabled " << t << " s";
    }
}

TEST(Engine, ReleaseFallsSixtyDecibelsInItsTimeAndEndsInSilence) {
    for (int release : {6, 9, 12}) {
        double t = engine_unit(P_AMP_R, release);
        Player p(Voice().set(P_AMP_R, release));
        p.on(69);
        std::vector<float> held = p.play(0.2);
        double level = rms(held, held.size() - 4800, 4800);
        p.off(69);
        std::vector<float> s = p.play(t * 1.6);
        // Half the release time in: about 30 dB down.
        size_t half = (size_t)(t / 2 * RATE);
        double db = 20 * log10(rms(s, half - 120, 240) / level);
        EXPECT_NEAR(db, -30.0, 4.0) << "release " << release;
        EXPECT_EQ(engine_voices_sounding(&p.e), 0) << "release " << release;
        for (size_t i = (size_t)(t * 1.4 * RATE); i < s.size(); i++)
            ASSERT_EQ(s[i], 0.0f) << "release " << release << " sample " << i;
    }
}

TEST(Engine, NoSampleClipsAtFullVolume) {
    struct Case {
        const char *what;
        int unison, res, cutoff;
    };
    const Case cases[] = {
        {"unison, open filter", 1, 0, 127},
        {"unison, resonance at the top", 1, 63, 90},
        {"six notes, every waveform and noise", 0, 40, 127},
    };
    for (const Case &c : cases) {
        Voice v = Voice().set(P_UNISON, c.unison).set(P_RES, c.res).set(P_CUTOFF, c.cutoff);
        v.set(P_TRI, 1).set(P_PULSE, 1).set(P_MIXER, 10);
        Player p(v);
        for (int key : {36, 43, 48, 55, 60, 67}) p.on(key, 127);
        std::vector<float> s = p.play(1.0);
        double peak = peak_abs(s, 0, s.size());
        EXPECT_LT(peak, 32767.0 / 32768.0) << c.what;
        EXPECT_GT(peak, 0.1) << c.what << ": hardly heard";
    }
}

TEST(Engine, SilentWithNoNoteHeld) {
    Player p(Voice().set(P_MIXER, 31).set(P_RES, 63));
    engine_event(&p.e, SIXTRAK_SOUND_PARAM, P_CUTOFF, 64);
    engine_event(&p.e, SIXTRAK_SOUND_MOD_WHEEL, 127, 0);
    std::vector<float> s = p.play(0.5);
    EXPECT_EQ(peak_abs(s, 0, s.size()), 0.0);
    EXPECT_EQ(engine_voices_sounding(&p.e), 0);
}

TEST(Engine, ParameterChangesGlideInsteadOfJumping) {
    Player p{Voice()};
    p.on(69);
    std::vector<float> before = p.play(0.2);
    double level = rms(before, before.size() - 960, 960);
    engine_event(&p.e, SIXTRAK_SOUND_PARAM, P_VOLUME, 0);
    std::vector<float> after = p.play(0.1);
    EXPECT_GT(rms(after, 0, 48), 0.6 * level) << "the first millisecond already silent";
    EXPECT_LT(rms(after, RATE / 20, 480), 0.001 * level) << "not silent 50 ms later";
}

TEST(Engine, GlideCoversNinetyNinePercentOfTheWayInItsTabledTime) {
    for (int glide : {3, 8, 12}) {
        double t = engine_unit(2, glide);
        Player p(Voice().set(2, glide).set(P_UNISON, 1));
        p.on(60);
        p.play(t * 3);  // settled on 60
        p.on(72);
        auto way = [&] { return (p.e.voice[0].pitch - p.e.voice[0].detune - 60.0) / 12.0; };
        p.play(t * 0.5);
        EXPECT_GT(way(), 0.8) << "glide " << glide << " at half its time";
        EXPECT_LT(way(), 0.98) << "glide " << glide << " at half its time";
        p.play(t * 0.5);
        EXPECT_NEAR(way(), 0.99, 0.005) << "glide " << glide << " at its time, " << t << " s";
    }
}

// Which keys the six voices hold.
std::vector<int> held_keys(const Engine &e) {
    std::vector<int> keys;
    for (const EngineVoice &v : e.voice)
        if (v.gate) keys.push_back(v.key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

TEST(Engine, SixVoicesTheOldestNoteStolenFirst) {
    Player p(Voice().set(P_AMP_R, 8));
    for (int key = 60; key < 66; key++) p.on(key);
    p.on(70);  // a seventh: the oldest, 60, makes way
    EXPECT_EQ(held_keys(p.e), (std::vector<int>{61, 62, 63, 64, 65, 70}));
    p.off(63);
    p.on(71);  // a released voice is taken before a held one
    EXPECT_EQ(held_keys(p.e), (std::vector<int>{61, 62, 64, 65, 70, 71}));
    p.on(61);  // a key already sounding keeps its voice
    EXPECT_EQ(held_keys(p.e), (std::vector<int>{61, 62, 64, 65, 70, 71}));
}

TEST(Engine, UnisonPlaysTheLatestKeyOnAllSixVoices) {
    Player p(Voice().set(P_UNISON, 1));
    p.on(60);
    p.on(64);
    EXPECT_EQ(held_keys(p.e), std::vector<int>(6, 64));
    p.off(64);  // back to the key still held
    EXPECT_EQ(held_keys(p.e), std::vector<int>(6, 60));
    p.off(60);
    EXPECT_TRUE(held_keys(p.e).empty());
    std::vector<float> s = p.play(0.5);
    EXPECT_EQ(engine_voices_sounding(&p.e), 0);
}

// What a listener heard, one event a row.
struct Heard {
    std::vector<std::vector<int>> events;
    static void listen(void *user, int kind, int a, int b) {
        static_cast<Heard *>(user)->events.push_back({kind, a, b});
    }
};

TEST(Engine, TheInstrumentTellsWhatItPlays) {
    static Sixtrak s;
    sixtrak_open_volatile(&s);
    unsigned char reply[64];
    auto feed = [&](std::vector<unsigned char> bytes) {
        for (unsigned char b : bytes) sixtrak_receive(&s, b, reply, sizeof reply);
    };
    feed({0x90, 60, 100});  // nobody listens: ignored as ever
    EXPECT_EQ(sixtrak_log_last(&s)->outcome, SIXTRAK_IGNORED);

    Heard heard;
    sixtrak_listen(&s, Heard::listen, &heard);
    ASSERT_EQ(heard.events.size(), (size_t)SIXTRAK_PARAMS) << "the edit buffer first";
    heard.events.clear();

    struct Case {
        const char *what;
        std::vector<unsigned char> bytes;
        std::vector<std::vector<int>> heard;
    };
    const std::vector<Case> cases = {
        {"note on", {0x90, 60, 100}, {{SIXTRAK_SOUND_NOTE_ON, 60, 100}}},
        {"note on, velocity 0", {0x90, 60, 0}, {{SIXTRAK_SOUND_NOTE_OFF, 60, 0}}},
        {"note off", {0x80, 61, 64}, {{SIXTRAK_SOUND_NOTE_OFF, 61, 0}}},
        {"pitch bend", {0xE0, 0x01, 0x40}, {{SIXTRAK_SOUND_BEND, 8193, 0}}},
        {"mod wheel", {0xB0, 1, 90}, {{SIXTRAK_SOUND_MOD_WHEEL, 90, 0}}},
        {"all notes off", {0xB0, 123, 0}, {{SIXTRAK_SOUND_ALL_OFF, 0, 0}}},
        {"another channel", {0x91, 60, 100}, {}},
        {"controller before enabling", {0xB0, 21, 0x40}, {}},
        {"enabled, cutoff",
         {0xF0, 0x01, 0x7E, 0xF7, 0xB0, 21, 0x40},
         {{SIXTRAK_SOUND_PARAM, 19, 64}}},
    };
    for (const Case &c : cases) {
        heard.events.clear();
        feed(c.bytes);
        EXPECT_EQ(heard.events, c.heard) << c.what;
    }
    heard.events.clear();
    feed({0xC0, 5});  // a program change tells the whole edit buffer
    ASSERT_EQ(heard.events.size(), (size_t)SIXTRAK_PARAMS);
    int values[SIXTRAK_PARAMS];
    sixtrak_unpack(s.memory[5], values);
    for (int i = 0; i < SIXTRAK_PARAMS; i++)
        EXPECT_EQ(heard.events[i], (std::vector<int>{SIXTRAK_SOUND_PARAM, i, values[i]}));
}

TEST(Engine, CurvesRunFromTheirBottomToTheirTop) {
    struct Case {
        int index, value;
        double unit;
    };
    const Case cases[] = {
        {P_AMP_A, 0, 0.002},
        {P_AMP_A, 15, 10.0},
        {P_CUTOFF, 0, 20.0},
        {P_CUTOFF, 127, 20480.0},
        {P_VOLUME, 0, 0.0},
        {P_VOLUME, 15, 1.0},
        {P_VOLUME, 14, pow(10.0, -2.0 / 20)},
        {P_COARSE, 63, 24.0},  // beyond its largest value: held there
        {ENGINE_BEND, 8192, 0.0},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(engine_unit(c.index, c.value), c.unit, fabs(c.unit) * 1e-4 + 1e-6)
            << engine_curve_name(c.index) << " " << c.value;
    for (int i = 0; i < ENGINE_CURVE_COUNT; i++)
        EXPECT_GE(engine_max(i), 1) << engine_curve_name(i);
}

}  // namespace
