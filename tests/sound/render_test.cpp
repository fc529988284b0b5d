// Offline renders: the WAV file, the same samples every run, and the subcommand's sources
// and refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "sound/engine.h"
#include "sound/render.h"
#include "sound/wav.h"
#include "voice/voice.h"

namespace {

struct TempDir {
    char path[64] = "/tmp/tonrix-render-XXXXXX";
    TempDir() { EXPECT_NE(mkdtemp(path), nullptr); }
    ~TempDir() { std::string cmd = std::string("rm -rf ") + path; (void)!system(cmd.c_str()); }
    std::string file(const char *name) const { return std::string(path) + "/" + name; }
};

std::vector<char> bytes_of(const std::string &path)
{
    std::vector<char> b;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return b;
    int c;
    while ((c = getc(f)) != EOF) b.push_back((char)c);
    fclose(f);
    return b;
}

// Runs the subcommand with these words; returns its exit status.
int run(std::vector<std::string> words, const std::string &memory)
{
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    return render_main((int)argv.size(), argv.data(), memory.c_str());
}

TEST(Render, AVoiceOfTheMemoryIntoTheSameFileEveryRun)
{
    TempDir dir;
    std::string memory = dir.file("sixtrak.mem");
    std::string a = dir.file("a.wav"), b = dir.file("b.wav");
    ASSERT_EQ(run({"--note", "57", "--seconds", "0.5", "--voice", "3", a}, memory), 0);
    ASSERT_EQ(run({"--note", "57", "--seconds", "0.5", "--voice", "3", b}, memory), 0);
    EXPECT_EQ(bytes_of(a), bytes_of(b));

    int rate = 0, channels = 0;
    std::vector<short> s(48000 * 2 * 20);
    long frames = wav_read(a.c_str(), &rate, &channels, s.data(), (long)s.size());
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(channels, 2);
    // Held for half a second, then released until silent: the last sample is 0.
    ASSERT_GT(frames, 24000);
    EXPECT_EQ(s[(size_t)(frames - 1) * 2], 0);
    int peak = 0;
    for (long i = 0; i < frames; i++) {
        EXPECT_EQ(s[(size_t)i * 2], s[(size_t)i * 2 + 1]) << "channels differ at " << i;
        peak = std::max(peak, abs(s[(size_t)i * 2]));
        if (HasFailure()) break;
    }
    EXPECT_GT(peak, 1000);
}

TEST(Render, AVoiceOfABankFile)
{
    TempDir dir;
    std::string bank = dir.file("bank.vox");
    int values[SIXTRAK_PARAMS] = {};
    values[0] = 24, values[10] = 1, values[19] = 100, values[32] = 15, values[34] = 15;
    unsigned char nibbles[SIXTRAK_NIBBLES];
    sixtrak_pack(values, nibbles);
    FILE *f = fopen(bank.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(write_voice_header(f, 10, 11), 0);
    for (int v = 10; v <= 11; v++) {
        char data[32] = {};
        if (v == 11) memcpy(data, nibbles, sizeof data);
        ASSERT_EQ(write_voice_record(data, f), 0);
    }
    fclose(f);

    std::string out = dir.file("voice.wav");
    ASSERT_EQ(run({"--seconds", "0.2", bank + ":11", out}, dir.file("m")), 0);
    RenderNote note = {60, 100, 0.2};
    std::vector<float> expected(48000 * 20);
    long n = render_note(values, &note, ENGINE_RATE, expected.data(), (long)expected.size());
    int rate, channels;
    std::vector<short> s(expected.size() * 2);
    ASSERT_EQ(wav_read(out.c_str(), &rate, &channels, s.data(), (long)s.size()), n);
    for (long i = 0; i < n; i += 97)
        ASSERT_NEAR(s[(size_t)i * 2], expected[(size_t)i] * 32767, 1.0) << "sample " << i;
}

TEST(Render, RefusesWhatItCannotPlay)
{
    TempDir dir;
    std::string memory = dir.file("m"), out = dir.file("o.wav");
    struct Case { std::vector<std::string> words; int status; };
    const std::vector<Case> cases = {
        {{"--voice", "3"}, 2},                            // no OUT.wav
        {{"--voice", "100", out}, 2},                     // no such program
        {{"--note", "128", "--voice", "1", out}, 2},      // key out of range
        {{"--velocity", "0", "--voice", "1", out}, 2},    // velocity 0 is no note
        {{"--seconds", "x", "--voice", "1", out}, 2},
        {{"--tempo", "3", "--voice", "1", out}, 2},       // unknown option
        {{"bank.vox", out}, 2},                           // a file without :N
        {{dir.file("missing.vox") + ":3", out}, 1},       // a file that is not there
        {{"--voice", "1", dir.file("no/such/dir.wav")}, 1},
    };
    for (const Case &c : cases) {
        std::string line;
        for (const std::string &w : c.words) line += w + " ";
        EXPECT_EQ(run(c.words, memory), c.status) << line;
    }
}

}  // namespace
