// The real MIDI path: the MPU-401 driver over a JACK port to sixtrak-emu and back.
//
// tests/jack_roundtrip.sh starts a JACK server and sixtrak-emu, then runs this test with
// TONRIX_JACK_PEER naming the emulator's port and TONRIX_JACK_PEER_MEMORY its memory
// file; it checks the emulator's log for the parameter changes afterwards. Run on its own,
// without them, the test has nothing to talk to and says so.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "midi/midi.h"
#include "platform/pc/mpu401.h"
#include "platform/platform.h"
#include "sixtrak/sixtrak.h"

namespace {

int read_memory_file(const char *path, unsigned char *memory) {
    FILE *f = fopen(path, "rb");
    if (!f) return -1;
    size_t n = fread(memory, 1, SIXTRAK_MEMORY_SIZE, f);
    fclose(f);
    return n == SIXTRAK_MEMORY_SIZE ? 0 : -1;
}

TEST(JackRoundTrip, RequestsStoresAndParameterChanges) {
    const char *peer = getenv("TONRIX_JACK_PEER");
    const char *memory_file = getenv("TONRIX_JACK_PEER_MEMORY");
    if (peer == nullptr || memory_file == nullptr)
        GTEST_SKIP() << "run by the jack_roundtrip test (tests/jack_roundtrip.sh), which "
                        "starts the JACK server and sixtrak-emu it talks to";

    static unsigned char memory[SIXTRAK_MEMORY_SIZE];
    ASSERT_EQ(read_memory_file(memory_file, memory), 0) << memory_file;

    mpu_power_up();
    ASSERT_EQ(mpu_attach_port(peer), 0);
    EXPECT_EQ(mpu_command(MPU_RESET), MPU_ACK);
    EXPECT_EQ(mpu_command(MPU_UART_MODE), MPU_ACK);
    synth_init();

    // Requests: every reply complete and equal to the emulator's memory. The commands'
    // own fetch is used, with its retries: JACK makes the connections to the emulator's
    // ports asynchronously, so on a busy machine the first request can go out before
    // they are made.
    for (int n : {0, 1, 57, 99}) {
        SCOPED_TRACE(testing::Message() << "program " << n);
        char buf[VOICE_DATA_SIZE];
        midi_flush();
        ASSERT_EQ(fetch_program(n, buf), buf);
        for (int i = 0; i < VOICE_DATA_SIZE; i++)
            EXPECT_EQ((unsigned char)buf[i], memory[32 * n + i] | 0x40) << i;
    }

    // Stores: read back over MIDI, and kept in the emulator's memory file.
    char voice[VOICE_DATA_SIZE];
    for (int i = 0; i < VOICE_DATA_SIZE; i++) voice[i] = (char)(0x40 | ((i * 11 + 5) & 15));
    for (int n : {90, 91}) {
        SCOPED_TRACE(testing::Message() << "store into " << n);
        voice[0] = (char)(0x40 | (n & 15));
        midi_flush();
        send_program(n, voice);
        char back[VOICE_DATA_SIZE];
        ASSERT_EQ(request_program(n, back), back);
        EXPECT_EQ(memcmp(back, voice, sizeof voice), 0);
        ASSERT_EQ(read_memory_file(memory_file, memory), 0);
        for (int i = 0; i < VOICE_DATA_SIZE; i++)
            EXPECT_EQ(memory[32 * n + i], voice[i] & 0x0F) << i;
    }

    // Parameter changes: the script finds them applied in the emulator's log.
    midi_flush();
    program_change(91);
    send_parameter(21, 99, 0);  // "Filt Cutoff Freq"
    send_parameter(37, 1, 6);   // "Unison"
    send_parameter(30, 2, 5);   // "Filt Keyboard Amt"
    // A last request, so everything before it has certainly been taken in.
    char last[VOICE_DATA_SIZE];
    EXPECT_EQ(request_program(91, last), last);

    // The emulator's basic channel is channel 2 (the script's switch): once it is told
    // Omni Off there it hears channel 2 alone, and the link's channel reaches it.
    midi_write(0xB1);
    midi_write(0x7C);
    midi_write(0x00);
    send_parameter(22, 11, 1);  // "Filt Resonance" on channel 1: not heard
    ASSERT_EQ(midi_set_channel(2), 0);
    send_parameter(22, 12, 1);  // on channel 2: heard
    EXPECT_EQ(request_program(91, last), last);

    // Switched off and on (SIGUSR1 from the script's side, sent here): after the link has
    // been silent a while, the next value goes after the enable again and is heard.
    const char *pid = getenv("TONRIX_JACK_PEER_PID");
    if (pid != nullptr) {
        ASSERT_EQ(kill((pid_t)atoi(pid), SIGUSR1), 0);
        clock_wait_us((MIDI_SILENCE_MS + 200) * 1000ull);
        send_parameter(22, 13, 1);  // after the power cycle
        EXPECT_EQ(request_program(91, last), last);
    }
    midi_set_channel(1);
    mpu_detach();
}

}  // namespace
