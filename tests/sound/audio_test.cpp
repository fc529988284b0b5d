// Choosing the audio output: what each --audio value opens, and what is refused.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <string>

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

}  // namespace
