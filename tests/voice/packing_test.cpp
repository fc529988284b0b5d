// Packing the 36 values into the 32 nibbles and back: known vectors, the layout bit by
// bit, and round trips.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/files.h"
#include "voice/voice.h"

namespace {

// The widest value a parameter's field holds: all its bits set.
int field_max(int p) { return (1 << bit_count(param_table[p].max)) - 1; }

// The values packed and unpacked.
int16_t values[PARAM_COUNT];

void clear_values() {
    for (int16_t &v : values) v = 0;
}

// Where each bit of the nibbles comes from: {parameter, bit of its value}, bit 3 first;
// parameter -1 marks a bit that is always 0.
struct BitSource {
    int param, bit;
};
// clang-format off
const BitSource nibble_map[32][4] = {
    /*  0 */ {{0, 3}, {0, 2}, {0, 1}, {0, 0}},
    /*  1 */ {{1, 1}, {1, 0}, {0, 5}, {0, 4}},
    /*  2 */ {{2, 0}, {1, 4}, {1, 3}, {1, 2}},
    /*  3 */ {{4, 0}, {2, 3}, {2, 2}, {2, 1}},
    /*  4 */ {{6, 0}, {4, 3}, {4, 2}, {4, 1}},
    /*  5 */ {{7, 0}, {6, 3}, {6, 2}, {6, 1}},
    /*  6 */ {{8, 0}, {7, 3}, {7, 2}, {7, 1}},
    /*  7 */ {{9, 0}, {8, 3}, {8, 2}, {8, 1}},
    /*  8 */ {{13, 0}, {9, 3}, {9, 2}, {9, 1}},
    /*  9 */ {{13, 4}, {13, 3}, {13, 2}, {13, 1}},
    /* 10 */ {{15, 2}, {15, 1}, {15, 0}, {13, 5}},
    /* 11 */ {{16, 2}, {16, 1}, {16, 0}, {15, 3}},
    /* 12 */ {{18, 1}, {18, 0}, {16, 4}, {16, 3}},
    /* 13 */ {{19, 0}, {18, 4}, {18, 3}, {18, 2}},
    /* 14 */ {{19, 4}, {19, 3}, {19, 2}, {19, 1}},
    /* 15 */ {{20, 1}, {20, 0}, {19, 6}, {19, 5}},
    /* 16 */ {{20, 5}, {20, 4}, {20, 3}, {20, 2}},
    /* 17 */ {{21, 3}, {21, 2}, {21, 1}, {21, 0}},
    /* 18 */ {{23, 3}, {23, 2}, {23, 1}, {23, 0}},
    /* 19 */ {{24, 3}, {24, 2}, {24, 1}, {24, 0}},
    /* 20 */ {{25, 3}, {25, 2}, {25, 1}, {25, 0}},
    /* 21 */ {{26, 3}, {26, 2}, {26, 1}, {26, 0}},
    /* 22 */ {{29, 3}, {29, 2}, {29, 1}, {29, 0}},
    /* 23 */ {{34, 1}, {34, 0}, {29, 5}, {29, 4}},
    /* 24 */ {{30, 1}, {30, 0}, {34, 3}, {34, 2}},
    /* 25 */ {{31, 1}, {31, 0}, {30, 3}, {30, 2}},
    /* 26 */ {{32, 1}, {32, 0}, {31, 3}, {31, 2}},
    /* 27 */ {{33, 1}, {33, 0}, {32, 3}, {32, 2}},
    /* 28 */ {{11, 0}, {10, 0}, {33, 3}, {33, 2}},
    /* 29 */ {{35, 0}, {22, 0}, {5, 0}, {12, 0}},
    /* 30 */ {{27, 0}, {14, 0}, {3, 0}, {17, 0}},
    /* 31 */ {{-1, 0}, {-1, 0}, {28, 1}, {28, 0}},
};
// clang-format on

struct Nibble {
    int index, value;
};

struct PackCase {
    const char *what;
    std::vector<Nibble> values;    // {parameter, value}; all others 0
    std::vector<Nibble> expected;  // {nibble, value}; all others 0
};

TEST(Packing, KnownVectors) {
    const PackCase cases[] = {
        {"all zero", {}, {}},
        {"Osc Fine Frequency 31", {{1, 31}}, {{1, 0x0C}, {2, 0x07}}},
        {"Filt Cutoff Freq 127", {{19, 127}}, {{13, 0x08}, {14, 0x0F}, {15, 0x03}}},
        {"Unison 1", {{35, 1}}, {{29, 0x08}}},
        {"Filt Keyboard Amt 2", {{28, 2}}, {{31, 0x02}}},
        {"Filt Keyboard Amt 3", {{28, 3}}, {{31, 0x03}}},
        {"Osc Coarse Frequency 65 keeps 6 bits", {{0, 65}}, {{0, 0x01}}},
        {"Filt Cutoff Freq 128 keeps 7 bits", {{19, 128}}, {}},
        {"Osc Pulse Width 63", {{13, 63}}, {{8, 0x08}, {9, 0x0F}, {10, 0x01}}},
    };
    for (const PackCase &c : cases) {
        SCOPED_TRACE(c.what);
        clear_values();
        for (const Nibble &v : c.values) values[v.index] = static_cast<int16_t>(v.value);
        char expected[32] = {};
        for (const Nibble &n : c.expected) expected[n.index] = static_cast<char>(n.value);
        char out[32];
        memset(out, 0x55, sizeof out);
        pack_values(values, out);
        for (int i = 0; i < 32; i++) EXPECT_EQ(out[i], expected[i]) << "nibble " << i;
    }
}

TEST(Packing, UnpackFillsOrClearsEveryValue) {
    struct Case {
        unsigned char byte;  // every input byte
        int all_ones;        // 1: each value at its field's maximum, 0: each value 0
    };
    const Case cases[] = {{0x40, 0}, {0x00, 0}, {0xF0, 0}, {0x4F, 1}, {0x0F, 1}, {0xFF, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "bytes 0x" << std::hex << int(c.byte));
        char in[32];
        memset(in, c.byte, sizeof in);
        for (int16_t &v : values) v = 99;
        unpack_values(in, values);
        for (int p = 0; p < PARAM_COUNT; p++)
            EXPECT_EQ(values[p], c.all_ones ? field_max(p) : 0) << "parameter " << p;
    }
    // Beyond max where the field allows: 63 for the coarse frequency, 3 for the keyboard.
    EXPECT_EQ(field_max(0), 63);
    EXPECT_EQ(field_max(28), 3);
}

// Every bit of every value lands on its own nibble bit, and back.
TEST(Packing, EveryBitHasItsPlace) {
    int mapped = 0;
    for (int n = 0; n < 32; n++) {
        for (int k = 0; k < 4; k++) {
            const BitSource &src = nibble_map[n][3 - k];
            SCOPED_TRACE(testing::Message() << "nibble " << n << " bit " << k);
            char in[32] = {};
            in[n] = static_cast<char>(0x40 | (1 << k));
            unpack_values(in, values);
            for (int p = 0; p < PARAM_COUNT; p++) {
                int want = src.param == p ? 1 << src.bit : 0;
                EXPECT_EQ(values[p], want) << "parameter " << p;
            }
            if (src.param < 0) continue;
            mapped++;
            clear_values();
            values[src.param] = static_cast<int16_t>(1 << src.bit);
            char out[32];
            pack_values(values, out);
            for (int i = 0; i < 32; i++)
                EXPECT_EQ(out[i], i == n ? 1 << k : 0) << "output nibble " << i;
        }
    }
    EXPECT_EQ(mapped, 126);
}

// With every other value at its field's maximum, each value in its field's range comes
// back unchanged and disturbs no neighbour.
TEST(Packing, EveryValueRoundTrips) {
    for (int p = 0; p < PARAM_COUNT; p++) {
        for (int v = 0; v <= field_max(p); v++) {
            SCOPED_TRACE(testing::Message() << "parameter " << p << " value " << v);
            int16_t want[PARAM_COUNT];
            for (int q = 0; q < PARAM_COUNT; q++) want[q] = static_cast<int16_t>(field_max(q));
            want[p] = static_cast<int16_t>(v);
            memcpy(values, want, sizeof want);
            char buf[32];
            pack_values(values, buf);
            clear_values();
            unpack_values(buf, values);
            ASSERT_EQ(memcmp(values, want, sizeof want), 0);
        }
    }
}

// Every nibble pattern, received (bit 6 set) or packed, in every position, comes back as
// its low 4 bits; bits 2 and 3 of the last nibble belong to nothing and come back 0.
TEST(Packing, EveryNibbleRoundTrips) {
    const int high_bits[] = {0x00, 0x40};
    for (int high : high_bits) {
        for (int n = 0; n < 32; n++) {
            for (int pattern = 0; pattern < 16; pattern++) {
                SCOPED_TRACE(testing::Message() << "nibble " << n << " pattern " << pattern
                                                << " high 0x" << std::hex << high);
                char in[32];
                memset(in, high, sizeof in);
                in[n] = static_cast<char>(high | pattern);
                unpack_values(in, values);
                char out[32];
                pack_values(values, out);
                for (int i = 0; i < 32; i++) {
                    int want = i != n ? 0 : n == 31 ? pattern & 0x03 : pattern;
                    ASSERT_EQ(out[i], want) << "output nibble " << i;
                }
            }
        }
    }
}

// A voice made from its nibbles keeps them as they came (bit 6 of a received byte, 0xFF
// where a byte never came, the two bits no field covers) and holds their values; packed
// from its values, its bytes are the editors' clean ones.
TEST(Voice, KeepsItsNibblesUntilPacked) {
    char received[32];
    for (int i = 0; i < 32; i++) received[i] = static_cast<char>(0x40 | (i % 16));
    received[31] = 0x4E;  // bits 2 and 3 set, Filt Keyboard Amt 2
    received[5] = static_cast<char>(0xFF);
    char name[32];
    memset(name, 'N', sizeof name);  // 32 characters, no NUL
    Voice voice;
    memset(&voice, 0x55, sizeof voice);
    voice_from_nibbles(&voice, name, received);
    EXPECT_EQ(memcmp(voice.nibbles, received, 32), 0);
    EXPECT_EQ(memcmp(voice.name, name, 32), 0);
    unpack_values(received, values);
    EXPECT_EQ(memcmp(voice.values, values, sizeof values), 0);
    EXPECT_EQ(voice.values[28], 2);

    voice_from_nibbles(&voice, nullptr, received);
    EXPECT_EQ(std::string(voice.name, 32), std::string(31, ' ') + std::string(1, '\0'));

    voice.values[19] = 127;
    voice_pack(&voice);
    char clean[32];
    pack_values(voice.values, clean);
    EXPECT_EQ(memcmp(voice.nibbles, clean, 32), 0);
    EXPECT_EQ(voice.nibbles[31], 0x02) << "bits 2 and 3 of nibble 31 are cleared";
    for (int i = 0; i < 32; i++) EXPECT_EQ(voice.nibbles[i] & 0xF0, 0) << "nibble " << i;
}

// A bank's slot is a voice only where the bank holds it whole.
TEST(Voice, FromABankSlot) {
    static Bank bank;
    memset(&bank, 0, sizeof bank);
    bank.first = 10;
    bank.last = 12;
    for (int v = 10; v <= 12; v++) {
        memset(bank.names[v], 'a' + v - 10, BANK_NAME_SIZE);
        memset(bank.data[v], 0x40 + v - 10, BANK_DATA_SIZE);
        bank.whole[v] = v != 12;
    }
    const struct {
        int slot, result;
    } cases[] = {{10, 0}, {11, 0}, {12, -1}, {9, -1}, {13, -1}, {-1, -1}, {100, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot);
        Voice voice;
        memset(&voice, 0x55, sizeof voice);
        ASSERT_EQ(voice_from_bank(&voice, &bank, c.slot), c.result);
        if (c.result != 0) {
            EXPECT_EQ(voice.name[0], 0x55) << "untouched";
            continue;
        }
        EXPECT_EQ(memcmp(voice.name, bank.names[c.slot], 32), 0);
        EXPECT_EQ(memcmp(voice.nibbles, bank.data[c.slot], 32), 0);
        unpack_values(bank.data[c.slot], values);
        EXPECT_EQ(memcmp(voice.values, values, sizeof values), 0);
    }
}

// The editors' repacking: the fields from the values, every byte 0..15, and the two bits
// of nibble 31 that no field covers as the nibbles held them.
TEST(Voice, RepackKeepsTheBitsNoFieldCovers) {
    struct Case {
        int last_in;   // nibble 31 before
        int keyboard;  // "Filt Keyboard Amt", the field in its bits 0 and 1
        int last_out;
    };
    const Case cases[] = {{0x4E, 1, 0x0D}, {0x43, 0, 0x00}, {0xFF, 2, 0x0E}, {0x08, 3, 0x0B}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.last_in << " " << c.keyboard);
        char nibbles[32];
        memset(nibbles, 0x4F, sizeof nibbles);
        nibbles[31] = (char)c.last_in;
        memset(param_values, 0, sizeof param_values);
        param_values[19] = 127;
        param_values[28] = (int16_t)c.keyboard;
        repack_voice(nibbles);
        char want[32];
        pack_values(param_values, want);
        EXPECT_EQ(memcmp(nibbles, want, 31), 0);
        EXPECT_EQ(nibbles[31], c.last_out);
    }
    memset(param_values, 0, sizeof param_values);
}

// The screens' forms work on the current voice, and current_voice hands it on whole.
TEST(Voice, CurrentVoice) {
    char in[32];
    for (int i = 0; i < 32; i++) in[i] = static_cast<char>(0x40 | ((i * 7) % 16));
    memcpy(packed_voice, in, 32);
    memcpy(voice_name, "Current", 8);
    unpack_voice(packed_voice);
    unpack_values(in, values);
    EXPECT_EQ(memcmp(param_values, values, sizeof values), 0);
    Voice voice;
    current_voice(&voice);
    EXPECT_EQ(memcmp(voice.values, param_values, sizeof param_values), 0);
    EXPECT_EQ(memcmp(voice.nibbles, in, 32), 0);
    EXPECT_EQ(memcmp(voice.name, voice_name, 32), 0);
    param_values[19] = 100;
    char out[32], want[32];
    pack_voice(out);
    pack_values(param_values, want);
    EXPECT_EQ(memcmp(out, want, 32), 0);
    memcpy(packed_voice, "                                ", 33);
    memset(voice_name, 0, sizeof voice_name);
    memset(param_values, 0, sizeof param_values);
}

TEST(Packing, BufferStartsBlank) {
    EXPECT_EQ(sizeof packed_voice, 33u);
    EXPECT_STREQ(packed_voice, "                                ");
}

}  // namespace
