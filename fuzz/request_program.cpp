// Fuzz target: request_program's parse of a reply, through the MPU-401 driver and the
// emulated interface with nothing on the cable. The input's bytes arrive at MIDI IN as the
// instrument's answer; every read after the last of them times out.
//
// Input: one byte choosing the program number, one choosing how many reads may time out
// at the end of the reply (0 or 1, or without limit for 0xFF), then the reply.
// A reply shorter than the reads need is padded with data bytes up to that bound, so that
// most runs stay fast (a time-out costs 255 status reads) while every time-out path,
// including no reply at all, is still taken.
//
// Checked: exactly F0 01 00 n F7 goes out; the 32 bytes are filled by position, each read
// ORed with 0x40 (0xFF for a read that timed out); the result is the buffer exactly when
// the F0 was found within the 36 reads of the search and none of the 36 reads after it
// timed out; interrupts are left enabled; unread bytes stay at MIDI IN.
#include <cstring>

#include "fuzz/fuzz_platform.h"
#include "midi/midi.h"
#include "platform/mpu401.h"

namespace {

enum { SEARCH = 36, AFTER = 36, MAX_READS = SEARCH + AFTER };

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::fuzz_platform_begin();
    mpu_power_up();
    mpu_attach_none();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    int n = data[0];
    int timeouts = data[1] == 0xFF ? MAX_READS : data[1] & 1;
    static unsigned char reply[4096 + MAX_READS];
    size_t len = size - 2;
    memcpy(reply, data + 2, len);
    while (len + (size_t)timeouts < MAX_READS) reply[len++] = 0x00;

    mpu_power_up();
    mpu_sent_clear();
    mpu_receive(reply, (int)len);

    char buf[VOICE_DATA_SIZE + 1];
    memset(buf, 0x55, sizeof buf);
    char *r = request_program(n, buf);

    // What the parse must have made of the reads: reply bytes, then time-outs.
    auto read_at = [&](size_t i) { return i < len ? (int)reply[i] : -1; };
    size_t at = 0;
    bool found = false;
    while (at < SEARCH && !found) found = read_at(at++) == 0xF0;
    bool timed_out = false;
    for (int i = 0; i < 3; i++) timed_out |= read_at(at++) < 0;
    for (int i = 0; i < VOICE_DATA_SIZE; i++) {
        int b = read_at(at++);
        timed_out |= b < 0;
        FUZZ_CHECK(buf[i] == (char)(b | 0x40));
    }
    timed_out |= read_at(at++) < 0;
    FUZZ_CHECK(buf[VOICE_DATA_SIZE] == 0x55);
    FUZZ_CHECK(r == (found && !timed_out ? buf : nullptr));

    unsigned char sent[16];
    FUZZ_CHECK(mpu_sent(sent, (int)sizeof sent) == 5);
    const unsigned char want[5] = {0xF0, 0x01, 0x00, (unsigned char)n, 0xF7};
    FUZZ_CHECK(memcmp(sent, want, 5) == 0);
    FUZZ_CHECK(cpu_interrupts_enabled());

    // The bytes the parse did not read are still waiting.
    size_t unread = at < len ? len - at : 0;
    for (size_t i = 0; i < unread; i++) FUZZ_CHECK(midi_read() == reply[at + i]);
    FUZZ_CHECK(midi_read() == -1);
    return 0;
}
