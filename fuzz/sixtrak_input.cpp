// Fuzz target: the emulated Six-Trak's MIDI input (sixtrak_receive), byte by byte.
//
// The first input byte chooses the room given for a reply (so that a small reply buffer
// is tried too); the rest is MIDI IN. Checked on every input:
// - a reply is never larger than its room, and is always a whole program dump
//   F0 01 05 n, 32 nibbles, F7 for a program n below 100, with n's current nibbles;
// - memory nibbles stay 0..15, the edit buffer within each parameter's bits, the program
//   below 100; the log never holds more than its size and every entry describes itself
//   within the buffer given.
// The instrument is volatile (no memory file) and starts each input from the factory
// programs at power-up.
#include <cstring>
#include <initializer_list>

#include "fuzz/fuzz_platform.h"
#include "sixtrak/sixtrak.h"

namespace {

Sixtrak synth;
unsigned char factory[SIXTRAK_PROGRAMS][SIXTRAK_NIBBLES];

void check_state(const Sixtrak &s) {
    FUZZ_CHECK(s.program >= 0 && s.program < SIXTRAK_PROGRAMS);
    for (int p = 0; p < SIXTRAK_PROGRAMS; p++)
        for (int i = 0; i < SIXTRAK_NIBBLES; i++) FUZZ_CHECK(s.memory[p][i] <= 15);
    for (int i = 0; i < SIXTRAK_PARAMS; i++) {
        int bits = sixtrak_param_bits(i);
        FUZZ_CHECK(bits >= 1 && bits <= 7);
        FUZZ_CHECK(s.edit[i] >= 0 && s.edit[i] < (1 << bits));
    }
    FUZZ_CHECK(s.store_errors == 0);
    int kept = sixtrak_log_count(&s);
    FUZZ_CHECK(kept >= 0 && kept <= SIXTRAK_LOG_SIZE);
    FUZZ_CHECK(sixtrak_log_entry(&s, kept) == nullptr && sixtrak_log_entry(&s, -1) == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::fuzz_platform_begin();
    sixtrak_open_volatile(&synth);
    sixtrak_factory_programs(factory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 16384) return 0;
    memcpy(synth.memory, factory, sizeof factory);
    sixtrak_power_up(&synth);
    int room = data[0] < 0x80 ? SIXTRAK_REPLY_SIZE * 2 : data[0] & 0x3F;

    unsigned char reply[SIXTRAK_REPLY_SIZE * 2];
    for (size_t i = 1; i < size; i++) {
        int n = sixtrak_receive(&synth, data[i], reply, room);
        FUZZ_CHECK(n == 0 || n == SIXTRAK_REPLY_SIZE);
        FUZZ_CHECK(n <= room);
        if (n == 0) continue;
        int p = reply[3];
        FUZZ_CHECK(reply[0] == 0xF0 && reply[1] == 0x01 && reply[2] == 0x05);
        FUZZ_CHECK(p < SIXTRAK_PROGRAMS && reply[36] == 0xF7);
        FUZZ_CHECK(memcmp(reply + 4, synth.memory[p], SIXTRAK_NIBBLES) == 0);
    }
    check_state(synth);

    // The latest log entries, described into buffers of several sizes.
    char text[512];
    int kept = sixtrak_log_count(&synth);
    for (int i = kept > 16 ? kept - 16 : 0; i < kept; i++) {
        const SixtrakMessage *m = sixtrak_log_entry(&synth, i);
        FUZZ_CHECK(m != nullptr);
        FUZZ_CHECK(m->len >= 1 && m->outcome >= 0 && m->outcome < SIXTRAK_OUTCOME_COUNT);
        for (int size_given : {1, 7, 40, (int)sizeof text}) {
            int n = sixtrak_describe(m, text, size_given);
            FUZZ_CHECK(n >= 0 && n < size_given && (int)strlen(text) == n);
            n = sixtrak_message_hex(m, text, size_given);
            FUZZ_CHECK(n >= 0 && n < size_given && (int)strlen(text) == n);
        }
    }
    if (kept > 0) FUZZ_CHECK(sixtrak_describe(sixtrak_log_last(&synth), text, 0) == -1);
    return 0;
}
