// Offline renders: the WAV file, and the same samples on every run.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sound/engine.h"
#include "sound/render.h"
#include "sound/wav.h"
#include "tests/files.h"

namespace {

TEST(Render, TheSameFileEveryRunEndingInSilence) {
    char dir[] = "/tmp/tonrix-render-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string a = std::string(dir) + "/a.wav", b = std::string(dir) + "/b.wav";
    unsigned char factory[SIXTRAK_PROGRAMS][SIXTRAK_NIBBLES];
    sixtrak_factory_programs(factory);
    int values[SIXTRAK_PARAMS];
    sixtrak_unpack(factory[8], values);  // noise, resonance and the LFO: all the generators
    RenderNote note = {57, 90, 0.5};
    char why[256];
    ASSERT_EQ(render_to_wav(values, &note, a.c_str(), why, sizeof why), 0) << why;
    ASSERT_EQ(render_to_wav(values, &note, b.c_str(), why, sizeof why), 0) << why;
    EXPECT_EQ(read_file(a), read_file(b));

    int rate = 0, channels = 0, format = -1;
    std::vector<float> s(48000 * 2 * 20);
    long frames = wav_read(a.c_str(), &rate, &channels, &format, s.data(), (long)s.size());
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(format, WAV_PCM24);  // the default
    // Held for half a second, then released until silent, as the engine plays it.
    std::vector<float> mono(48000 * 20);
    long n = render_note(values, &note, ENGINE_RATE, mono.data(), (long)mono.size());
    ASSERT_EQ(frames, n);
    ASSERT_GT(frames, 24000);
    EXPECT_EQ(s[(size_t)(frames - 1) * 2], 0);
    float peak = 0;
    for (long i = 0; i < frames; i++) {
        ASSERT_EQ(s[(size_t)i * 2], s[(size_t)i * 2 + 1]) << "channels differ at " << i;
        ASSERT_NEAR(s[(size_t)i * 2], mono[(size_t)i], 1.0 / 8388607) << "sample " << i;
        peak = std::max(peak, fabsf(s[(size_t)i * 2]));
    }
    EXPECT_GT(peak, 200.0 / 32767);  // one voice, heard

    // Without a velocity the note plays at full level, as the instrument's keyboard has no
    // touch; with one, its level follows it.
    std::vector<float> full(48000 * 20), soft(48000 * 20);
    RenderNote untouched = {57, 0, 0.5}, hard = {57, 127, 0.5}, gentle = {57, 20, 0.5};
    render_note(values, &untouched, ENGINE_RATE, full.data(), (long)full.size());
    render_note(values, &hard, ENGINE_RATE, mono.data(), (long)mono.size());
    render_note(values, &gentle, ENGINE_RATE, soft.data(), (long)soft.size());
    EXPECT_EQ(full, mono);
    double loud = 0, quiet = 0;
    for (size_t i = 0; i < full.size(); i++) {
        loud = std::max(loud, (double)fabsf(full[i]));
        quiet = std::max(quiet, (double)fabsf(soft[i]));
    }
    EXPECT_LT(quiet, 0.6 * loud);

    EXPECT_EQ(
        render_to_wav(values, &note, (std::string(dir) + "/no/such.wav").c_str(), why, sizeof why),
        -1);
    std::string cmd = std::string("rm -rf ") + dir;
    EXPECT_EQ(system(cmd.c_str()), 0);
}

}  // namespace
