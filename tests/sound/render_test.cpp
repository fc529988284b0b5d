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

TEST(Render, FilesAre24BitUnlessToldAndSixteenBitsAreDithered) {
    char dir[] = "/tmp/tonrix-wav-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/t.wav";
    // Writes n frames of one channel, each `value` (or a ramp when value < -1), in
    // `format`; reads them back.
    auto round_trip = [&](int format, long n, float value, std::vector<float> *in,
                          std::vector<float> *back) {
        in->resize((size_t)n);
        for (long i = 0; i < n; i++)
            (*in)[(size_t)i] = value < -1 ? sinf((float)i * 0.01f) * 0.9f : value;
        WavWriter w;
        if (wav_create(&w, path.c_str(), 48000, 1, format) != 0 ||
            wav_write(&w, in->data(), n) != 0 || wav_finish(&w) != 0)
            return -1;
        int rate = 0, channels = 0, read_format = -1;
        back->assign((size_t)n, 99.0f);
        long frames = wav_read(path.c_str(), &rate, &channels, &read_format, back->data(), n);
        return frames == n && rate == 48000 && channels == 1 ? read_format : -2;
    };
    // Each format: its bits in the header, and every sample back within its step.
    struct Case {
        int format;
        const char *name;
        int bits;
        double step;
    };
    const Case cases[] = {{WAV_PCM24, "24", 24, 1.0 / 8388607},
                          {WAV_PCM16, "16", 16, 1.0 / 32767},
                          {WAV_FLOAT32, "32f", 32, 0}};
    std::vector<float> in, back;
    for (const Case &c : cases) {
        EXPECT_EQ(wav_format_named(c.name), c.format) << c.name;
        EXPECT_STREQ(wav_format_name(c.format), c.name);
        ASSERT_EQ(round_trip(c.format, 4800, -2, &in, &back), c.format) << c.name;
        std::string bytes = read_file(path);
        EXPECT_EQ((unsigned char)bytes[34], c.bits) << c.name;
        EXPECT_EQ((unsigned char)bytes[20], c.format == WAV_FLOAT32 ? 3 : 1) << c.name;
        // Rounding, and for 16 bits the dither of up to a step either way.
        double err = c.format == WAV_PCM16 ? 1.5 * c.step : 0.5 * c.step;
        for (size_t i = 0; i < in.size(); i++)
            ASSERT_NEAR(back[i], in[i], err + 1e-9) << c.name << " sample " << i;
    }
    EXPECT_EQ(wav_format_named("8"), -1);
    WavWriter w;
    ASSERT_EQ(wav_create(&w, path.c_str(), 48000, 2), 0);
    ASSERT_EQ(wav_finish(&w), 0);
    EXPECT_EQ((unsigned char)read_file(path)[34], 24) << "the default";

    // The dither is triangular: a level below half a step is kept on average instead of
    // rounded away, and the error's power is a quarter of a step squared whatever the
    // level (rounding alone: a twelfth, and it follows the level).
    const double lsb = 1.0 / 32767;
    for (double level : {0.25, 0.5, 3.3}) {
        ASSERT_EQ(round_trip(WAV_PCM16, 48000, (float)(level * lsb), &in, &back), WAV_PCM16);
        double mean = 0, power = 0;
        for (float b : back) {
            double e = b / lsb - level;
            mean += e;
            power += e * e;
        }
        mean /= (double)back.size();
        power /= (double)back.size();
        EXPECT_NEAR(mean, 0.0, 0.02) << "level " << level << " steps";
        EXPECT_NEAR(power, 0.25, 0.02) << "level " << level << " steps";
    }
    // Digital silence stays silent.
    ASSERT_EQ(round_trip(WAV_PCM16, 4800, 0.0f, &in, &back), WAV_PCM16);
    for (float b : back) ASSERT_EQ(b, 0.0f);
    std::string cmd = std::string("rm -rf ") + dir;
    EXPECT_EQ(system(cmd.c_str()), 0);
}

}  // namespace
