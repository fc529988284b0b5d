// The voice engine's cost: six voices sounding at 48 kHz, rendered offline as fast as the
// machine goes. The figure is render time / audio time; the goal is at most 0.05 (5 % of
// one core). The voice is the dearest the engine has: all three waveforms, noise,
// resonance, the LFO on pitch, pulse width and cutoff, and the triangle modulating the
// cutoff at audio rate (which makes the filter's coefficient change every sample).
//
// Usage: bench_sound_engine [seconds]   (default 20 s of audio, in 5 runs; the median)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sound/engine.h"

int main(int argc, char **argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 20.0;
    if (seconds <= 0) seconds = 20.0;
    int values[SIXTRAK_PARAMS] = {};
    const int set[][2] = {
        {0, 24},  {1, 16}, {3, 1},  {4, 3},   {7, 8},   {8, 8},   {10, 1},  {11, 1}, {12, 1},
        {13, 20}, {14, 1}, {15, 8}, {16, 10}, {18, 8},  {19, 80}, {20, 40}, {21, 8}, {24, 8},
        {25, 8},  {27, 1}, {28, 1}, {29, 20}, {32, 15}, {33, 8},  {34, 15},
    };
    for (const auto &p : set) values[p[0]] = p[1];

    static Engine e;
    std::vector<double> ratios;
    const int period = 256;
    float buf[period];
    for (int run = 0; run < 5; run++) {
        engine_init(&e, ENGINE_RATE);
        engine_set_voice(&e, values);
        for (int key : {48, 52, 55, 60, 64, 67}) engine_event(&e, SIXTRAK_SOUND_NOTE_ON, key, 100);
        long frames = (long)(seconds / 5 * (double)ENGINE_RATE);
        float sink = 0;
        auto t0 = std::chrono::steady_clock::now();
        for (long done = 0; done < frames; done += period) {
            engine_render(&e, buf, period);
            sink += buf[0];
        }
        double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (engine_voices_sounding(&e) != 6) {
            fprintf(stderr, "bench_sound_engine: %d voices sounding, not 6\n",
                    engine_voices_sounding(&e));
            return 1;
        }
        ratios.push_back(spent / ((double)frames / (double)ENGINE_RATE));
        if (sink == 12345.0f) printf(" ");  // keeps the samples alive
    }
    std::sort(ratios.begin(), ratios.end());
    double median = ratios[ratios.size() / 2];
    printf("six voices at 48 kHz: render time / audio time best %.4f, median %.4f\n",
           ratios.front(), median);
    printf("BENCH|six voices at 48 kHz, render time / audio time (median)|0.05|%.4f|%.3f\n", median,
           median / 0.05);
    return 0;
}
