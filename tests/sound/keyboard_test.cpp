// The master keyboard's thru: which messages are played on, and on which channel.
#include <gtest/gtest.h>

#include <vector>

#include "platform/pc/keyboard.h"
#include "tests/hex.h"

namespace {

TEST(Keyboard, PlaysNotesBendAndTheModWheelOnChannelOne) {
    struct Case {
        const char *in, *out;
    };
    const Case cases[] = {
        {"90 3C 64", "90 3C 64"},  // Note On
        {"95 3C 64", "90 3C 64"},  // from channel 6, onto channel 1
        {"8F 3C 40", "80 3C 40"},  // Note Off
        {"9F 3C 00", "90 3C 00"},  // Note On, velocity 0
        {"E2 00 40", "E0 00 40"},  // pitch bend
        {"B1 01 50", "B0 01 50"},  // mod wheel
        {"B0 7B 00", "B0 7B 00"},  // All Notes Off
        {"B0 15 40", ""},          // another controller: the editor's, not the keyboard's
        {"C0 05", ""},             // a program change
        {"D0 40", ""},             // channel pressure
        {"F8", ""},                // clock
        {"F0 01 00 05 F7", ""},    // system exclusive
        {"90 3C", ""},             // cut short
    };
    for (const Case &c : cases) {
        std::vector<unsigned char> in = parse_hex(c.in);
        unsigned char out[KEYBOARD_MESSAGE_MAX];
        int n = keyboard_thru(in.data(), (int)in.size(), out);
        EXPECT_EQ(hex_bytes(out, n), c.out) << c.in;
    }
}

TEST(Keyboard, PlaysOnTheInstrumentsChannel) {
    const char *cases[][2] = {{"95 3C 64", "9B 3C 64"}, {"E0 00 40", "EB 00 40"}, {"C0 05", ""}};
    for (const auto &c : cases) {
        std::vector<unsigned char> in = parse_hex(c[0]);
        unsigned char out[KEYBOARD_MESSAGE_MAX];
        int n = keyboard_thru(in.data(), (int)in.size(), out, 11);  // channel 12
        EXPECT_EQ(hex_bytes(out, n), c[1]) << c[0];
    }
}

}  // namespace
