// Choosing the audio output: what each --audio value opens, and what is refused.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdlib>
#include <string>

#include "sixtrak/sixtrak.h"
#include "sound/audio.h"
#include "sound/wav.h"

namespace {

TEST(AudioOutput, OpensWhatItIsToldAndRefusesTheRest) {
    // No JACK server under this name: jack cannot be had.
    setenv("JACK_DEFAULT_SERVER", "tonrix-nobody-runs-this", 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    char dir[] = "/tmp/tonrix-audio-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string wav = std::string(dir) + "/take.WAV";
    struct Case {
        const char *what;
        const char *choice;
        int emulated, result, kind;
    };
    const Case cases[] = {
        {"default, emulated, no server", nullptr, 1, 0, AUDIO_NONE},
        {"default, a real synthesizer", nullptr, 0, 0, AUDIO_NONE},
        {"none", "none", 1, 0, AUDIO_NONE},
        {"jack without a server", "jack", 1, -1, AUDIO_NONE},
        {"a file that is no .wav", "take.mp3", 1, -1, AUDIO_NONE},
        {"a .wav in no folder", "/no/such/folder/take.wav", 1, -1, AUDIO_NONE},
        {"a .wav file", wav.c_str(), 1, 0, AUDIO_FILE},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(audio_open(c.choice, c.emulated), c.result) << c.what;
        EXPECT_EQ(audio_kind(), c.kind) << c.what;
        EXPECT_EQ(audio_close(), 0) << c.what;
        EXPECT_EQ(audio_kind(), AUDIO_NONE) << c.what;
    }
    // The file is whole once closed: a WAV header at 48 kHz, two channels.
    int rate = 0, channels = 0, format = -1;
    float none[1];
    EXPECT_GE(wav_read(wav.c_str(), &rate, &channels, &format, none, 0), 0);
    EXPECT_EQ(format, WAV_PCM24);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(channels, 2);
    std::string cmd = std::string("rm -rf ") + dir;
    EXPECT_EQ(system(cmd.c_str()), 0);
}

TEST(AudioOutput, TheSettingsReachTheOutput) {
    // The master volume reaches the engine of the output (JACK's and the recording's
    // period loop), and a recording is written in the settings' format.
    auto level = [](float db) {
        AudioSettings settings = {db, 1, WAV_PCM24};
        audio_configure(&settings);
        audio_reset(48000);
        int values[SIXTRAK_PARAMS] = {};
        values[P_COARSE] = 24, values[P_SAW] = 1, values[P_CUTOFF] = 127;
        values[P_AMP_S] = 15, values[P_VOLUME] = 15;
        for (int i = 0; i < SIXTRAK_PARAMS; i++)
            audio_listen(nullptr, SIXTRAK_SOUND_PARAM, i, values[i]);
        audio_listen(nullptr, SIXTRAK_SOUND_NOTE_ON, 57, 100);
        float left[256], right[256];
        double sum = 0;
        for (int period = 0; period < 100; period++) {
            audio_process(left, right, 256);
            if (period >= 50)
                for (float x : right) sum += (double)x * x;
        }
        return sqrt(sum);
    };
    double full = level(0.0f), less = level(-6.0f);
    EXPECT_GT(full, 0.0);
    EXPECT_NEAR(less / full, pow(10.0, -6.0 / 20), 0.005);

    char dir[] = "/tmp/tonrix-audio-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string wav = std::string(dir) + "/take.wav";
    AudioSettings sixteen = {0.0f, 0, WAV_PCM16};
    audio_configure(&sixteen);
    ASSERT_EQ(audio_open(wav.c_str(), 1), 0);
    EXPECT_EQ(audio_close(), 0);
    int rate = 0, channels = 0, format = -1;
    float none[1];
    EXPECT_GE(wav_read(wav.c_str(), &rate, &channels, &format, none, 0), 0);
    EXPECT_EQ(format, WAV_PCM16);
    AudioSettings defaults = {};
    audio_configure(&defaults);
    std::string cmd = std::string("rm -rf ") + dir;
    EXPECT_EQ(system(cmd.c_str()), 0);
}

}  // namespace
