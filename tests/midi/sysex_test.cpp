// Raw system-exclusive: what a capture keeps of what comes in, which files can be sent,
// and the sending of one message by message.
#include "midi/sysex.h"

#include <cstring>
#include <vector>

#include "midi/midi.h"
#include "tests/midi/link_fixture.h"

namespace {

// The panel's dumps of the instrument on the cable, as it sends them.
std::vector<unsigned char> panel_dump() {
    std::vector<unsigned char> d(SIXTRAK_PANEL_DUMP_SIZE);
    sixtrak_panel_dump(mpu_sixtrak(), d.data(), (int)d.size());
    return d;
}

int progress_calls;
void count_progress(const SysexRun *) { progress_calls++; }

// The panel's dump of every program, then of its sequences and stacks, comes whole; the
// capture ends once the link has been idle for its time.
TEST_F(Link, ACaptureKeepsThePanelsDumpsWhole) {
    begin(HARNESS_SIXTRAK_REALISTIC);
    ASSERT_EQ(sixtrak_set_switches(mpu_sixtrak(), "panel-dump=300", clock_us()), 0);
    static unsigned char buf[8192];
    SysexRun r = {.idle_ms = 1000, .progress = count_progress};
    progress_calls = 0;
    uint64_t t0 = clock_us();
    long n = sysex_capture(buf, sizeof buf, &r);
    EXPECT_EQ(std::vector<unsigned char>(buf, buf + n), panel_dump());
    EXPECT_EQ(r.messages, 101);
    EXPECT_EQ(r.bytes, n);
    EXPECT_EQ(progress_calls, 101);
    // 300 ms before the first byte does not end it; 1 s after the last does.
    uint64_t wire = (uint64_t)SIXTRAK_PANEL_DUMP_SIZE * 320;
    EXPECT_GE(clock_us() - t0, 300000 + wire + 1000000);
    EXPECT_LE(clock_us() - t0, 300000 + wire + 1000000 + 20000);
}

// Only whole system-exclusive messages are kept: real-time bytes inside one are dropped,
// as are channel messages between them, one cut short, and one still open at the end.
TEST_F(Link, ACaptureKeepsWholeMessagesOnly) {
    begin(HARNESS_NO_MIDI);
    const char *in = "90 3C 40 F0 01 02 F8 03 F7 B0 07 F0 43 10 90 F0 7E 00 FE F7 F0 01 05";
    std::vector<unsigned char> bytes = parse_hex(in);
    mpu_receive(bytes.data(), (int)bytes.size());
    static unsigned char buf[256];
    SysexRun r = {.idle_ms = 50};
    long n = sysex_capture(buf, sizeof buf, &r);
    EXPECT_EQ(hex_bytes(buf, (int)n), "F0 01 02 03 F7 F0 7E 00 F7");
    EXPECT_EQ(r.messages, 2);
    // A message that would not fit ends the capture before it.
    mpu_receive(bytes.data(), (int)bytes.size());
    n = sysex_capture(buf, 7, &r);
    EXPECT_EQ(hex_bytes(buf, (int)n), "F0 01 02 03 F7");
}

TEST(Sysex, AFileOfWholeMessagesOnlyIsSent) {
    struct Case {
        const char *bytes;
        long bad;  // -1: good
    };
    const Case cases[] = {
        {"F0 01 05 00 F7", -1},
        {"F0 01 05 00 F7 F0 43 7F F7", -1},
        {"F0 F7", -1},
        {"", 0},                   // nothing to send
        {"F0 01 05 00 F7 0A", 5},  // a byte after the last message
        {"F0 01 05 00", 4},        // cut short at the end
        {"F0 01 90 00 F7", 2},     // a status byte inside
        {"F0 01 F8 00 F7", 2},     // even a real-time one
        {"90 3C 40", 0},           // no system exclusive
        {"F0 01 05 00 F7 F7", 5},  // an end with no start
    };
    for (const Case &c : cases) {
        std::vector<unsigned char> b = parse_hex(c.bytes);
        EXPECT_EQ(sysex_check(b.data(), (long)b.size()), c.bad) << c.bytes;
    }
}

int stop_after = -1;
int stop_when(const SysexRun *r) { return r->messages == stop_after; }

// A file goes out as it is, one message after another with the pause after each; the
// instrument stores the program dumps among them; the stop hook ends it between two.
TEST_F(Link, ASendGoesOutMessageByMessage) {
    begin(HARNESS_SIXTRAK);
    std::vector<unsigned char> dump = panel_dump();
    for (int n = 0; n < SIXTRAK_PROGRAMS; n++) dump[37 * n + 4] ^= 0x0F;  // changed programs
    SysexRun r = {.pace_ms = 10, .progress = count_progress};
    progress_calls = 0;
    mpu_sent_clear();
    uint64_t t0 = clock_us();
    ASSERT_EQ(sysex_send(dump.data(), (long)dump.size(), &r), 0);
    EXPECT_GE(clock_us() - t0, 101 * 10000u);
    EXPECT_EQ(r.total, 101);
    EXPECT_EQ(r.messages, 101);
    EXPECT_EQ(progress_calls, 101);
    static unsigned char sent[MPU_SENT_KEEP];
    int n = mpu_sent(sent, (int)sizeof sent);
    EXPECT_EQ(std::vector<unsigned char>(sent, sent + n), dump);
    for (int p = 0; p < SIXTRAK_PROGRAMS; p++)
        ASSERT_EQ(mpu_sixtrak()->memory[p][0], dump[37 * p + 4]) << p;

    stop_after = 2;
    r = {.stop = stop_when};
    mpu_sent_clear();
    EXPECT_EQ(sysex_send(dump.data(), (long)dump.size(), &r), 1);
    EXPECT_EQ(r.messages, 2);
    EXPECT_EQ(mpu_sent(sent, (int)sizeof sent), 74);
}

}  // namespace
