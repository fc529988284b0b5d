// The master keyboard's thru to the cable.
#include "platform/pc/keyboard.h"

#include <time.h>
#include <cstdint>

#include "platform/midi_ports/midi_port.h"
#include "platform/pc/mpu401.h"

namespace {

// Where the keyboard plays.
struct Keyboard {
    int emulated;           // the emulated instrument is the cable
    SixtrakListener sound;  // its sound, nullptr when it has none
    int channel;            // 0..15
    uint64_t last_us;       // when the thru last sent to a real port (+1), 0 never
};

Keyboard keyboard = {.emulated = 0, .sound = nullptr, .channel = 0, .last_us = 0};

uint64_t monotonic_us() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000000 + (uint64_t)t.tv_nsec / 1000 + 1;
}

// Sends a played message to the real port, after the enable when the thru begins or has
// been silent a while.
void send_on(const unsigned char *out, int n) {
    static const unsigned char enable[] = {0xF0, 0x01, 0x7E, 0xF7};
    uint64_t now = monotonic_us();
    if (keyboard.last_us == 0 || now - keyboard.last_us >= KEYBOARD_SILENCE_MS * 1000ull)
        midi_port_send(enable, (int)sizeof enable);
    keyboard.last_us = now;
    midi_port_send(out, n);
}

void take(void *, const unsigned char *msg, int len) {
    unsigned char out[KEYBOARD_MESSAGE_MAX];
    int n = keyboard_thru(msg, len, out, keyboard.channel);
    int kind, a, b;
    if (n == 0) return;
    if (!keyboard.emulated)
        send_on(out, n);
    else if (keyboard.sound != nullptr && sixtrak_sound_of(out, n, &kind, &a, &b) == 0)
        keyboard.sound(nullptr, kind, a, b);
}

}  // namespace

int keyboard_thru(const unsigned char *msg, int len, unsigned char *out, int channel) {
    int kind, a, b;
    if (len > KEYBOARD_MESSAGE_MAX || sixtrak_sound_of(msg, len, &kind, &a, &b) != 0) return 0;
    out[0] = (unsigned char)((msg[0] & 0xF0) | (channel & 0x0F));
    for (int i = 1; i < len; i++) out[i] = (unsigned char)(msg[i] & 0x7F);
    return len;
}

int keyboard_open(const char *port, SixtrakListener emulated_sound, int channel) {
    keyboard.emulated = mpu_sixtrak() != nullptr;
    keyboard.sound = emulated_sound;
    keyboard.channel = channel & 0x0F;
    keyboard.last_us = 0;
    return midi_input_open(port, "tonrix keyboard", take, nullptr);
}

void keyboard_close() { midi_input_close(); }
