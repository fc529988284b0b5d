// The output's level, as a musician meets it: how loud the factory programs' notes are,
// how loud a chord peaks, and how high the loudest unison patches reach.
//
// - The factory set's median loudness: every factory program's note at key 60 (held 2 s
//   and released, as `tonrix render` plays it), integrated loudness of the two outputs;
//   the goal is -20 LUFS within 3 LU. Also its median RMS and peak.
// - A six-note chord on program 0 (keys 48 52 55 60 64 67, 2 s): its peak, the goal
//   between -12 and -6 dBFS.
// - The worst peak over the unison table: 864 patches at full volume in unison with their
//   phases lined up (8 sets of waveforms, 4 pulse widths, 3 resonances, 3 noise levels, 3
//   keys), 0.5 s each; the goal is below full scale (0 dBFS), nothing clipped. Also how
//   many of them the limiter turned down, and the worst peak they would have without it
//   (the same played 30 dB down, plus 30 dB).
//
// Usage: bench_sound_level
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "sound/engine.h"
#include "sound/loudness.h"
#include "sound/render.h"

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    unsigned char factory[SIXTRAK_PROGRAMS][SIXTRAK_NIBBLES];
    sixtrak_factory_programs(factory);
    static float out[ENGINE_RATE * 20];
    const long max = (long)(sizeof out / sizeof out[0]);
    std::vector<double> lufs, rms, peak;
    for (int n = 0; n < SIXTRAK_PROGRAMS; n++) {
        int values[SIXTRAK_PARAMS];
        sixtrak_unpack(factory[n], values);
        RenderNote note = {60, 0, 2.0};
        long frames = std::min(render_note(values, &note, ENGINE_RATE, out, max), max);
        lufs.push_back(loudness_lufs(out, frames, ENGINE_RATE, 2));
        rms.push_back(rms_dbfs(out, std::min(frames, (long)ENGINE_RATE * 2)));
        peak.push_back(peak_dbfs(out, frames));
    }
    double loud = median(lufs);
    printf(
        "factory notes at key 60: loudness median %.1f LUFS (%.1f .. %.1f), RMS median %.1f "
        "dBFS, peak median %.1f dBFS\n",
        loud, *std::min_element(lufs.begin(), lufs.end()),
        *std::max_element(lufs.begin(), lufs.end()), median(rms), median(peak));

    static Engine engine;
    Engine *e = &engine;
    int values[SIXTRAK_PARAMS];
    sixtrak_unpack(factory[0], values);
    engine_init(e, ENGINE_RATE);
    engine_set_voice(e, values);
    for (int key : {48, 52, 55, 60, 64, 67}) engine_event(e, SIXTRAK_SOUND_NOTE_ON, key, 127);
    engine_render(e, out, ENGINE_RATE * 2);
    double chord = peak_dbfs(out, ENGINE_RATE * 2);
    printf("six-note chord on program 0: peak %.1f dBFS\n", chord);

    const int waves[8][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0},
                             {1, 0, 1}, {0, 1, 1}, {1, 1, 1}, {0, 0, 0}};
    double worst = -200, unlimited = -200;
    int combos = 0, limited = 0;
    for (const auto &w : waves)
        for (int pw : {4, 16, 32, 60})
            for (int res : {0, 40, 63})
                for (int noise : {0, 10, 31})
                    for (int key : {24, 48, 72}) {
                        int v[SIXTRAK_PARAMS] = {};
                        v[P_COARSE] = 24, v[P_SAW] = w[0], v[P_TRI] = w[1], v[P_PULSE] = w[2];
                        v[P_PW] = pw, v[P_RES] = res, v[P_MIXER] = noise;
                        v[P_CUTOFF] = res ? 90 : 127, v[P_AMP_S] = 15, v[P_VOLUME] = 15;
                        v[P_UNISON] = 1;
                        for (float db : {0.0f, -30.0f}) {
                            engine_init(e, ENGINE_RATE);
                            engine_set_voice(e, v);
                            engine_set_volume(e, db);
                            for (EngineVoice &voice : e->voice) voice.phase = 0;
                            engine_event(e, SIXTRAK_SOUND_NOTE_ON, key, 127);
                            engine_render(e, out, ENGINE_RATE / 2);
                            double p = peak_dbfs(out, ENGINE_RATE / 2) - db;
                            if (db == 0.0f) {
                                worst = std::max(worst, p);
                                limited += e->limit.limited > 0;
                            } else {
                                unlimited = std::max(unlimited, p);
                            }
                        }
                        combos++;
                    }
    printf(
        "unison table: %d patches, worst peak %.2f dBFS; %d turned down by the limiter, the "
        "worst from %.1f dBFS\n",
        combos, worst, limited, unlimited);

    printf("BENCH|factory notes at key 60, median loudness (LUFS)|-20 +-3|%.1f|%.2f\n", loud,
           fabs(loud + 20) / 3);
    printf("BENCH|six-note chord on program 0, peak (dBFS)|-12..-6|%.1f|%.2f\n", chord,
           fabs(chord + 9) / 3);
    printf("BENCH|unison table (864 patches), worst peak (dBFS)|< 0|%.2f|%.3f\n", worst,
           pow(10.0, worst / 20));
    return 0;
}
