// Outgoing bytes assembled into whole messages, incoming messages flattened into the
// receive FIFO, and the choice of a MIDI port by name or number.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi_ports/midi_port.h"
#include "platform/pc/mpu401.h"

#include "tests/hex.h"

namespace {

// All messages the assembler makes of `bytes`, each as hex, joined with " | ".
std::string assemble_all(const std::vector<unsigned char> &bytes, long *dropped) {
    static MidiAssembler a;
    midi_assembler_reset(&a);
    MidiMemoryBytes mem = {bytes.data(), bytes.size(), 0};
    MidiByteSource src = midi_memory_source(&mem);
    unsigned char msg[MIDI_MESSAGE_MAX];
    std::string out;
    int n;
    while ((n = midi_next_message(&a, &src, msg, sizeof msg)) > 0) {
        if (!out.empty()) out += " | ";
        out += hex_bytes(msg, n);
    }
    *dropped = a.dropped;
    return out;
}

TEST(MidiAssembler, BytesBecomeWholeMessages) {
    struct Case {
        const char *in;
        const char *messages;
        long dropped;
    };
    const Case cases[] = {
        {"90 3C 40", "90 3C 40", 0},
        {"90 3C 40 3E 00", "90 3C 40 | 90 3E 00", 0},     // running status
        {"C0 05 06 D0 10", "C0 05 | C0 06 | D0 10", 0},   // one data byte
        {"B0 15 40 16 20 17", "B0 15 40 | B0 16 20", 0},  // last one unfinished
        {"F0 01 00 05 F7", "F0 01 00 05 F7", 0},
        {"F0 01 F8 00 05 F7", "F8 | F0 01 00 05 F7", 0},  // real-time inside sysex
        {"90 3C FE 40", "FE | 90 3C 40", 0},              // inside a channel message
        {"FF", "FF", 0},
        {"3C 40 90 3C 40", "90 3C 40", 2},                // data with no status
        {"F7 C0 01", "C0 01", 1},                         // F7 without F0
        {"F0 01 00 B0 07 7F", "B0 07 7F", 3},             // sysex cut short
        {"90 3C B0 07 7F", "B0 07 7F", 2},                // channel message cut short
        {"F0 01 7E F7 40", "F0 01 7E F7", 1},             // sysex ends running status
        {"90 3C 40 F1 05 3C 40", "90 3C 40 | F1 05", 2},  // so does system common
        {"F2 01 02 F3 04 F6", "F2 01 02 | F3 04 | F6", 0},
        {"", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        long dropped = -1;
        EXPECT_EQ(assemble_all(parse_hex(c.in), &dropped), c.messages);
        EXPECT_EQ(dropped, c.dropped);
    }
}

TEST(MidiAssembler, LongSysexGoesInPiecesWithNothingLost) {
    std::vector<unsigned char> bytes = {0xF0};
    for (int i = 0; i < 3000; i++) bytes.push_back((unsigned char)(i & 0x7F));
    bytes.push_back(0xF7);
    MidiAssembler a;
    midi_assembler_reset(&a);
    MidiMemoryBytes mem = {bytes.data(), bytes.size(), 0};
    MidiByteSource src = midi_memory_source(&mem);
    unsigned char msg[MIDI_MESSAGE_MAX];
    std::vector<unsigned char> joined;
    int pieces = 0, n;
    while ((n = midi_next_message(&a, &src, msg, sizeof msg)) > 0) {
        EXPECT_LE(n, MIDI_MESSAGE_MAX);
        joined.insert(joined.end(), msg, msg + n);
        pieces++;
    }
    EXPECT_EQ(joined, bytes);
    EXPECT_EQ(pieces, 3);
    EXPECT_EQ(a.dropped, 0);
}

TEST(MidiAssembler, RefusesASmallBuffer) {
    MidiAssembler a;
    midi_assembler_reset(&a);
    unsigned char small[16];
    EXPECT_EQ(midi_assemble(&a, 0xF8, small, sizeof small), -1);
}

TEST(MidiFifo, MessagesAreFlattenedInOrder) {
    struct Case {
        std::vector<const char *> messages;
        const char *bytes;
    };
    const Case cases[] = {
        {{"F0 01 05 03 00 01 F7"}, "F0 01 05 03 00 01 F7"},
        {{"90 3C 40", "FE", "C0 05"}, "90 3C 40 FE C0 05"},
        {{"F0 01", "02 F7"}, "F0 01 02 F7"},  // a sysex delivered in pieces
        {{}, ""},
    };
    static MidiFifo f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        midi_fifo_clear(&f);
        for (const char *m : c.messages) {
            std::vector<unsigned char> v = parse_hex(m);
            EXPECT_EQ(midi_fifo_flatten(&f, v.data(), v.size(), 0), (int)v.size());
        }
        std::vector<unsigned char> out;
        int b;
        while ((b = midi_fifo_pop(&f)) >= 0) out.push_back((unsigned char)b);
        EXPECT_EQ(hex_bytes(out.data(), (int)out.size()), c.bytes);
    }
}

TEST(MidiFifo, OverflowIsCountedAndTheOrderKept) {
    static MidiFifo f;
    midi_fifo_clear(&f);
    midi_fifo_reset_overflow(&f);
    std::vector<unsigned char> block(1000);
    for (int i = 0; i < 1000; i++) block[i] = (unsigned char)(i & 0x7F);
    int stored = 0;
    for (int i = 0; i < MIDI_FIFO_SIZE / 1000 + 1; i++)
        stored += midi_fifo_flatten(&f, block.data(), block.size(), 0);
    EXPECT_EQ(stored, MIDI_FIFO_SIZE);
    EXPECT_EQ(midi_fifo_count(&f), MIDI_FIFO_SIZE);
    EXPECT_EQ(midi_fifo_overflow(&f), (MIDI_FIFO_SIZE / 1000 + 1) * 1000 - MIDI_FIFO_SIZE);
    for (int i = 0; i < MIDI_FIFO_SIZE; i++) ASSERT_EQ(midi_fifo_pop(&f), i % 1000 & 0x7F) << i;
    EXPECT_EQ(midi_fifo_pop(&f), -1);
}

TEST(MidiFifo, AnotherThreadsMessagesArriveWholeAndInOrder) {
    static MidiFifo f;
    midi_fifo_clear(&f);
    midi_fifo_reset_overflow(&f);
    const int messages = 20000;
    std::thread producer([] {
        for (int i = 0; i < messages; i++) {
            unsigned char m[3] = {0x90, (unsigned char)(i & 0x7F),
                                  (unsigned char)((i >> 7) & 0x7F)};
            while (midi_fifo_count(&f) > MIDI_FIFO_SIZE - 3) std::this_thread::yield();
            midi_fifo_flatten(&f, m, 3, 0);
        }
    });
    for (int i = 0; i < messages; i++) {
        int got[3];
        for (int k = 0; k < 3; k++)
            while ((got[k] = midi_fifo_pop(&f)) < 0) std::this_thread::yield();
        ASSERT_EQ(got[0], 0x90) << i;
        ASSERT_EQ(got[1], i & 0x7F) << i;
        ASSERT_EQ(got[2], (i >> 7) & 0x7F) << i;
    }
    producer.join();
    EXPECT_EQ(midi_fifo_overflow(&f), 0);
}

// Ports as the MIDI systems list them, inputs first: an ALSA through port and a
// two-port interface, the emulated instrument on JACK (one client each way, the second
// renamed by the server), a JACK sequencer that only sends, a client with two inputs, and
// a client whose name ends in a year.
const MidiPortName choice_ports[] = {
    {MIDI_API_ALSA, MIDI_DIR_IN, 0, "Midi Through:Midi Through Port-0 14:0"},
    {MIDI_API_ALSA, MIDI_DIR_IN, 1, "MIDISPORT 2x2:MIDISPORT 2x2 MIDI 1 20:0"},
    {MIDI_API_ALSA, MIDI_DIR_IN, 2, "MIDISPORT 2x2:MIDISPORT 2x2 MIDI 2 20:1"},
    {MIDI_API_JACK, MIDI_DIR_IN, 0, "Six-Trak-01:out"},
    {MIDI_API_JACK, MIDI_DIR_IN, 1, "keys:out"},
    {MIDI_API_ALSA, MIDI_DIR_OUT, 0, "Midi Through:Midi Through Port-0 14:0"},
    {MIDI_API_ALSA, MIDI_DIR_OUT, 1, "MIDISPORT 2x2:MIDISPORT 2x2 MIDI 1 20:0"},
    {MIDI_API_ALSA, MIDI_DIR_OUT, 2, "MIDISPORT 2x2:MIDISPORT 2x2 MIDI 2 20:1"},
    {MIDI_API_JACK, MIDI_DIR_OUT, 0, "Six-Trak:in"},
    {MIDI_API_JACK, MIDI_DIR_OUT, 1, "Synth:in"},
    {MIDI_API_JACK, MIDI_DIR_OUT, 2, "Synth:in 2"},
    {MIDI_API_JACK, MIDI_DIR_OUT, 3, "Rack-2024:in"},
};
const int choice_count = (int)(sizeof choice_ports / sizeof choice_ports[0]);

TEST(MidiPortChoice, PortsPairIntoDevices) {
    struct Expected {
        const char *name;
        int in, out;
    } expected[] = {
        {"Midi Through", 0, 5},
        {"MIDISPORT 2x2:MIDISPORT 2x2 MIDI 1 20:0", 1, 6},  // several each way: by name
        {"MIDISPORT 2x2:MIDISPORT 2x2 MIDI 2 20:1", 2, 7},
        {"Six-Trak", 3, 8},  // the server's "-01" is no other device
        {"keys", 4, -1},
        {"Synth:in", -1, 9},
        {"Synth:in 2", -1, 10},
        {"Rack-2024", -1, 11},
    };
    MidiDevice devices[MIDI_PORTS_MAX];
    int n = midi_port_devices(choice_ports, choice_count, devices, MIDI_PORTS_MAX);
    ASSERT_EQ(n, (int)(sizeof expected / sizeof expected[0]));
    for (int i = 0; i < n; i++) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(devices[i].name, expected[i].name);
        EXPECT_EQ(devices[i].in, expected[i].in);
        EXPECT_EQ(devices[i].out, expected[i].out);
    }
}

TEST(MidiPortChoice, ANumberOrAnyListedNameIsTheWholeDevice) {
    struct Case {
        const char *choice;
        int in, out;        // ports chosen; -2 for an error
        const char *error;  // the start of the error
    };
    const Case cases[] = {
        {"Six-Trak", 3, 8, ""},
        {"six-trak", 3, 8, ""},         // case ignored
        {"Six-Trak-01:out", 3, 8, ""},  // one port's name: its device, both ways
        {"Six-Trak:in", 3, 8, ""},
        {"3", 3, 8, ""},  // a device's number
        {"0", 0, 5, ""},
        {"through", 0, 5, ""},
        {"Midi Through:Midi Through Port-0 14:0", 0, 5, ""},
        {"MIDI 2", 2, 7, ""},
        {"Synth:in", -1, 9, ""},  // exact beats a part
        {"keys", 4, -1, ""},
        {"Rack-2024", -1, 11, ""},
        {"8", -2, -2, "no such MIDI port: 8"},
        {"Moog", -2, -2, "no such MIDI port: Moog"},
        {"", -2, -2, "no such MIDI port"},
        {":in", -2, -2, "MIDI port \":in\" is ambiguous"},
        {"Synth", -2, -2, "MIDI port \"Synth\" is ambiguous"},
        {"MIDISPORT", -2, -2, "MIDI port \"MIDISPORT\" is ambiguous"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.choice);
        int in = 99, out = 99;
        char err[512];
        int r = midi_port_resolve(choice_ports, choice_count, c.choice, &in, &out, err, sizeof err);
        if (c.in == -2) {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(std::string(err).rfind(c.error, 0), 0u) << err;
        } else {
            EXPECT_EQ(r, 0) << err;
            EXPECT_EQ(in, c.in);
            EXPECT_EQ(out, c.out);
        }
    }
}

// JACK as a desktop shows it: two instruments of one name (the server numbers the second
// one's clients 02 and 03), one whose own name ends in a number, the ALSA bridge's client
// with the interfaces' ports each way, and a sequencer that only sends.
const MidiPortName jack_ports[] = {
    {MIDI_API_JACK, MIDI_DIR_IN, 0, "Six-Trak-01:out"},
    {MIDI_API_JACK, MIDI_DIR_IN, 1, "Six-Trak-03:out"},
    {MIDI_API_JACK, MIDI_DIR_IN, 2, "Rack-07-01:out"},
    {MIDI_API_JACK, MIDI_DIR_IN, 3, "a2j:Midi Through [14] (capture): Midi Through Port-0"},
    {MIDI_API_JACK, MIDI_DIR_IN, 4, "a2j:UM-ONE [20] (capture): UM-ONE MIDI 1"},
    {MIDI_API_JACK, MIDI_DIR_IN, 5, "seq-02:out"},
    {MIDI_API_JACK, MIDI_DIR_IN, 6, "system:midi_capture_1"},
    {MIDI_API_JACK, MIDI_DIR_OUT, 0, "Six-Trak:in"},
    {MIDI_API_JACK, MIDI_DIR_OUT, 1, "Six-Trak-02:in"},
    {MIDI_API_JACK, MIDI_DIR_OUT, 2, "Rack-07:in"},
    {MIDI_API_JACK, MIDI_DIR_OUT, 3, "a2j:Midi Through [14] (playback): Midi Through Port-0"},
    {MIDI_API_JACK, MIDI_DIR_OUT, 4, "a2j:UM-ONE [20] (playback): UM-ONE MIDI 1"},
    {MIDI_API_JACK, MIDI_DIR_OUT, 5, "system:midi_playback_1"},
};
const int jack_count = (int)(sizeof jack_ports / sizeof jack_ports[0]);

TEST(MidiPortChoice, AJackDeviceIsAClientAndItsPortsDevicePart) {
    struct Expected {
        const char *name;
        int in, out;
    } expected[] = {
        {"Six-Trak", 0, 7},
        {"Six-Trak-02", 1, 8},
        {"Rack-07", 2, 9},
        {"a2j:Midi Through [14]: Midi Through Port-0", 3, 10},
        {"a2j:UM-ONE [20]: UM-ONE MIDI 1", 4, 11},
        {"seq-02", 5, -1},
        {"system", 6, 12},
    };
    MidiDevice devices[MIDI_PORTS_MAX];
    int n = midi_port_devices(jack_ports, jack_count, devices, MIDI_PORTS_MAX);
    ASSERT_EQ(n, (int)(sizeof expected / sizeof expected[0]));
    for (int i = 0; i < n; i++) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(devices[i].name, expected[i].name);
        EXPECT_EQ(devices[i].in, expected[i].in);
        EXPECT_EQ(devices[i].out, expected[i].out);
    }

    struct Case {
        const char *choice;
        int in, out;        // ports chosen; -2 for an error
        const char *error;  // the error, whole
    };
    const Case cases[] = {
        {"0", 0, 7, ""},
        {"1", 1, 8, ""},
        {"Six-Trak", 0, 7, ""},  // its own name beats the other's that contains it
        {"Six-Trak-02", 1, 8, ""},
        {"Six-Trak-03:out", 1, 8, ""},
        {"Rack-07", 2, 9, ""},
        {"Rack-07-01:out", 2, 9, ""},
        {"UM-ONE", 4, 11, ""},
        {"a2j:UM-ONE [20] (capture): UM-ONE MIDI 1", 4, 11, ""},
        {"through", 3, 10, ""},
        {"six", -2, -2,
         "MIDI port \"six\" is ambiguous: it matches 0 \"Six-Trak\", 1 \"Six-Trak-02\""},
        {"a2j", -2, -2,
         "MIDI port \"a2j\" is ambiguous: it matches 3 \"a2j:Midi Through [14]: Midi Through "
         "Port-0\", 4 \"a2j:UM-ONE [20]: UM-ONE MIDI 1\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.choice);
        int in = 99, out = 99;
        char err[512];
        int r = midi_port_resolve(jack_ports, jack_count, c.choice, &in, &out, err, sizeof err);
        if (c.in == -2) {
            EXPECT_EQ(r, -1);
            EXPECT_STREQ(err, c.error);
        } else {
            EXPECT_EQ(r, 0) << err;
            EXPECT_EQ(in, c.in);
            EXPECT_EQ(out, c.out);
        }
    }
}

TEST(MidiPortChoice, AnUnknownPortIsRefusedOnStandardError) {
    testing::internal::CaptureStderr();
    int r = mpu_attach_port("no port has this name 7f3a");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, -1);
    EXPECT_NE(err.find("no such MIDI port"), std::string::npos) << err;
    mpu_attach_none();
}

}  // namespace

namespace {

TEST(MidiFifo, AnOverflowIsReportedWhenTheCableIsDetached) {
    mpu_power_up();
    mpu_attach_none();
    static unsigned char bytes[MIDI_FIFO_SIZE + 5];
    memset(bytes, 0x55, sizeof bytes);
    mpu_receive(bytes, (int)sizeof bytes);
    testing::internal::CaptureStderr();
    mpu_detach();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("5 bytes of MIDI input were lost"), std::string::npos) << err;

    // Counted once: the next detach has nothing to say.
    mpu_attach_none();
    testing::internal::CaptureStderr();
    mpu_detach();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    mpu_power_up();
}

}  // namespace
