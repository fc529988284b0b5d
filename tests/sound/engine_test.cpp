// The voice engine, heard offline: pitch, filter, envelopes, levels, voice assignment,
// and the instrument feeding it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "sound/engine.h"
#include "sound/loudness.h"
#include "sound/render.h"

namespace {

const int RATE = ENGINE_RATE;

// A plain voice: one sawtooth, the filter wide open, the amplifier at once at full level.
struct Voice {
    int v[SIXTRAK_PARAMS] = {};
    Voice() {
        v[P_COARSE] = 24;
        v[P_FINE] = 0;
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
    explicit Player(const Voice &voice) { set(voice.v); }
    explicit Player(const int *values) { set(values); }
    void set(const int *values) {
        engine_init(&e, RATE);
        engine_set_voice(&e, values);
    }
    // Every voice exactly alike, for exact measurements: the analogue spread off.
    Player &exact() {
        engine_set_spread(&e, 0);
        return *this;
    }
    void on(int key, int velocity = 100) { engine_event(&e, SIXTRAK_SOUND_NOTE_ON, key, velocity); }
    void off(int key) { engine_event(&e, SIXTRAK_SOUND_NOTE_OFF, key, 0); }
    void param(int index, int value) { engine_event(&e, SIXTRAK_SOUND_PARAM, index, value); }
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

// The mean of samples [from, from + n) weighted by a Hann window: the DC, without the
// part of a period the window's ends cut.
double mean(const std::vector<float> &s, size_t from, size_t n) {
    double sum = 0, weights = 0;
    for (size_t i = 0; i < n; i++) {
        double w = 0.5 - 0.5 * cos(2 * M_PI * (double)i / (double)n);
        sum += s[from + i] * w;
        weights += w;
    }
    return sum / weights;
}

// The energy of samples [from, from + n) (n a power of two) between lo and hi Hz, from
// their spectrum in steps of RATE / n (Hann window, scaled as magnitude_at), bins within
// `skip` steps of a multiple of `f0` (when f0 > 0) left out.
double band_energy(const std::vector<float> &s, size_t from, size_t n, double lo, double hi,
                   double f0 = 0, int skip = 0) {
    std::vector<std::complex<double>> x(n);
    for (size_t i = 0; i < n; i++)
        x[i] = s[from + i] * (0.5 - 0.5 * cos(2 * M_PI * (double)i / (double)n));
    for (size_t i = 1, j = 0; i < n; i++) {  // radix-2 FFT, in place
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        std::complex<double> w = std::polar(1.0, -2 * M_PI / (double)len);
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (size_t k = 0; k < len / 2; k++, wk *= w) {
                std::complex<double> a = x[i + k], b = x[i + k + len / 2] * wk;
                x[i + k] = a + b;
                x[i + k + len / 2] = a - b;
            }
        }
    }
    double step = (double)RATE / (double)n, sum = 0;
    for (size_t k = (size_t)ceil(lo / step); k < n / 2 && (double)k * step <= hi; k++) {
        double hz = (double)k * step, h = f0 > 0 ? std::round(hz / f0) : 0;
        if (f0 > 0 && h >= 1 && fabs(hz - h * f0) <= skip * step) continue;
        sum += std::norm(x[k]) / ((double)n * (double)n);
    }
    return sum;
}

double db(double ratio) { return 10 * log10(ratio); }

TEST(Engine, PitchFollowsKeyCoarseAndFine) {
    struct Case {
        int key, coarse, fine;
        double hz;
    };
    const Case cases[] = {
        {69, 24, 0, 440.0},                              // concert A: coarse centred, fine 0
        {57, 24, 0, 220.0},                              // an octave down by key
        {69, 36, 0, 880.0},                              // an octave up by coarse
        {69, 24, 16, 440.0 * pow(2.0, 0.5 / 12)},        // fine 16: half a semitone up
        {69, 24, 31, 440.0 * pow(2.0, 31.0 / 32 / 12)},  // fine at its top: nearly a semitone
    };
    for (const Case &c : cases) {
        Player p(Voice().set(P_COARSE, c.coarse).set(P_FINE, c.fine));
        p.exact().on(c.key);
        std::vector<float> s = p.play(0.6);
        double hz = peak_hz(s, RATE / 10, RATE / 2, c.hz * 0.8, c.hz * 1.2, 2.0);
        EXPECT_NEAR(hz, c.hz, c.hz * 0.01)
            << "key " << c.key << " coarse " << c.coarse << " fine " << c.fine;
    }
}

// Cents between two frequencies.
double cents(double hz, double ref) { return 1200 * log2(hz / ref); }

TEST(Engine, FactoryProgramsPlayInTune) {
    // Key 69 of every factory program is 440 Hz, moved by whole octaves of its coarse
    // value; what moves the pitch about it by design (the LFO, the pitch envelope,
    // unison's detuning, the filter's LFO) is set aside, and so are noise and the
    // amplifier's decay, so that one steady pitch is measured.
    unsigned char factory[SIXTRAK_PROGRAMS][SIXTRAK_NIBBLES];
    sixtrak_factory_programs(factory);
    for (int n = 0; n < SIXTRAK_PROGRAMS; n++) {
        int values[SIXTRAK_PARAMS];
        sixtrak_unpack(factory[n], values);
        values[P_OSC_LFO] = 0;
        values[P_OSC_ENV_AMT] = 0;
        values[P_UNISON] = 0;
        values[P_FILT_LFO] = 0;
        values[P_MIXER] = 0;
        values[P_AMP_S] = 15;
        double expected = 440.0 * pow(2.0, (values[P_COARSE] - 24) / 12.0);
        Player p(values);
        p.exact().on(69);
        std::vector<float> s = p.play(2.0);  // its envelopes settled: a moving filter's
                                             // phase moves the pitch a little
        double hz = peak_hz(s, RATE * 3 / 2, 14400, expected * 0.97, expected * 1.03, 1.0);
        EXPECT_NEAR(cents(hz, expected), 0.0, 1.0) << "program " << n << ": " << hz << " Hz";
    }
}

TEST(Engine, PitchBendSpansAMajorThirdEitherWay) {
    struct Case {
        int bend;
        double semitones;
    };
    const Case cases[] = {{0, -4.0}, {8192, 0.0}, {16383, 4.0 * 8191 / 8192}, {12288, 2.0}};
    for (const Case &c : cases) {
        Player p{Voice()};
        p.exact();
        engine_event(&p.e, SIXTRAK_SOUND_BEND, c.bend, 0);
        p.on(69);
        std::vector<float> s = p.play(0.5);
        double expected = 440.0 * pow(2.0, c.semitones / 12);
        double hz = peak_hz(s, RATE / 5, 12000, expected * 0.9, expected * 1.1, 4.0);
        EXPECT_NEAR(cents(hz, expected), 0.0, 2.0) << "bend " << c.bend << ": " << hz << " Hz";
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
        p.exact().on(36);
        std::vector<float> s = p.play(0.5);
        double hz = peak_hz(s, RATE / 10, 8192, 100.0, 10000.0, 20.0);
        EXPECT_NEAR(hz, fc, fc * 0.15) << "cutoff " << cutoff;

        Player flat(Voice().set(P_CUTOFF, cutoff).set(P_RES, 0).set(P_KBD, 0));
        flat.exact().on(36);
        std::vector<float> f = flat.play(0.5);
        EXPECT_GT(magnitude_at(s, RATE / 10, 8192, hz), 4 * magnitude_at(f, RATE / 10, 8192, hz))
            << "no resonant peak at cutoff " << cutoff;
    }
}

TEST(Engine, FullResonanceSingsAloneASineAtTheCutoff) {
    // Every source off: the filter at full resonance oscillates by itself.
    for (int cutoff : {60, 75, 90}) {
        double fc = engine_unit(P_CUTOFF, cutoff);
        Player p(Voice().set(P_SAW, 0).set(P_CUTOFF, cutoff).set(P_RES, 63));
        p.on(60);
        std::vector<float> s = p.play(1.0);
        const size_t from = RATE / 2, n = 16384;
        double hz = peak_hz(s, from, n, 100.0, 10000.0, 10.0);
        EXPECT_NEAR(hz, fc, fc * 0.05) << "cutoff " << cutoff;
        double level = rms(s, from, n);
        EXPECT_GT(level, 0.001) << "cutoff " << cutoff << ": hardly heard";
        // A sine: its one component carries nearly all of the signal.
        double amplitude = 4 * magnitude_at(s, from, n, hz);
        EXPECT_GT(amplitude / sqrt(2.0), 0.9 * level) << "cutoff " << cutoff << ": not a sine";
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

TEST(Engine, SixVoicesAtFullVolumeNeverPassTheLimitersCeiling) {
    // The loudest patches, six voices in unison with their phases lined up (where their
    // detuning brings them now and then), or six notes, are held below -1 dBFS by the
    // output's limiter, and nothing clips.
    const double knee = ENGINE_CEILING * (1 + 1e-6);
    struct Case {
        const char *what;
        int unison, saw, tri, pulse, pw, res, cutoff, mixer, key;
    };
    const Case cases[] = {
        {"unison, open filter", 1, 1, 1, 1, 32, 0, 127, 10, 36},
        {"unison, resonance at the top", 1, 1, 1, 1, 32, 63, 90, 10, 36},
        {"unison, triangle and a wide pulse, low", 1, 0, 1, 1, 60, 0, 127, 0, 24},
        {"unison, triangle and a wide pulse, high", 1, 0, 1, 1, 60, 0, 127, 0, 96},
        {"unison, every waveform, the widest pulse", 1, 1, 1, 1, 63, 0, 127, 0, 24},
        {"unison, a narrow pulse", 1, 0, 0, 1, 4, 0, 127, 0, 24},
        {"six notes, every waveform and noise", 0, 1, 1, 1, 32, 40, 127, 10, 0},
    };
    for (const Case &c : cases) {
        Voice v = Voice().set(P_UNISON, c.unison).set(P_RES, c.res).set(P_CUTOFF, c.cutoff);
        v.set(P_SAW, c.saw).set(P_TRI, c.tri).set(P_PULSE, c.pulse).set(P_PW, c.pw);
        v.set(P_MIXER, c.mixer);
        Player p(v);
        for (EngineVoice &voice : p.e.voice) voice.phase = 0;
        if (c.unison)
            p.on(c.key, 127);
        else
            for (int key : {36, 43, 48, 55, 60, 67}) p.on(key, 127);
        std::vector<float> s = p.play(1.0);
        double peak = peak_abs(s, 0, s.size());
        EXPECT_LT(peak, 32767.0 / 32768.0) << c.what;
        EXPECT_LT(peak, knee) << c.what;
        EXPECT_GT(peak, 0.1) << c.what << ": hardly heard";
    }
}

TEST(Engine, NoPatchLeavesADcOffset) {
    // The output is AC-coupled: a waveform whose average is far from 0 leaves none once
    // the note has settled.
    struct Case {
        const char *what;
        Voice voice;
    };
    const Case cases[] = {
        {"a narrow pulse", Voice().set(P_SAW, 0).set(P_PULSE, 1).set(P_PW, 4)},
        {"a narrow pulse in unison",
         Voice().set(P_SAW, 0).set(P_PULSE, 1).set(P_PW, 4).set(P_UNISON, 1)},
        {"a wide pulse and the triangle",
         Voice().set(P_SAW, 0).set(P_TRI, 1).set(P_PULSE, 1).set(P_PW, 60)},
        {"the width swept by a square LFO", Voice()
                                                .set(P_PULSE, 1)
                                                .set(P_PW, 8)
                                                .set(P_PULSE_LFO, 1)
                                                .set(P_LFO_SQUARE, 1)
                                                .set(P_LFO_AMT, 31)
                                                .set(P_LFO_FREQ, 15)},
        {"noise through resonance",
         Voice().set(P_PULSE, 1).set(P_PW, 6).set(P_MIXER, 16).set(P_RES, 50).set(P_CUTOFF, 70)},
    };
    for (const Case &c : cases) {
        Player p(c.voice);
        p.on(40, 127);
        std::vector<float> s = p.play(1.5);
        EXPECT_LT(fabs(mean(s, RATE / 2, RATE)), 0.001) << c.what;
        EXPECT_GT(rms(s, RATE / 2, RATE), 0.003) << c.what << ": hardly heard";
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

TEST(Engine, VolumeGlidesSampleBySampleWithoutZipperNoise) {
    // A low sawtooth through a low cutoff has next to nothing above 2 kHz; a volume that
    // changes in steps adds its steps there in the 20 ms after the change. (The gains
    // before the filter glide the same way; the filter hides their steps.)
    struct Case {
        int from, to;
    };
    const Case cases[] = {{15, 4}, {4, 15}, {15, 0}};
    for (const Case &c : cases) {
        Player p(Voice().set(P_CUTOFF, 37).set(P_VOLUME, c.from));
        p.on(36);
        p.play(0.3);
        p.param(P_VOLUME, c.to);
        std::vector<float> s = p.play(1024.0 / RATE);
        double all = band_energy(s, 0, s.size(), 0, RATE / 2);
        double high = band_energy(s, 0, s.size(), 2000, RATE / 2);
        EXPECT_LT(db(high / all), -60.0) << "volume " << c.from << " -> " << c.to;
    }
}

// Whether any of n floats is a denormal number.
bool any_denormal(const float *f, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (std::fpclassify(f[i]) == FP_SUBNORMAL) return true;
    return false;
}

TEST(Engine, ValuesGlidingToZeroEndAsZeroNotAsDenormals) {
    // Denormals slow every operation on them; values that glide to nothing, and the
    // filter ringing out, are flushed to zero instead.
    Player p(Voice().set(P_MIXER, 10).set(P_LFO_AMT, 20).set(P_RES, 30).set(P_TRI_MOD, 10));
    engine_event(&p.e, SIXTRAK_SOUND_MOD_WHEEL, 127, 0);
    engine_event(&p.e, SIXTRAK_SOUND_BEND, 16383, 0);
    p.on(60);
    p.play(0.3);
    for (int index : {P_VOLUME, P_MIXER, P_LFO_AMT, P_RES, P_TRI_MOD, P_SAW}) p.param(index, 0);
    engine_event(&p.e, SIXTRAK_SOUND_MOD_WHEEL, 0, 0);
    engine_event(&p.e, SIXTRAK_SOUND_BEND, 8192, 0);
    std::vector<float> s = p.play(3.0);
    const Engine &e = p.e;
    EXPECT_FALSE(any_denormal(e.smooth, SIXTRAK_PARAMS));
    EXPECT_FALSE(any_denormal(e.gain, GAIN_COUNT));
    EXPECT_FALSE(any_denormal(&e.ramp[0][0], sizeof e.ramp / sizeof e.ramp[0][0]));
    const float scalars[] = {e.bend, e.wheel, e.dc, e.lfo_value};
    EXPECT_FALSE(any_denormal(scalars, sizeof scalars / sizeof scalars[0]));
    for (const EngineVoice &v : e.voice) {
        EXPECT_FALSE(any_denormal(v.filter, 4));
        const float more[] = {v.pitch, v.phase,        v.inc,          v.cut,
                              v.pw,    v.env[0].level, v.env[1].level, v.env[2].level};
        EXPECT_FALSE(any_denormal(more, sizeof more / sizeof more[0]));
    }
    EXPECT_FALSE(any_denormal(s.data(), s.size()));
}

TEST(Engine, GlideCoversNinetyNinePercentOfTheWayInItsTabledTime) {
    for (int glide : {3, 8, 12}) {
        double t = engine_unit(2, glide);
        Player p(Voice().set(2, glide).set(P_UNISON, 1));
        p.on(72);
        p.play(t * 3);  // settled on 72
        p.on(60);       // the lowest key held: played
        auto way = [&] { return (72.0 - (p.e.voice[0].pitch - p.e.voice[0].detune)) / 12.0; };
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

TEST(Engine, UnisonPlaysTheLowestHeldKeyOnAllSixVoices) {
    Player p(Voice().set(P_UNISON, 1));
    p.on(60);
    p.on(64);  // above the key held: it waits
    EXPECT_EQ(held_keys(p.e), std::vector<int>(6, 60));
    p.on(55);  // below it: played
    EXPECT_EQ(held_keys(p.e), std::vector<int>(6, 55));
    p.off(55);  // back to the lowest key still held
    EXPECT_EQ(held_keys(p.e), std::vector<int>(6, 60));
    p.off(60);
    EXPECT_EQ(held_keys(p.e), std::vector<int>(6, 64));
    p.off(64);
    EXPECT_TRUE(held_keys(p.e).empty());
    std::vector<float> s = p.play(0.5);
    EXPECT_EQ(engine_voices_sounding(&p.e), 0);
}

TEST(Engine, VelocityChangesTheLevelOnlyWithTouch) {
    // The instrument's keyboard has no touch: every note at full level. Touch, a preview
    // choice, scales it by the velocity curve.
    for (int touch : {0, 1}) {
        double level[2];
        for (int i = 0; i < 2; i++) {
            Player p{Voice()};
            engine_set_touch(&p.e, touch);
            p.on(69, i == 0 ? 1 : 127);
            std::vector<float> s = p.play(0.3);
            level[i] = rms(s, RATE / 10, RATE / 10);
        }
        double expected = touch ? engine_unit(ENGINE_VELOCITY, 1) : 1.0;
        EXPECT_NEAR(level[0] / level[1], expected, 0.01) << "touch " << touch;
    }
}

TEST(Engine, EveryWaveformsAliasesStayFortyDecibelsDownAtTheTopKey) {
    // Key 120 (8372 Hz): its harmonics below half the sample rate are the fundamental and
    // the second; whatever else is heard in 20 Hz..20 kHz has folded back.
    const double f0 = 440.0 * pow(2.0, (120 - 69) / 12.0);
    struct Case {
        const char *what;
        int index, pw;
    };
    const Case cases[] = {{"sawtooth", P_SAW, 32}, {"triangle", P_TRI, 32}, {"pulse", P_PULSE, 32}};
    for (const Case &c : cases) {
        Player p(Voice().set(P_SAW, 0).set(c.index, 1).set(P_PW, c.pw));
        p.exact().on(120);
        std::vector<float> s = p.play(1.0);
        const size_t from = RATE / 2, n = 16384;
        double fundamental = band_energy(s, from, n, f0 - 30, f0 + 30);
        double aliases = band_energy(s, from, n, 20, 20000, f0, 8);
        EXPECT_LT(db(aliases / fundamental), -40.0) << c.what;
    }
}

TEST(Engine, PulsesOfEveryWidthAliasFortyDecibelsDownUpToTheTopKey) {
    // A narrow pulse's fundamental is weak against its many harmonics, so what folds back
    // of them is what band-limiting must keep down: 20 Hz..20 kHz, against the
    // fundamental, on keys up to 120 (8372 Hz).
    struct Case {
        const char *what;
        int pw;
    };
    const Case cases[] = {
        {"6 %", 4}, {"12.5 %", 8}, {"25 %", 16}, {"37.5 %", 24}, {"50 %", 32}, {"94 %", 60},
    };
    for (const Case &c : cases)
        for (int key : {60, 72, 84, 96, 108, 114, 120}) {
            const double f0 = 440.0 * pow(2.0, (key - 69) / 12.0);
            Player p(Voice().set(P_SAW, 0).set(P_PULSE, 1).set(P_PW, c.pw));
            p.exact().on(key);
            std::vector<float> s = p.play(1.0);
            const size_t from = RATE / 2, n = 16384;
            double fundamental = band_energy(s, from, n, f0 - 30, f0 + 30);
            double aliases = band_energy(s, from, n, 20, 20000, f0, 8);
            EXPECT_LT(db(aliases / fundamental), -40.0) << c.what << " key " << key;
        }
}

TEST(Engine, FactoryNotesSitNearMinusTwentyLufsAndAChordPeaksWellBelowFullScale) {
    // The gain staging: a factory program's note at key 60 (held 2 s, then released) has
    // a median loudness near -20 LUFS over the set, heard on both outputs; six notes of a
    // chord on program 0 peak between -12 and -6 dBFS. None of it, unison (six voices on
    // one note) aside, reaches the limiter.
    unsigned char factory[SIXTRAK_PROGRAMS][SIXTRAK_NIBBLES];
    sixtrak_factory_programs(factory);
    std::vector<double> lufs;
    for (int n = 0; n < SIXTRAK_PROGRAMS; n++) {
        int values[SIXTRAK_PARAMS];
        sixtrak_unpack(factory[n], values);
        Player p(values);
        p.on(60, 127);
        std::vector<float> s = p.play(2.0);
        p.off(60);
        std::vector<float> tail = p.play(2.0);
        s.insert(s.end(), tail.begin(), tail.end());
        lufs.push_back(loudness_lufs(s.data(), (long)s.size(), RATE, 2));
        if (!values[P_UNISON]) {
            EXPECT_EQ(p.e.limit.limited, 0) << "program " << n << " limited";
        }
    }
    std::sort(lufs.begin(), lufs.end());
    EXPECT_NEAR(lufs[lufs.size() / 2], -20.0, 3.0) << "the factory set's median loudness";

    int values[SIXTRAK_PARAMS];
    sixtrak_unpack(factory[0], values);
    Player chord(values);
    for (int key : {48, 52, 55, 60, 64, 67}) chord.on(key, 127);
    std::vector<float> s = chord.play(2.0);
    double peak = peak_dbfs(s.data(), (long)s.size());
    EXPECT_GE(peak, -12.0) << "a chord on program 0";
    EXPECT_LE(peak, -6.0) << "a chord on program 0";
    EXPECT_EQ(chord.e.limit.limited, 0) << "a chord on program 0 limited";
}

TEST(Engine, TheMasterVolumeScalesTheOutputAndTheLimiterKeepsTheWavesShape) {
    // A steady sine (the filter singing by itself) at master volumes: below the ceiling
    // the level follows the volume exactly; far above it the limiter holds the peak at
    // the ceiling by a gain that stays put, so the wave is the same wave, not squared off.
    Voice voice = Voice().set(P_SAW, 0).set(P_RES, 63).set(P_CUTOFF, 70).set(P_KBD, 0);
    auto render = [&](float db) {
        Player p(voice);
        engine_set_volume(&p.e, db);
        p.on(60);
        return p.play(1.5);
    };
    const size_t from = RATE, n = RATE / 2;
    std::vector<float> ref = render(-20.0f), quieter = render(-26.0f), loud = render(12.0f);
    EXPECT_NEAR(rms(quieter, from, n) / rms(ref, from, n), pow(10.0, -6.0 / 20), 0.005);
    EXPECT_LE(peak_abs(loud, 0, loud.size()), ENGINE_CEILING);
    EXPECT_GT(peak_abs(loud, from, n), 0.95 * ENGINE_CEILING) << "not up to the ceiling";
    double dot = 0, norm = 0;
    for (size_t i = from; i < from + n; i++) {
        dot += (double)loud[i] * ref[i];
        norm += (double)ref[i] * ref[i];
    }
    double scale = dot / norm, residual = 0, total = 0;
    for (size_t i = from; i < from + n; i++) {
        double d = loud[i] - scale * ref[i];
        residual += d * d;
        total += (double)loud[i] * loud[i];
    }
    EXPECT_LT(db(residual / total), -40.0) << "the limited wave is not the wave";
}

TEST(Engine, ReleaseZeroEndsWithoutAClickAndAttackZeroStaysFast) {
    // The amplifier's control voltage passes a 1 ms RC: a release of 0 falls in about a
    // millisecond, not in a step. A sawtooth through a low cutoff has next to nothing
    // above 3 kHz; a note ended by a hard gate puts a click there. Ended by a release of
    // 0 it puts at least 20 dB less.
    // The note is ended at eight points of a period, and its worst is compared with the
    // hard gate's worst.
    Voice voice = Voice().set(P_CUTOFF, 60).set(P_KBD, 0).set(P_AMP_R, 0);
    double cut = 0, released = 0;
    for (int k = 0; k < 8; k++) {
        Player p(voice);
        p.on(57);
        std::vector<float> s = p.play(0.5 + k * 27.0 / RATE);  // 27 samples: an 8th of 220 Hz
        const size_t off = s.size();
        std::vector<float> gated = s;
        gated.resize(off + RATE / 10, 0.0f);
        p.off(57);
        std::vector<float> tail = p.play(0.1);
        s.insert(s.end(), tail.begin(), tail.end());
        cut = std::max(cut, band_energy(gated, off - 512, 1024, 3000, 20000));
        released = std::max(released, band_energy(s, off - 512, 1024, 3000, 20000));
    }
    EXPECT_LT(db(released / cut), -30.0);

    // An attack of 0 reaches 90 % of the level within 5 ms of the note (the RC's
    // millisecond, the limiter's look-ahead, the attack's 2 ms).
    Player fast(Voice().set(P_AMP_A, 0));
    fast.on(81);  // 880 Hz: a window of two periods measures the level
    std::vector<float> a = fast.play(0.1);
    const size_t win = 109;
    double full = peak_abs(a, a.size() - 10 * win, 10 * win);
    size_t at = 0;
    while (at + win < a.size() && peak_abs(a, at, win) < 0.9 * full) at += 4;
    EXPECT_LT((double)(at + win) / RATE, 0.005 + (double)win / RATE);
}

TEST(Engine, TheCutoffsControlVoltageFallsThroughItsRc) {
    // A filter envelope with a release of 0 closes the cutoff at note-off: through the
    // RC its control voltage takes about 2 ms to fall 90 % of the way, not a fraction.
    Voice voice = Voice().set(P_CUTOFF, 40).set(P_FILT_ENV, 15).set(P_FILT_S, 15);
    voice.set(P_FILT_R, 0).set(P_AMP_R, 10);
    Player p(voice);
    p.exact().on(60);
    p.play(0.3);
    const EngineVoice &v = p.e.voice[0];
    float high = v.cut_cv, low = high - 84.0f;
    p.off(60);
    int samples = 0;
    float one;
    while (v.cut_cv > low + 0.1f * (high - low) && samples < RATE) {
        engine_render(&p.e, &one, 1);
        samples++;
    }
    EXPECT_GT(samples, RATE / 500) << "fell 90 % in " << samples << " samples";
    EXPECT_LT(samples, RATE / 100) << "fell 90 % in " << samples << " samples";
}

TEST(Engine, FullResonanceStartsSingingWithinTwoHundredMillisecondsAtAnyCutoff) {
    // Every source off, the resonance at its top: the filter is heard at half its
    // settled level within 200 ms of the note, from 30 Hz up.
    for (int cutoff : {8, 12, 20, 30, 45, 60, 90, 110}) {
        double fc = engine_unit(P_CUTOFF, cutoff);
        Player p(Voice().set(P_SAW, 0).set(P_RES, 63).set(P_CUTOFF, cutoff).set(P_KBD, 0));
        p.on(60);
        std::vector<float> s = p.play(2.0);
        double settled = rms(s, RATE * 3 / 2, RATE / 2);
        EXPECT_GT(settled, 0.01) << "cutoff " << cutoff << " (" << fc << " Hz) hardly heard";
        size_t win = std::max((size_t)(RATE / 50), (size_t)(2 * RATE / fc)), at = 0;
        while (at + win < s.size() && rms(s, at, win) < 0.5 * settled) at += win / 8;
        double started = (double)(at + win) / RATE;
        EXPECT_LT(started, 0.2) << "cutoff " << cutoff << " (" << fc << " Hz)";
    }
}

TEST(Engine, OneNoiseSourceFeedsEveryVoice) {
    // Six voices in unison on full noise hear the same noise: the sum is six times one
    // voice's (+15.6 dB), where six noises of their own would add up to +7.8 dB.
    Voice voice = Voice().set(P_MIXER, 31).set(P_VOLUME, 3);
    Player one(voice), six(Voice(voice).set(P_UNISON, 1));
    one.exact().on(60);
    six.exact().on(60);
    std::vector<float> a = one.play(0.5), b = six.play(0.5);
    EXPECT_NEAR(20 * log10(rms(b, RATE / 5, RATE / 4) / rms(a, RATE / 5, RATE / 4)),
                20 * log10(6.0), 0.5);
}

TEST(Engine, EachVoiceHasItsOwnSmallFixedSpreadAndNoneWithTheSpreadOff) {
    // Notes one after another go to each of the six voices in turn (the ones unison
    // stacks): each voice's tuning, cutoff (where the filter sings by itself) and attack
    // time differ from the others' within the stated bounds, and are the same on every
    // run; with the spread off every voice is in tune and alike.
    struct Measured {
        double cents, cutoff_hz, attack_s;
    };
    auto measure = [](int spread) {
        std::vector<Measured> m(ENGINE_VOICES);
        Player tone(Voice().set(P_CUTOFF, 127));
        Player sings(Voice().set(P_SAW, 0).set(P_RES, 63).set(P_CUTOFF, 75).set(P_KBD, 0));
        Player slow(Voice().set(P_AMP_A, 10));
        for (Player *p : {&tone, &sings, &slow}) engine_set_spread(&p->e, spread);
        for (Measured &v : m) {
            tone.on(69);
            std::vector<float> s = tone.play(0.6);
            v.cents = cents(peak_hz(s, RATE / 10, RATE / 2, 430.0, 450.0, 0.5), 440.0);
            sings.on(60);
            s = sings.play(0.6);
            v.cutoff_hz = peak_hz(s, RATE / 5, 16384, 900.0, 1500.0, 2.0);
            slow.on(69);
            s = slow.play(1.0);
            const size_t win = 1200;  // 11 periods of 440 Hz: the level over whole periods
            double full = rms(s, s.size() - 4 * win, 4 * win), last = 0, now = 0;
            size_t at = 0;
            while ((now = rms(s, at, win)) < 0.5 * full) {
                last = now;
                at += win / 10;
            }
            // Where the level crossed half, between the last two windows.
            v.attack_s = ((double)at - (double)win / 10 * (now - 0.5 * full) / (now - last)) / RATE;
            for (Player *p : {&tone, &sings, &slow}) {
                p->off(p == &sings ? 60 : 69);
                while (engine_voices_sounding(&p->e) > 0) p->play(0.05);
            }
        }
        return m;
    };
    std::vector<Measured> on = measure(1), off = measure(0), again = measure(1);
    double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
    for (int i = 0; i < ENGINE_VOICES; i++) {
        EXPECT_NEAR(off[i].cents, 0.0, 0.2) << "voice " << i << " with the spread off";
        EXPECT_NEAR(off[i].cutoff_hz, off[0].cutoff_hz, off[0].cutoff_hz * 0.001) << i;
        EXPECT_NEAR(off[i].attack_s, off[0].attack_s, 0.001) << "voice " << i;
        EXPECT_EQ(on[i].cents, again[i].cents) << "voice " << i << " not the same every run";
        double d[3] = {on[i].cents, 12 * log2(on[i].cutoff_hz / off[i].cutoff_hz),
                       on[i].attack_s / off[i].attack_s - 1};
        EXPECT_LE(fabs(d[0]), ENGINE_SPREAD_CENTS + 0.2) << "voice " << i;
        EXPECT_LE(fabs(d[1]), ENGINE_SPREAD_CUTOFF + 0.05) << "voice " << i;
        EXPECT_LE(fabs(d[2]), ENGINE_SPREAD_TIMES + 0.01) << "voice " << i;
        for (int k = 0; k < 3; k++) {
            lo[k] = std::min(lo[k], d[k]);
            hi[k] = std::max(hi[k], d[k]);
        }
    }
    EXPECT_GT(hi[0] - lo[0], 1.0) << "the voices' tunings alike";
    EXPECT_GT(hi[1] - lo[1], 0.1) << "the voices' cutoffs alike";
    EXPECT_GT(hi[2] - lo[2], 0.01) << "the voices' envelopes alike";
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
        {"pitch bend before enabling", {0xE0, 0x01, 0x40}, {}},
        {"mod wheel before enabling", {0xB0, 1, 90}, {}},
        {"all notes off", {0xB0, 123, 0}, {{SIXTRAK_SOUND_ALL_OFF, 0, 0}}},
        {"another channel, omni on", {0x91, 60, 100}, {{SIXTRAK_SOUND_NOTE_ON, 60, 100}}},
        {"controller before enabling", {0xB0, 21, 0x40}, {}},
        {"enabled, cutoff",
         {0xF0, 0x01, 0x7E, 0xF7, 0xB0, 21, 0x40},
         {{SIXTRAK_SOUND_PARAM, 19, 64}}},
        {"pitch bend", {0xE0, 0x01, 0x40}, {{SIXTRAK_SOUND_BEND, 8193, 0}}},
        {"mod wheel", {0xB0, 1, 90}, {{SIXTRAK_SOUND_MOD_WHEEL, 90, 0}}},
        {"another channel, omni off",
         {0xB0, 0x7C, 0x00, 0x91, 60, 100},
         {{SIXTRAK_SOUND_ALL_OFF, 0, 0}}},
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
