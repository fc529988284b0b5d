// The emulated Six-Trak: gating, dumps and stores, the memory file, controllers and
// program changes, and input it must survive.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sixtrak/sixtrak.h"

#include "tests/hex.h"

namespace {

// Feeds bytes to the instrument; returns everything it sent back, as hex.
std::string feed(Sixtrak *s, const std::vector<unsigned char> &bytes) {
    std::vector<unsigned char> out;
    unsigned char reply[SIXTRAK_REPLY_MAX];
    for (unsigned char b : bytes) {
        int n = sixtrak_receive(s, b, reply, sizeof reply);
        out.insert(out.end(), reply, reply + n);
    }
    return hex_bytes(out.data(), (int)out.size());
}

std::string feed(Sixtrak *s, const char *hex) { return feed(s, parse_hex(hex)); }

std::string dump_hex(int n, const unsigned char *nibbles) {
    std::vector<unsigned char> d = {0xF0, 0x01, 0x05, (unsigned char)n};
    d.insert(d.end(), nibbles, nibbles + 32);
    d.push_back(0xF7);
    return hex_bytes(d.data(), (int)d.size());
}

std::vector<unsigned char> store_message(int n, const unsigned char *nibbles) {
    return parse_hex(dump_hex(n, nibbles).c_str());
}

// A fresh temporary directory for memory files, removed afterwards.
struct MemoryDir : ::testing::Test {
    char dir[256];
    void SetUp() override {
        const char *tmp = getenv("TMPDIR");
        snprintf(dir, sizeof dir, "%s/sixtrak-test-XXXXXX", tmp && *tmp ? tmp : "/tmp");
        ASSERT_NE(mkdtemp(dir), nullptr);
    }
    void TearDown() override {
        std::string cmd = std::string("rm -rf '") + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    std::string path(const char *name) { return std::string(dir) + "/" + name; }
};

std::vector<unsigned char> read_file(const std::string &p) {
    std::vector<unsigned char> v;
    FILE *f = fopen(p.c_str(), "rb");
    if (!f) return v;
    int c;
    while ((c = fgetc(f)) != EOF) v.push_back((unsigned char)c);
    fclose(f);
    return v;
}

void write_file(const std::string &p, const std::vector<unsigned char> &v) {
    FILE *f = fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!v.empty()) fwrite(v.data(), 1, v.size(), f);
    fclose(f);
}

TEST(Sixtrak, OnlyDumpsAndProgramDataUntilEnabled) {
    static Sixtrak s;
    sixtrak_open_volatile(&s);
    int before[SIXTRAK_PARAMS];
    memcpy(before, s.edit, sizeof before);

    EXPECT_EQ(feed(&s, "F0 01 00 04 F7"), dump_hex(4, s.memory[4]));  // answered at once
    EXPECT_EQ(feed(&s, "C0 05 B0 15 7F"), "");
    EXPECT_EQ(s.program, 0);
    EXPECT_EQ(memcmp(s.edit, before, sizeof before), 0);
    EXPECT_EQ(sixtrak_log_last(&s)->outcome, SIXTRAK_IGNORED);

    feed(&s, "F0 01 7E F7");
    EXPECT_EQ(s.enabled, 1);
    feed(&s, "C0 05 B0 15 7F");
    EXPECT_EQ(s.program, 5);
    EXPECT_EQ(s.edit[19], 127);
    EXPECT_EQ(sixtrak_log_last(&s)->outcome, SIXTRAK_APPLIED);

    sixtrak_power_up(&s);
    EXPECT_EQ(s.enabled, 0);
    feed(&s, "C0 07");
    EXPECT_EQ(s.program, 0);
}

TEST(Sixtrak, ControllersSetTheEditBufferByShift) {
    static Sixtrak s;
    sixtrak_open_volatile(&s);
    feed(&s, "F0 01 7E F7");
    struct Case {
        const char *bytes;
        int index, value;  // edit buffer entry and its value afterwards
    };
    const Case cases[] = {
        {"B0 02 61", 0, 48},                               // 6 bits: >> 1
        {"B0 03 7C", 1, 31},                               // 5 bits: >> 2
        {"B0 05 40", 3, 1},                                // a switch: >> 6
        {"B0 05 3F", 3, 0},        {"B0 15 7F", 19, 127},  // 7 bits
        {"B0 1E 40", 28, 2},                               // 2 bits: >> 5
        {"B0 25 40", 35, 1},                               // the last one, controller 37
        {"B0 24 50 25 00", 35, 0},                         // running status
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        feed(&s, c.bytes);
        EXPECT_EQ(s.edit[c.index], c.value);
    }
    int before[SIXTRAK_PARAMS];
    memcpy(before, s.edit, sizeof before);
    feed(&s, "B0 01 7F B0 26 7F B0 07 7F");  // controllers 1, 38 and 7 (7 is a parameter)
    before[5] = 1;                           // controller 7: "Osc Env Invert"
    EXPECT_EQ(memcmp(s.edit, before, sizeof before), 0);
}

TEST(Sixtrak, ProgramChangeLoadsTheEditBufferAndOmniOpensOtherChannels) {
    static Sixtrak s;
    sixtrak_open_volatile(&s);
    feed(&s, "F0 01 7E F7");
    int values[SIXTRAK_PARAMS];
    sixtrak_unpack(s.memory[33], values);
    feed(&s, "C0 21");
    EXPECT_EQ(s.program, 33);
    EXPECT_EQ(memcmp(s.edit, values, sizeof values), 0);

    feed(&s, "C0 64");  // 100: no such program
    EXPECT_EQ(s.program, 33);

    feed(&s, "B0 7C 00 C1 02 B1 15 00");  // omni off, then channel 2
    EXPECT_EQ(s.program, 33);
    EXPECT_NE(s.edit[19], 0);
    feed(&s, "B0 7D 00 C1 02");
    EXPECT_EQ(s.omni, 1);
    EXPECT_EQ(s.program, 2);
}

// Which channels it hears in each mode, and which mode messages it takes where.
TEST(Sixtrak, ModesFollowTheMessagesOnTheBasicChannel) {
    struct Case {
        const char *what, *switches, *bytes;
        int mode, channel;             // afterwards (channel 1 to 16)
        std::vector<int> heard, deaf;  // channels 1 to 16 a program change is taken on or not
    };
    const Case cases[] = {
        {"power-up", "", "", 1, 1, {1, 2, 16}, {}},
        {"omni off off the basic channel", "", "B1 7C 00", 1, 1, {2}, {}},
        {"omni off", "", "B0 7C 00", 3, 1, {1}, {2, 16}},
        {"omni on off the basic channel", "", "B0 7C 00 B1 7D 00", 3, 1, {1}, {2}},
        {"omni on again", "", "B0 7C 00 B0 7D 00", 1, 1, {1, 2}, {}},
        {"mono on in omni", "", "B0 7E 00", 1, 1, {1, 9}, {}},
        {"mono on", "", "B0 7C 00 B0 7E 00", 4, 1, {1, 6}, {7, 16}},
        {"poly on", "", "B0 7C 00 B0 7E 00 B0 7F 00", 3, 1, {1}, {2}},
        {"double mode", "", "F0 01 7B 03 F7", 4, 4, {4, 9}, {3, 10}},
        {"double mode above channel 11", "", "F0 01 7B 0F F7", 4, 11, {11, 16}, {10, 1}},
        {"omni on from double mode", "", "F0 01 7B 03 F7 B3 7D 00", 1, 4, {1, 16}, {}},
        {"panel: channel 2, mode 3", "channel=2,mode=3", "", 3, 2, {2}, {1, 3}},
        {"omni off on channel 1 of a channel 2 instrument", "channel=2", "B0 7C 00", 1, 2, {1}, {}},
        {"omni off on its channel 2", "channel=2", "B1 7C 00", 3, 2, {2}, {1}},
        {"panel: mode 4 on channel 14", "channel=14,mode=4", "", 4, 11, {11, 16}, {10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        static Sixtrak s;
        sixtrak_open_volatile(&s);
        ASSERT_EQ(sixtrak_set_switches(&s, c.switches), 0);
        feed(&s, "F0 01 7E F7");
        feed(&s, c.bytes);
        EXPECT_EQ(sixtrak_mode(&s), c.mode);
        EXPECT_EQ(s.channel + 1, c.channel);
        int program = 10;
        for (int ch : c.heard) {
            feed(&s, {(unsigned char)(0xC0 + ch - 1), (unsigned char)++program});
            EXPECT_EQ(s.program, program) << "channel " << ch << " not heard";
        }
        for (int ch : c.deaf) {
            feed(&s, {(unsigned char)(0xC0 + ch - 1), 99});
            EXPECT_NE(s.program, 99) << "channel " << ch << " heard";
        }
    }
}

// What a listener is told, as "kind:a" words.
struct Heard {
    std::string events;
    static void hear(void *user, int kind, int a, int) {
        if (kind == SIXTRAK_SOUND_PARAM) return;
        static const char *const names[] = {"on", "off", "", "bend", "mod", "alloff"};
        Heard *h = (Heard *)user;
        h->events +=
            std::string(h->events.empty() ? "" : " ") + names[kind] + ":" + std::to_string(a);
    }
    std::string take() {
        std::string e = events;
        events.clear();
        return e;
    }
};

TEST(Sixtrak, WheelsWaitForTheEnableAndDoubleModeGivesEachVoiceItsChannel) {
    static Sixtrak s;
    sixtrak_open_volatile(&s);
    Heard h;
    sixtrak_listen(&s, Heard::hear, &h);
    struct Step {
        const char *bytes, *heard;
    };
    const Step steps[] = {
        {"90 3C 40 E0 00 50 B0 01 7F 80 3C 00", "on:60 off:60"},  // wheels not yet enabled
        {"F0 01 7E F7 E0 00 50 B0 01 7F", "bend:10240 mod:127"},
        {"F0 01 7C 01 F7", ""},  // per voice only in mode 4: ignored
        {"F0 01 7B 00 F7", "alloff:0"},
        {"90 3C 40 90 3E 40", "on:60 off:60 on:62"},  // one note a voice
        {"91 40 40 81 3C 00 81 40 00", "on:64 off:64"},
        {"96 40 40", ""},  // channel 7: no voice of its
        {"F0 01 7D 01 F7 E1 00 50 E0 00 40", "bend:8192"},
        {"F0 01 7C 01 F7 B1 01 10", "mod:16"},
        {"B0 7D 00 95 30 40 9F 31 40", "alloff:0 on:48 on:49"},  // omni again
    };
    for (const Step &st : steps) {
        feed(&s, st.bytes);
        EXPECT_EQ(h.take(), st.heard) << st.bytes;
    }
    sixtrak_listen(&s, nullptr, nullptr);
}

TEST(Sixtrak, APowerCycleForgetsTheEnableAndTheModeButNotTheChannelOrTheLog) {
    static Sixtrak s;
    sixtrak_open_volatile(&s);
    ASSERT_EQ(sixtrak_set_switches(&s, "channel=3"), 0);
    feed(&s, "F0 01 7E F7 B2 7C 00 C2 05");
    ASSERT_EQ(sixtrak_mode(&s), 3);
    ASSERT_EQ(s.program, 5);
    ASSERT_EQ(sixtrak_set_switches(&s, "power-cycle=2"), 0);
    feed(&s, "C2 06");
    EXPECT_EQ(s.program, 6);
    EXPECT_EQ(s.power_cycles, 0);
    feed(&s, "B2 15 00");  // the second message: taken, and then the instrument is off and on
    EXPECT_EQ(s.power_cycles, 1);
    EXPECT_EQ(s.enabled, 0);
    EXPECT_EQ(sixtrak_mode(&s), 1);
    EXPECT_EQ(s.channel, 2);
    EXPECT_EQ(s.program, 0);
    EXPECT_EQ(sixtrak_log_count(&s), 5);
    feed(&s, "C0 07 C2 07");
    EXPECT_EQ(s.program, 0);
    EXPECT_EQ(sixtrak_log_last(&s)->outcome, SIXTRAK_IGNORED);
    EXPECT_EQ(s.power_cycles, 1);  // once only

    feed(&s, "F0 01 7E F7");
    ASSERT_EQ(sixtrak_set_switches(&s, "power-cycle=0"), 0);
    EXPECT_EQ(s.power_cycles, 2);
    EXPECT_EQ(s.enabled, 0);
}

TEST(Sixtrak, StoreSwitchesLoseStoresAsABusyInstrumentDoes) {
    static Sixtrak s;
    sixtrak_open_volatile(&s);
    auto store_at = [&](int n, int nibble, uint64_t t) {
        unsigned char nibbles[32];
        memset(nibbles, nibble, sizeof nibbles);
        unsigned char reply[SIXTRAK_REPLY_MAX];
        for (unsigned char b : store_message(n, nibbles)) sixtrak_receive_at(&s, b, t, reply, 74);
        return s.memory[n][0] == nibble;
    };
    ASSERT_EQ(sixtrak_set_switches(&s, "drop-stores=2"), 0);
    EXPECT_FALSE(store_at(1, 9, 1000));
    EXPECT_FALSE(store_at(2, 9, 200000));
    EXPECT_TRUE(store_at(3, 9, 400000));

    ASSERT_EQ(sixtrak_set_switches(&s, "store-gap=50"), 0);
    EXPECT_TRUE(store_at(4, 7, 1000000));
    EXPECT_FALSE(store_at(5, 7, 1049000));  // 49 ms after the store before
    EXPECT_TRUE(store_at(6, 7, 1050000));   // 50 ms after the last store taken
    EXPECT_FALSE(store_at(7, 7, 1060000));

    ASSERT_EQ(sixtrak_set_switches(&s, "store-gap=0,stuck=8"), 0);
    EXPECT_FALSE(store_at(8, 6, 2000000));
    EXPECT_FALSE(store_at(8, 6, 3000000));
    EXPECT_TRUE(store_at(9, 6, 4000000));
}

TEST(Sixtrak, ThePanelSendsEveryProgramThenItsSequences) {
    static Sixtrak s;
    sixtrak_open_volatile(&s);
    static unsigned char out[SIXTRAK_PANEL_DUMP_SIZE];
    EXPECT_EQ(sixtrak_panel_dump(&s, out, SIXTRAK_PANEL_DUMP_SIZE - 1), -1);
    ASSERT_EQ(sixtrak_panel_dump(&s, out, SIXTRAK_PANEL_DUMP_SIZE), SIXTRAK_PANEL_DUMP_SIZE);
    for (int n : {0, 42, 99}) EXPECT_EQ(hex_bytes(out + 37 * n, 37), dump_hex(n, s.memory[n])) << n;
    const unsigned char *seq = out + 3700;
    EXPECT_EQ(hex_bytes(seq, 3), "F0 01 06");
    EXPECT_EQ(seq[SIXTRAK_SEQUENCE_SIZE - 1], 0xF7);
    for (int i = 3; i < SIXTRAK_SEQUENCE_SIZE - 1; i++) EXPECT_LT(seq[i], 0x80) << i;

    ASSERT_EQ(sixtrak_set_switches(&s, "panel-dump=100", 5000), 0);
    EXPECT_EQ(sixtrak_panel_due(&s, 104999), 0);
    EXPECT_EQ(sixtrak_panel_due(&s, 105000), 1);
    EXPECT_EQ(sixtrak_panel_due(&s, 205000), 0);  // once
}

TEST(Sixtrak, BadInputIsIgnoredAndTheReceiverRecovers) {
    static Sixtrak s;
    sixtrak_open_volatile(&s);
    std::vector<unsigned char> long_sysex = {0xF0, 0x01, 0x05, 0x02};
    for (int i = 0; i < 5000; i++) long_sysex.push_back(0x0F);
    long_sysex.push_back(0xF7);
    std::string long_hex = hex_bytes(long_sysex.data(), (int)long_sysex.size());
    struct Case {
        const char *what;
        std::string bytes;
        int outcome;  // of the first message logged
    };
    std::string short_dump = "F0 01 05 02";
    for (int i = 0; i < 31; i++) short_dump += " 0F";
    std::string long_dump = short_dump + " 0F 0F F7";
    std::string high_dump = "F0 01 05 7F" + short_dump.substr(11) + " 0F F7";
    short_dump += " F7";
    const Case cases[] = {
        {"truncated sysex", "F0 01 00 05 C0 05", SIXTRAK_TRUNCATED},
        {"stray data", "3C 40 7F", SIXTRAK_STRAY},
        {"F7 without F0", "F7", SIXTRAK_STRAY},
        {"dump one byte short", short_dump, SIXTRAK_IGNORED},
        {"dump one byte long", long_dump, SIXTRAK_IGNORED},
        {"a 5000-byte dump", long_hex, SIXTRAK_IGNORED},
        {"request for program 100", "F0 01 00 64 F7", SIXTRAK_IGNORED},
        {"store into program 127", high_dump, SIXTRAK_IGNORED},
        {"other maker", "F0 43 00 05 F7", SIXTRAK_IGNORED},
        {"empty sysex", "F0 F7", SIXTRAK_IGNORED},
        {"notes", "90 3C 40 3C 00 80 3C 00", SIXTRAK_IGNORED},
        {"real-time inside a request", "F0 01 F8 00 FE 05 F7", SIXTRAK_IGNORED},
        {"channel message cut short", "B0 15 F0 01 00 05 F7", SIXTRAK_TRUNCATED},
    };
    unsigned char memory[SIXTRAK_PROGRAMS][SIXTRAK_NIBBLES];
    memcpy(memory, s.memory, sizeof memory);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sixtrak_log_clear(&s);
        feed(&s, c.bytes.c_str());
        ASSERT_GE(sixtrak_log_count(&s), 1);
        EXPECT_EQ(sixtrak_log_entry(&s, 0)->outcome, c.outcome);
        EXPECT_EQ(memcmp(memory, s.memory, sizeof memory), 0);
        // A request after it is answered, whatever came before.
        EXPECT_EQ(feed(&s, "F0 01 00 05 F7"), dump_hex(5, s.memory[5]));
    }
}

TEST(Sixtrak, TheLogKeepsMessagesAsReceivedWithRunningStatusRestored) {
    static Sixtrak s;
    sixtrak_open_volatile(&s);
    feed(&s, "F0 01 7E F7 B0 15 40 16 20 C0 03");
    ASSERT_EQ(sixtrak_log_count(&s), 4);
    const char *expected[] = {"F0 01 7E F7", "B0 15 40", "B0 16 20", "C0 03"};
    for (int i = 0; i < 4; i++) {
        char hex[200];
        sixtrak_message_hex(sixtrak_log_entry(&s, i), hex, sizeof hex);
        EXPECT_EQ(std::string(hex), expected[i]) << i;
    }
    char line[200];
    sixtrak_describe(sixtrak_log_entry(&s, 1), line, sizeof line);
    EXPECT_EQ(std::string(line),
              "B0 15 40  channel 1 controller 21 = 64: parameter 19 = 64: applied");
    const char *described[][2] = {
        {"F0 01 7B 02 F7", "F0 01 7B 02 F7  double mode on channel 3: applied"},
        {"F0 01 7D 04 F7", "F0 01 7D 04 F7  wheels off for voice 4: applied"},
        {"B2 7F 00", "B2 7F 00  channel 3 poly on: applied"},
        {"B2 7E 00", "B2 7E 00  channel 3 mono on: applied"},
    };
    for (const auto &d : described) {
        feed(&s, d[0]);
        sixtrak_describe(sixtrak_log_last(&s), line, sizeof line);
        EXPECT_EQ(std::string(line), d[1]);
    }

    for (int i = 0; i < SIXTRAK_LOG_SIZE + 10; i++) feed(&s, "F8");
    EXPECT_EQ(sixtrak_log_count(&s), SIXTRAK_LOG_SIZE);
    EXPECT_EQ(sixtrak_log_entry(&s, SIXTRAK_LOG_SIZE), nullptr);
}

TEST(Sixtrak, TheNibbleLayoutIsTheInstruments) {
    struct Case {
        int index, value;
        const char *nibbles;  // the non-zero ones, "n=v"
    };
    const Case cases[] = {
        {1, 31, "1=C 2=7"},           // "Osc Fine Frequency"
        {19, 127, "13=8 14=F 15=3"},  // "Filt Cutoff Freq"
        {35, 1, "29=8"},              // "Unison"
        {28, 2, "31=2"},              // "Filt Keyboard Amt"
        {0, 63, "0=F 1=3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "parameter " << c.index << " = " << c.value);
        int values[SIXTRAK_PARAMS] = {};
        values[c.index] = c.value;
        unsigned char nibbles[SIXTRAK_NIBBLES];
        sixtrak_pack(values, nibbles);
        std::string got;
        for (int i = 0; i < SIXTRAK_NIBBLES; i++) {
            if (!nibbles[i]) continue;
            char t[8];
            snprintf(t, sizeof t, "%s%d=%X", got.empty() ? "" : " ", i, nibbles[i]);
            got += t;
        }
        EXPECT_EQ(got, c.nibbles);
        int back[SIXTRAK_PARAMS];
        sixtrak_unpack(nibbles, back);
        EXPECT_EQ(memcmp(back, values, sizeof back), 0);
    }
}

TEST(Sixtrak, FactoryProgramsArePlayable) {
    static unsigned char memory[SIXTRAK_PROGRAMS][SIXTRAK_NIBBLES];
    sixtrak_factory_programs(memory);
    for (int n = 0; n < SIXTRAK_PROGRAMS; n++) {
        SCOPED_TRACE(n);
        int v[SIXTRAK_PARAMS];
        sixtrak_unpack(memory[n], v);
        EXPECT_GT(v[34], 0);                   // volume
        EXPECT_TRUE(v[10] || v[11] || v[12]);  // a waveform
        EXPECT_GT(v[32] + v[31], 0);           // the amplifier opens
        EXPECT_LE(v[0], 48);
        EXPECT_GT(v[19], 20);  // the filter is not shut
        for (int m = 0; m < n; m++) EXPECT_NE(memcmp(memory[m], memory[n], 32), 0) << m;
    }
}

// Each test switch acts on as many messages as it says, then the instrument is itself.
TEST(Sixtrak, TestSwitchesMisbehaveOnceEachThenStop) {
    static Sixtrak s;
    sixtrak_open_volatile(&s);
    const std::string dump5 = dump_hex(5, s.memory[5]);
    unsigned char sibling_data[32];
    for (int i = 0; i < 32; i++) sibling_data[i] = (unsigned char)(15 - (i & 15));
    std::string sibling5 = dump_hex(5, sibling_data);
    sibling5.replace(6, 2, "02");

    ASSERT_EQ(sixtrak_set_switches(&s, "silent=1,sibling=1,late=50"), 0);
    EXPECT_EQ(feed(&s, "F0 01 00 05 F7"), "");                      // silent
    EXPECT_EQ(feed(&s, "F0 01 00 05 F7"), sibling5 + " " + dump5);  // sibling, and late
    EXPECT_EQ(s.reply_delay_us, 50000);
    EXPECT_EQ(feed(&s, "F0 01 00 05 F7"), dump5);
    EXPECT_EQ(s.reply_delay_us, 0);
    ASSERT_EQ(sixtrak_set_switches(&s, "slow=20"), 0);
    for (int k = 0; k < 2; k++) {
        EXPECT_EQ(feed(&s, "F0 01 00 05 F7"), dump5);
        EXPECT_EQ(s.reply_delay_us, 20000);
    }

    unsigned char nibbles[32];
    memset(nibbles, 9, sizeof nibbles);
    const std::vector<unsigned char> before(s.memory[3], s.memory[3] + 32);
    ASSERT_EQ(sixtrak_set_switches(&s, "drop-store=3"), 0);
    feed(&s, store_message(3, nibbles));
    EXPECT_EQ(std::vector<unsigned char>(s.memory[3], s.memory[3] + 32), before);
    feed(&s, store_message(3, nibbles));
    EXPECT_EQ(s.memory[3][0], 9);

    for (const char *bad : {"bogus=1", "silent", "silent=x", "silent=-1", "drop-store=100",
                            "late=5,,", "channel=0", "channel=17", "mode=2"})
        EXPECT_EQ(sixtrak_set_switches(&s, bad), -1) << bad;
}

TEST_F(MemoryDir, AMissingFileIsCreatedAndStoresPersist) {
    std::string file = path("synth.mem");
    static Sixtrak s;
    ASSERT_EQ(sixtrak_open(&s, file.c_str()), 0);
    std::vector<unsigned char> bytes = read_file(file);
    ASSERT_EQ(bytes.size(), 3200u);
    unsigned char factory[SIXTRAK_PROGRAMS][SIXTRAK_NIBBLES];
    sixtrak_factory_programs(factory);
    EXPECT_EQ(memcmp(bytes.data(), factory, 3200), 0);

    unsigned char nibbles[32];
    for (int i = 0; i < 32; i++) nibbles[i] = (unsigned char)((i * 5 + 3) & 15);
    EXPECT_EQ(feed(&s, store_message(99, nibbles)), "");
    EXPECT_EQ(feed(&s, "F0 01 00 63 F7"), dump_hex(99, nibbles));

    static Sixtrak again;
    ASSERT_EQ(sixtrak_open(&again, file.c_str()), 0);
    EXPECT_EQ(memcmp(again.memory[99], nibbles, 32), 0);
    EXPECT_EQ(memcmp(again.memory[98], factory[98], 32), 0);
    EXPECT_EQ(read_file(file).size(), 3200u);
    EXPECT_EQ(s.store_errors, 0);
}

TEST_F(MemoryDir, AFileOfTheWrongSizeIsRefusedAndLeftAlone) {
    const size_t sizes[] = {0, 3199, 3201, 6400};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        std::string file = path("odd.mem");
        std::vector<unsigned char> content(size, 0x5A);
        write_file(file, content);
        static Sixtrak s;
        testing::internal::CaptureStderr();
        EXPECT_EQ(sixtrak_open(&s, file.c_str()), -1);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("not 3200"), std::string::npos) << err;
        EXPECT_NE(err.find(file), std::string::npos) << err;
        EXPECT_EQ(read_file(file), content);
    }
}

TEST_F(MemoryDir, TheDefaultFileGoesUnderTheStateDirectory) {
    const char *old = getenv("XDG_STATE_HOME");
    std::string saved = old ? old : "";
    std::string state = path("state");
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    static Sixtrak s;
    int r = sixtrak_open(&s, nullptr);
    if (old)
        setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
    ASSERT_EQ(r, 0);
    EXPECT_EQ(std::string(s.memory_file), state + "/tonrix/sixtrak.mem");
    EXPECT_EQ(read_file(state + "/tonrix/sixtrak.mem").size(), 3200u);
}

TEST_F(MemoryDir, StoresTheFileCannotTakeAreCounted) {
    std::string file = path("synth.mem");
    static Sixtrak s;
    ASSERT_EQ(sixtrak_open(&s, file.c_str()), 0);
    ASSERT_EQ(truncate(file.c_str(), 100), 0);  // someone cut the file short meanwhile
    unsigned char nibbles[32] = {1, 2, 3};
    feed(&s, store_message(4, nibbles));
    EXPECT_EQ(s.store_errors, 1);
    EXPECT_NE(std::string(s.store_error).find("program 4"), std::string::npos);
    EXPECT_EQ(read_file(file).size(), 100u);  // not grown back, not overwritten
    EXPECT_EQ(memcmp(s.memory[4], nibbles, 32), 0);
}

}  // namespace
