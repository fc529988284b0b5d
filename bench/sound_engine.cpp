// The voice engine's cost: six voices sounding at 48 kHz, rendered offline as fast as the
// machine goes. The figure is render time / audio time; the goal is at most 0.05 (5 % of
// one core). The voice is the dearest the engine has: all three waveforms, noise,
// resonance, the LFO on pitch, pulse width and cutoff, and the triangle modulating the
// cutoff at audio rate (which makes the filter's coefficient change every sample).
//
// A second figure: the cost does not depend on the values' history. The same six voices
// once after noise, resonance, the triangle's modulation and the LFO's amount have glided
// to 0 (where, without care, they end as denormal numbers, slow to compute with), once
// with those values 0 from the start; the figure is the first cost over the second, the
// goal at most 1.1.
//
// A third figure: the same voice on the six keys at the top of the keyboard (115 to 120),
// where each step of the sawtooth and the pulse is corrected over several cycles; the goal
// is 0.05 again.
//
// Usage: bench_sound_engine [seconds]   (default 20 s of audio, in 5 runs; the median)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sound/engine.h"

namespace {

const int KEYS[] = {48, 52, 55, 60, 64, 67};
const int GLIDED[] = {P_MIXER, P_RES, P_TRI_MOD, P_LFO_AMT};  // the values taken to 0

Engine engine;

// The median over 5 runs of render time / audio time for `seconds` of audio, each run
// from a fresh engine set up by `start`. Returns -1 when fewer than six voices sound.
template <typename Start>
double cost(double seconds, Start start) {
    std::vector<double> ratios;
    const int period = 256;
    float buf[period];
    for (int run = 0; run < 5; run++) {
        start(&engine);
        long frames = (long)(seconds / 5 * (double)ENGINE_RATE);
        float sink = 0;
        auto t0 = std::chrono::steady_clock::now();
        for (long done = 0; done < frames; done += period) {
            engine_render(&engine, buf, period);
            sink += buf[0];
        }
        double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (engine_voices_sounding(&engine) != 6) {
            fprintf(stderr, "bench_sound_engine: %d voices sounding, not 6\n",
                    engine_voices_sounding(&engine));
            return -1;
        }
        ratios.push_back(spent / ((double)frames / (double)ENGINE_RATE));
        if (sink == 12345.0f) printf(" ");  // keeps the samples alive
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 20.0;
    if (seconds <= 0) seconds = 20.0;
    int values[SIXTRAK_PARAMS] = {};
    const int set[][2] = {
        {0, 24},  {1, 0},  {3, 1},  {4, 3},   {7, 8},   {8, 8},   {10, 1},  {11, 1}, {12, 1},
        {13, 20}, {14, 1}, {15, 8}, {16, 10}, {18, 8},  {19, 80}, {20, 40}, {21, 8}, {24, 8},
        {25, 8},  {27, 1}, {28, 1}, {29, 20}, {32, 15}, {33, 8},  {34, 15},
    };
    for (const auto &p : set) values[p[0]] = p[1];

    double dear = cost(seconds, [&](Engine *e) {
        engine_init(e, ENGINE_RATE);
        engine_set_voice(e, values);
        for (int key : KEYS) engine_event(e, SIXTRAK_SOUND_NOTE_ON, key, 100);
    });
    if (dear < 0) return 1;
    printf("six voices at 48 kHz: render time / audio time, median %.4f\n", dear);

    int zeroed[SIXTRAK_PARAMS];
    std::copy(values, values + SIXTRAK_PARAMS, zeroed);
    for (int index : GLIDED) zeroed[index] = 0;
    static float settle[ENGINE_RATE];
    double glided = cost(seconds, [&](Engine *e) {
        engine_init(e, ENGINE_RATE);
        engine_set_voice(e, values);
        engine_event(e, SIXTRAK_SOUND_MOD_WHEEL, 127, 0);
        for (int key : KEYS) engine_event(e, SIXTRAK_SOUND_NOTE_ON, key, 100);
        engine_render(e, settle, ENGINE_RATE / 4);
        for (int index : GLIDED) engine_event(e, SIXTRAK_SOUND_PARAM, index, 0);
        engine_event(e, SIXTRAK_SOUND_MOD_WHEEL, 0, 0);
        engine_render(e, settle, ENGINE_RATE);  // a second: far into the denormal range
    });
    double fresh = cost(seconds, [&](Engine *e) {
        engine_init(e, ENGINE_RATE);
        engine_set_voice(e, zeroed);
        for (int key : KEYS) engine_event(e, SIXTRAK_SOUND_NOTE_ON, key, 100);
        engine_render(e, settle, ENGINE_RATE);
    });
    double top = cost(seconds, [&](Engine *e) {
        engine_init(e, ENGINE_RATE);
        engine_set_voice(e, values);
        for (int key = 115; key <= 120; key++) engine_event(e, SIXTRAK_SOUND_NOTE_ON, key, 100);
    });
    if (glided < 0 || fresh < 0 || top < 0) return 1;
    printf("the same with four values glided to 0: %.4f; set to 0 from the start: %.4f\n", glided,
           fresh);
    printf("BENCH|six voices at 48 kHz, render time / audio time (median)|0.05|%.4f|%.3f\n", dear,
           dear / 0.05);
    printf("BENCH|six voices, cost after values glided to 0 / set to 0|1.1|%.3f|%.3f\n",
           glided / fresh, glided / fresh / 1.1);
    printf("BENCH|six voices on keys 115-120, render time / audio time (median)|0.05|%.4f|%.3f\n",
           top, top / 0.05);
    return 0;
}
