// The master keyboard's thru to the cable.
#include "platform/pc/keyboard.h"

#include "platform/midi_ports/midi_port.h"
#include "platform/pc/mpu401.h"

namespace {

// Where the keyboard plays.
struct Keyboard {
    int emulated;           // the emulated instrument is the cable
    SixtrakListener sound;  // its sound, nullptr when it has none
};

Keyboard keyboard = {.emulated = 0, .sound = nullptr};

void take(void *, const unsigned char *msg, int len) {
    unsigned char out[KEYBOARD_MESSAGE_MAX];
    int n = keyboard_thru(msg, len, out);
    int kind, a, b;
    if (n == 0) return;
    if (!keyboard.emulated)
        midi_port_send(out, n);
    else if (keyboard.sound != nullptr && sixtrak_sound_of(out, n, &kind, &a, &b) == 0)
        keyboard.sound(nullptr, kind, a, b);
}

}  // namespace

int keyboard_thru(const unsigned char *msg, int len, unsigned char *out) {
    int kind, a, b;
    if (len > KEYBOARD_MESSAGE_MAX || sixtrak_sound_of(msg, len, &kind, &a, &b) != 0) return 0;
    out[0] = (unsigned char)(msg[0] & 0xF0);
    for (int i = 1; i < len; i++) out[i] = (unsigned char)(msg[i] & 0x7F);
    return len;
}

int keyboard_open(const char *port, SixtrakListener emulated_sound) {
    keyboard.emulated = mpu_sixtrak() != nullptr;
    keyboard.sound = emulated_sound;
    return midi_input_open(port, "tonrix keyboard", take, nullptr);
}

void keyboard_close() { midi_input_close(); }
