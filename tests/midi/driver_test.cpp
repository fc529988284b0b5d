// The MPU-401 port driver and the link's start-up, on the emulated interface.
#include "midi/midi.h"
#include "tests/midi/link_fixture.h"

namespace {

struct DriverOp {
    const char *name;
    int (*run)();
};

const DriverOp driver_ops[] = {
    {"mpu_command(MPU_RESET)", [] { return mpu_command(MPU_RESET); }},
    {"mpu_command(MPU_UART_MODE)", [] { return mpu_command(MPU_UART_MODE); }},
    {"midi_write(0x90)", [] { return midi_write(0x90); }},
    {"midi_read()", [] { return midi_read(); }},
    {"midi_flush()",
     [] {
         midi_flush();
         return -1;
     }},
};

TEST_F(Link, StatusAlwaysFFTimesOutAfter255ReadsWritingNothing) {
    begin(HARNESS_SIXTRAK);
    for (const DriverOp &op : driver_ops) {
        SCOPED_TRACE(op.name);
        mpu_power_up();
        mpu_force_status(0xFF, -1);
        EXPECT_EQ(op.run(), -1);
        MpuStats st = mpu_stats();
        EXPECT_EQ(st.status_reads, 255);
        EXPECT_EQ(st.data_writes, 0);
        EXPECT_EQ(st.commands, 0);
        EXPECT_EQ(st.data_reads, 0);
        EXPECT_EQ(cpu_interrupts_enabled(), 1);
    }
}

TEST_F(Link, WriteWaitsForBit6UpToTheLastRead) {
    begin(HARNESS_NO_MIDI);
    struct Case {
        int busy_reads;    // status reads that show bit 6 set first
        int result;        // midi_write's result
        const char *sent;  // what reached the data port
    };
    const Case cases[] = {
        {0, 0x1FF, "FF"},
        {254, 0x1FF, "FF"},  // bit 6 clear on the 255th read still counts
        {255, -1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "busy for " << c.busy_reads << " reads");
        mpu_power_up();
        mpu_force_status(0xC0, c.busy_reads);
        EXPECT_EQ(midi_write(0x1FF), c.result);
        EXPECT_EQ(sent_hex(), c.sent);
        EXPECT_EQ(mpu_stats().status_reads, c.busy_reads < 255 ? c.busy_reads + 1 : 255);
    }
}

TEST_F(Link, CommandsAreAcknowledgedAndOtherBytesRefused) {
    begin(HARNESS_NO_MIDI);
    EXPECT_EQ(mpu_command(MPU_RESET), MPU_ACK);
    EXPECT_EQ(mpu_uart_mode(), 0);
    EXPECT_EQ(mpu_command(MPU_UART_MODE), MPU_ACK);
    EXPECT_EQ(mpu_uart_mode(), 1);
    EXPECT_EQ(cpu_interrupts_enabled(), 1);

    // In UART mode the interface takes no command but reset: a byte waiting at the data
    // port is taken for the answer, refused, and lost.
    const unsigned char stray = 0x42;
    mpu_receive(&stray, 1);
    EXPECT_EQ(mpu_command(MPU_UART_MODE), -1);
    EXPECT_EQ(cpu_interrupts_enabled(), 1);
    EXPECT_EQ(midi_read(), -1);

    // No answer at all: the acknowledge wait times out, interrupts enabled again.
    long before = mpu_stats().status_reads;
    EXPECT_EQ(mpu_command(MPU_UART_MODE), -1);
    EXPECT_EQ(mpu_stats().status_reads - before, 1 + 255);
    EXPECT_EQ(cpu_interrupts_enabled(), 1);

    EXPECT_EQ(mpu_command(MPU_RESET), MPU_ACK);  // reset is taken in UART mode too
    EXPECT_EQ(mpu_uart_mode(), 0);
}

TEST_F(Link, ReadReturnsEveryByteAndFlushReadsUntilATimeOut) {
    begin(HARNESS_NO_MIDI);
    const unsigned char pending[] = {0xFF, 0x00, 0xFF, 0x7F};
    mpu_receive(pending, 1);
    EXPECT_EQ(midi_read(), 255);  // 0xFF is a byte, not a time-out
    EXPECT_EQ(midi_read(), -1);

    mpu_receive(pending, sizeof pending);
    uint64_t t0 = clock_us();
    midi_flush();
    uint64_t took = clock_us() - t0;
    EXPECT_EQ(mpu_stats().data_reads, 1 + 4);
    EXPECT_EQ(midi_read(), -1);
    // The flush ends with one time-out: 255 empty reads, 5 ms.
    EXPECT_GE(took, 5000u);
    EXPECT_LE(took, 5100u);
}

TEST_F(Link, EmptyReadsLastFiveMillisecondsAndAByteEndsTheWait) {
    begin(HARNESS_SIXTRAK_REALISTIC);
    uint64_t t0 = clock_us();
    EXPECT_EQ(midi_read(), -1);
    EXPECT_EQ(clock_us() - t0, 5000u);

    // Output at the wire rate: the interface holds one byte while the one before it is on
    // the wire (320 us), so a third byte waits until the first has gone.
    mpu_power_up();
    t0 = clock_us();
    midi_write(0x90);
    midi_write(0x3C);
    EXPECT_LT(clock_us() - t0, 100u);
    midi_write(0x40);
    uint64_t written = clock_us() - t0;
    EXPECT_GE(written, 320u);
    EXPECT_LE(written, 360u);
    // Nothing comes back: the next read waits its own budget only.
    t0 = clock_us();
    EXPECT_EQ(midi_read(), -1);
    EXPECT_NEAR((double)(clock_us() - t0), 5000.0, 2.0);
}

TEST_F(Link, SynthInitFlushesThenSendsItsSevenBytes) {
    begin(HARNESS_SIXTRAK);
    const unsigned char pending[] = {0xF0, 0x01, 0x05, 0x90, 0x3C};
    mpu_receive(pending, sizeof pending);
    synth_init();
    EXPECT_EQ(sent_hex(), "F0 01 7E F7 B0 7D 00");
    EXPECT_EQ(mpu_stats().data_reads, 5);  // the pending bytes were read and dropped
    EXPECT_EQ(midi_read(), -1);
    Sixtrak *s = mpu_sixtrak();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->enabled, 1);
    EXPECT_EQ(s->omni, 1);
}

}  // namespace
