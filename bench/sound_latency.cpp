// How soon a parameter change is heard: the audio output's own period loop (the code the
// JACK process callback runs), with a change arriving between two periods of 256 frames
// (5.33 ms at 48 kHz, the period the servers here use). The figure is the time from the
// start of the period after the change to the first sample that differs from the same
// render without it by more than 1 % of the voice's level; the goal is one period.
//
// Usage: bench_sound_latency
#include <cmath>
#include <cstdio>
#include <vector>

#include "sixtrak/sixtrak.h"
#include "sound/audio.h"
#include "sound/engine.h"

namespace {

constexpr int PERIOD = 256, PERIODS = 40, CHANGE_AT = 30;

// Renders PERIODS periods of a held note; with `change`, the cutoff and the volume are
// changed between period CHANGE_AT - 1 and CHANGE_AT. Returns the mono output.
std::vector<float> run(int change, int param, int value) {
    int values[SIXTRAK_PARAMS] = {};
    values[0] = 24, values[1] = 16, values[10] = 1, values[19] = 100, values[32] = 15,
    values[34] = 15;
    audio_reset(ENGINE_RATE);
    for (int i = 0; i < SIXTRAK_PARAMS; i++)
        audio_listen(nullptr, SIXTRAK_SOUND_PARAM, i, values[i]);
    audio_listen(nullptr, SIXTRAK_SOUND_NOTE_ON, 57, 100);
    std::vector<float> out((size_t)PERIOD * PERIODS);
    float right[PERIOD];
    for (int p = 0; p < PERIODS; p++) {
        if (change && p == CHANGE_AT) audio_listen(nullptr, SIXTRAK_SOUND_PARAM, param, value);
        audio_process(&out[(size_t)p * PERIOD], right, PERIOD);
    }
    return out;
}

}  // namespace

int main() {
    struct Change {
        const char *what;
        int param, value;
    };
    const Change changes[] = {{"cutoff 100 -> 40", 19, 40}, {"volume 15 -> 8", 34, 8}};
    const double period_ms = 1000.0 * PERIOD / (double)ENGINE_RATE;
    double worst = 0;
    for (const Change &c : changes) {
        std::vector<float> plain = run(0, c.param, c.value), changed = run(1, c.param, c.value);
        double level = 0;
        for (size_t i = 0; i < (size_t)PERIOD * CHANGE_AT; i++) level = fmax(level, fabs(plain[i]));
        long first = -1;
        for (size_t i = (size_t)PERIOD * CHANGE_AT; i < plain.size() && first < 0; i++)
            if (fabs(plain[i] - changed[i]) > 0.01 * level)
                first = (long)(i - (size_t)PERIOD * CHANGE_AT);
        if (first < 0) {
            fprintf(stderr, "bench_sound_latency: %s was never heard\n", c.what);
            return 1;
        }
        double ms = 1000.0 * (double)first / (double)ENGINE_RATE;
        printf("%s: heard %ld samples (%.2f ms) into the next period of %d (%.2f ms)\n", c.what,
               first, ms, PERIOD, period_ms);
        worst = fmax(worst, ms + 1000.0 / (double)ENGINE_RATE);
    }
    printf(
        "BENCH|parameter change heard (latest of cutoff and volume, period %d frames)|%.2f ms|%.2f "
        "ms|%.3f\n",
        PERIOD, period_ms, worst, worst / period_ms);
    return 0;
}
