// The Six-Trak messages: what goes out, how a reply is parsed, and when it is complete.
#include "midi/midi.h"
#include "tests/midi/link_fixture.h"

#include <cstring>

namespace {

// A program dump as the instrument sends it, with the nibble bytes given.
std::vector<unsigned char> dump(int n, const std::vector<unsigned char> &nibbles) {
    std::vector<unsigned char> d = {0xF0, 0x01, 0x05, (unsigned char)n};
    for (unsigned char b : nibbles) d.push_back(b);
    d.push_back(0xF7);
    return d;
}

std::vector<unsigned char> expected_buf(const unsigned char *nibbles) {
    std::vector<unsigned char> v;
    for (int i = 0; i < VOICE_DATA_SIZE; i++) v.push_back(nibbles[i] | 0x40);
    return v;
}

TEST_F(Link, ReplyFoundAfterStrayBytesWithinTheSearch) {
    begin(HARNESS_SIXTRAK);
    struct Case {
        int strays;    // bytes waiting before the reply
        int complete;  // request_program returned buf
    };
    const Case cases[] = {{0, 1}, {1, 1}, {35, 1}, {36, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.strays << " stray bytes before the reply");
        midi_flush();
        std::vector<unsigned char> strays((size_t)c.strays, 0x55);
        if (c.strays) strays[0] = 0xF7;  // nothing but F0 stops the search
        mpu_receive(strays.data(), c.strays);
        char buf[VOICE_DATA_SIZE];
        char *r = request_program(7, buf);
        EXPECT_EQ(r, c.complete ? buf : nullptr);
        if (c.complete) {
            EXPECT_EQ(hex_bytes((unsigned char *)buf, VOICE_DATA_SIZE),
                      hex_bytes(expected_buf(mpu_sixtrak()->memory[7])));
        }
    }
}

TEST_F(Link, ReceivedBytesAreStoredWithBit6Set) {
    begin(HARNESS_NO_MIDI);
    struct Case {
        unsigned char received, stored;
    };
    const Case cases[] = {{0x0A, 0x4A}, {0x4A, 0x4A}, {0x00, 0x40}, {0x0F, 0x4F}, {0x7F, 0x7F}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "received " << std::hex << (int)c.received);
        std::vector<unsigned char> reply = dump(3, std::vector<unsigned char>(32, c.received));
        mpu_receive(reply.data(), (int)reply.size());
        char buf[VOICE_DATA_SIZE];
        EXPECT_EQ(request_program(3, buf), buf);
        for (int i = 0; i < VOICE_DATA_SIZE; i++) EXPECT_EQ((unsigned char)buf[i], c.stored);
    }
}

TEST_F(Link, NoInstrumentGivesFFBytesAfter72TimeOutsAndNoCompleteReply) {
    begin(HARNESS_NO_MIDI);
    char buf[VOICE_DATA_SIZE];
    memset(buf, 0, sizeof buf);
    uint64_t t0 = clock_us();
    EXPECT_EQ(request_program(5, buf), nullptr);
    uint64_t took = clock_us() - t0;
    for (int i = 0; i < VOICE_DATA_SIZE; i++) EXPECT_EQ((unsigned char)buf[i], 0xFF) << i;
    EXPECT_EQ(mpu_stats().status_reads, 5 + 72 * 255);
    EXPECT_GE(took, 72 * 5000u);
    EXPECT_LE(took, 72 * 5000u + 5 * 40u);
}

// The reply's time-out counts the waits of its search: 36 by default, as above.
TEST_F(Link, TheReplyTimeOutSetsTheSearchsWaits) {
    begin(HARNESS_NO_MIDI);
    struct Case {
        int ms, taken, waits;  // the setting, what it became, the search's waits
    };
    const Case cases[] = {{100, 0, 20}, {5, 0, 1}, {1003, 0, 200}, {4, -1, 200}, {10001, -1, 200}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(midi_set_reply_timeout(c.ms), c.taken);
        long reads = mpu_stats().status_reads;
        char buf[VOICE_DATA_SIZE];
        EXPECT_EQ(request_program(5, buf), nullptr);
        EXPECT_EQ(mpu_stats().status_reads - reads, 5 + (c.waits + 36) * 255);
    }
    midi_set_reply_timeout(MIDI_REPLY_DEFAULT_MS);
}

TEST_F(Link, RepliesAreTakenByTheirHeaderAndCompleteOnlyWhenWhole) {
    begin(HARNESS_NO_MIDI);
    std::vector<unsigned char> nibbles(32);
    for (int i = 0; i < 32; i++) nibbles[i] = (unsigned char)(i & 15);
    std::vector<unsigned char> whole = dump(9, nibbles);
    auto then = [](std::vector<unsigned char> a, const std::vector<unsigned char> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    std::vector<unsigned char> no_f7(whole.begin(), whole.end() - 1);
    std::vector<unsigned char> lost_byte = whole;
    lost_byte.erase(lost_byte.begin() + 10);
    std::vector<unsigned char> other_kind = whole;
    other_kind[2] = 0x33;
    std::vector<unsigned char> sibling = whole;
    sibling[2] = 0x02;
    std::vector<unsigned char> other_program = dump(8, std::vector<unsigned char>(32, 1));
    std::vector<unsigned char> status_in_data = whole;
    status_in_data[20] = 0x90;
    std::vector<unsigned char> bad_close = whole;
    bad_close[36] = 0x00;
    struct Case {
        const char *what;
        std::vector<unsigned char> reply;
        int complete;
        unsigned char first, last;  // buf[0] and buf[31] as parsed
    };
    const Case cases[] = {
        {"whole", whole, 1, 0x40, 0x4F},
        {"closing byte missing", no_f7, 0, 0x40, 0x4F},
        {"closing byte not F7", bad_close, 0, 0x40, 0x4F},
        {"a data byte lost", lost_byte, 0, 0x40, 0xF7},
        {"a status byte among the data", status_in_data, 0, 0x40, 0x4F},
        {"a message of another kind alone", other_kind, 0, 0xFF, 0xFF},
        {"a message of another kind first", then(other_kind, whole), 1, 0x40, 0x4F},
        {"a sibling's dump first", then(sibling, whole), 1, 0x40, 0x4F},
        {"another program's dump first", then(other_program, whole), 1, 0x40, 0x4F},
        {"a stray F0 first", then({0xF0, 0x01}, whole), 1, 0x40, 0x4F},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        midi_flush();
        mpu_receive(c.reply.data(), (int)c.reply.size());
        char buf[VOICE_DATA_SIZE];
        EXPECT_EQ(request_program(9, buf) != nullptr, c.complete != 0);
        EXPECT_EQ((unsigned char)buf[0], c.first);
        EXPECT_EQ((unsigned char)buf[31], c.last);
    }
}

TEST_F(Link, SkippedMessagesCostOneSearchReadEachAndTheirBytesAreBounded) {
    begin(HARNESS_NO_MIDI);
    std::vector<unsigned char> reply = dump(4, std::vector<unsigned char>(32, 3));
    struct Case {
        int messages;  // foreign messages waiting before the reply
        int length;    // bytes in each, F0 and F7 included
        int complete;
    };
    // Each message's F0 is one of the search's 36 reads; the bytes after its first
    // header byte count against the 1024 that may be skipped.
    const Case cases[] = {{2, 21, 1}, {35, 21, 1}, {36, 21, 0}, {1, 1000, 1}, {2, 600, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.messages << " messages of " << c.length << " bytes before the reply");
        midi_flush();
        std::vector<unsigned char> foreign((size_t)c.length, 0x11);
        foreign[0] = 0xF0;
        foreign[1] = 0x43;
        foreign.back() = 0xF7;
        std::vector<unsigned char> in;
        for (int i = 0; i < c.messages; i++) in.insert(in.end(), foreign.begin(), foreign.end());
        in.insert(in.end(), reply.begin(), reply.end());
        mpu_receive(in.data(), (int)in.size());
        char buf[VOICE_DATA_SIZE];
        EXPECT_EQ(request_program(4, buf) != nullptr, c.complete != 0);
    }
}

TEST_F(Link, MessagesGoOutAsTheirBytes) {
    begin(HARNESS_NO_MIDI);
    char data[VOICE_DATA_SIZE];
    for (int i = 0; i < VOICE_DATA_SIZE; i++) data[i] = (char)(0x40 + (i & 15));
    char packed[VOICE_DATA_SIZE];
    for (int i = 0; i < VOICE_DATA_SIZE; i++) packed[i] = (char)(i & 15);
    std::string program_bytes = "F0 01 05 11";
    for (int i = 0; i < VOICE_DATA_SIZE; i++) {
        char h[4];
        snprintf(h, sizeof h, " %02X", i & 15);
        program_bytes += h;
    }
    program_bytes += " F7";
    struct Case {
        const char *what;
        std::function<void()> run;
        std::string sent;
    };
    const Case cases[] = {
        {"program_change(5)", [] { program_change(5); }, "C0 05"},
        {"program_change(128)", [] { program_change(128); }, "C0 00"},
        {"program_change(227)", [] { program_change(227); }, "C0 63"},
        {"request_program(100)",
         [] {
             char b[32];
             request_program(100, b);
         },
         "F0 01 00 64 F7"},
        {"request_program(0)",
         [] {
             char b[32];
             request_program(0, b);
         },
         "F0 01 00 00 F7"},
        {"send_program of received bytes", [&] { send_program(17, data); }, program_bytes},
        {"send_program of packed bytes", [&] { send_program(17, packed); }, program_bytes},
        {"send_parameter shift 6", [] { send_parameter(5, 1, 6); }, "B0 05 40"},
        {"send_parameter shift 0", [] { send_parameter(21, 127, 0); }, "B0 15 7F"},
        {"send_parameter masks the value", [] { send_parameter(30, 0x82, 5); }, "B0 1E 40"},
        {"send_parameter cuts to 8 bits", [] { send_parameter(2, 0x7F, 2); }, "B0 02 FC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        mpu_sent_clear();
        c.run();
        EXPECT_EQ(sent_hex(), c.sent);
    }
}

// The probe's question and what it takes for the answer: the instrument's reply to the
// request counts, and no other message does.
TEST(Probe, TheInstrumentsReplyToTheRequestIsTheAnswerAndNothingElse) {
    static Sixtrak synth;
    sixtrak_open_volatile(&synth);
    unsigned char request[PROGRAM_REQUEST_SIZE];
    program_request_message(0, request);
    EXPECT_EQ(hex_bytes(request, PROGRAM_REQUEST_SIZE), "F0 01 00 00 F7");
    std::vector<unsigned char> reply;
    for (unsigned char b : request) {
        unsigned char out[64];
        int n = sixtrak_receive(&synth, b, out, (int)sizeof out);
        reply.insert(reply.end(), out, out + n);
    }
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(is_program_data(reply.data(), (int)reply.size()), 1);
    struct Case {
        std::vector<unsigned char> msg;
        int answers;
    };
    const Case cases[] = {
        {{0xF0, 0x01, 0x05}, 1},              // a program's data, however short
        {{0xF0, 0x01, 0x02, 0x00}, 0},        // another instrument of the maker's
        {{0xF0, 0x02, 0x05, 0x00}, 0},        // another maker's
        {{0xF0, 0x01, 0x00, 0x00, 0xF7}, 0},  // the request itself, come back through a thru
        {{0xF0, 0x01}, 0},
        {{0x90, 0x01, 0x05}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hex_bytes(c.msg));
        EXPECT_EQ(is_program_data(c.msg.data(), (int)c.msg.size()), c.answers);
    }
}

// The live messages go on the link's channel, and after the enable when nothing went out
// for MIDI_SILENCE_MS (an instrument switched off and on meanwhile has forgotten it); the
// program dumps need no enable.
TEST_F(Link, LiveMessagesGoOnTheLinksChannelAndAfterSilenceBehindTheEnable) {
    begin(HARNESS_NO_MIDI);
    ASSERT_EQ(midi_set_channel(12), 0);
    EXPECT_EQ(midi_set_channel(0), -1);
    EXPECT_EQ(midi_set_channel(17), -1);
    char data[VOICE_DATA_SIZE] = {};
    struct Case {
        const char *what;
        uint64_t silence_ms;  // the wait before it
        std::function<void()> run;
        const char *sent;
    };
    const Case cases[] = {
        {"start-up", 0, [] { synth_init(); }, "F0 01 7E F7 BB 7D 00"},
        {"program change", 0, [] { program_change(5); }, "CB 05"},
        {"parameter", 1999, [] { write_parameter(21, 127, 0); }, "BB 15 7F"},
        {"note on", 0, [] { note_on(60, 100); }, "9B 3C 64"},
        {"note off", 0, [] { note_off(60); }, "8B 3C 00"},
        {"a parameter after silence", 2000, [] { send_parameter(21, 3, 0); },
         "F0 01 7E F7 BB 15 03"},
        {"a note after silence", 5000, [] { note_on(60, 100); }, "F0 01 7E F7 9B 3C 64"},
        {"a program change after silence", 2000, [] { program_change(7); }, "F0 01 7E F7 CB 07"},
        {"a store after silence", 2000, [&] { send_program(3, data); }, nullptr},
        {"a note after the store", 0, [] { note_off(60); }, "8B 3C 00"},
        {"live sending begins", 0, [] { live_begin(); }, "F0 01 7E F7"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clock_wait_us(c.silence_ms * 1000);
        mpu_sent_clear();
        c.run();
        EXPECT_EQ(c.sent ? sent_hex() : sent_hex().substr(0, 11), c.sent ? c.sent : "F0 01 05 03");
    }
    midi_set_channel(1);
}

TEST_F(Link, SendParameterFlushesTheInput) {
    begin(HARNESS_NO_MIDI);
    const unsigned char pending[] = {0xFE, 0x90, 0x3C, 0x40};
    mpu_receive(pending, sizeof pending);
    send_parameter(21, 64, 0);
    EXPECT_EQ(mpu_stats().data_reads, 4);
    EXPECT_EQ(midi_read(), -1);
}

TEST_F(Link, FetchStoreAndEditTheInstrumentThroughTheDriver) {
    begin(HARNESS_SIXTRAK);
    synth_init();
    Sixtrak *s = mpu_sixtrak();
    ASSERT_NE(s, nullptr);

    char buf[VOICE_DATA_SIZE];
    for (int i = 0; i < VOICE_DATA_SIZE; i++) buf[i] = (char)(0x40 | ((i * 7) & 15));
    midi_flush();
    send_program(42, buf);
    char back[VOICE_DATA_SIZE];
    ASSERT_EQ(request_program(42, back), back);
    EXPECT_EQ(memcmp(back, buf, sizeof buf), 0);

    program_change(42);
    EXPECT_EQ(s->program, 42);
    send_parameter(21, 100, 0);  // "Filt Cutoff Freq"
    send_parameter(37, 1, 6);    // "Unison"
    EXPECT_EQ(s->edit[19], 100);
    EXPECT_EQ(s->edit[35], 1);
}

TEST_F(Link, RealisticRepliesComeAtTheWireRate) {
    begin(HARNESS_SIXTRAK_REALISTIC);
    char buf[VOICE_DATA_SIZE];
    uint64_t t0 = clock_us();
    EXPECT_EQ(request_program(12, buf), buf);
    uint64_t took = clock_us() - t0;
    // 5 bytes out and 37 back, 320 us each, and a quantum or two of slack.
    EXPECT_GE(took, 42 * 320u);
    EXPECT_LE(took, 42 * 320u + 60u);
    EXPECT_EQ(hex_bytes((unsigned char *)buf, 32),
              hex_bytes(expected_buf(mpu_sixtrak()->memory[12])));

    t0 = clock_us();
    send_program(13, buf);
    took = clock_us() - t0;
    // The call returns when the last byte is taken, while the one before is on the wire.
    EXPECT_GE(took, 35 * 320u);
    EXPECT_LE(took, 37 * 320u);
}

}  // namespace
