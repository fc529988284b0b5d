// An instrument that answers late, not at all, or behind another instrument's dump, and
// one that needs time to store: the commands that fetch a voice ask again, and the ones
// that store voices pause after each.
#include "faults_fixture.h"

#include "sixtrak/sixtrak.h"
#include "transfer/transfer.h"

using namespace faults;

namespace {

class UnreliableInstrument : public testing::Test {
protected:
    void TearDown() override {
        midi_set_pace(0);
        harness_end();
    }

    // Starts a run with the instrument at the wire rate and the given test switches.
    void begin(const char *switches) {
        HarnessOptions options;
        options.midi = HARNESS_SIXTRAK_REALISTIC;
        harness_begin(options);
        ASSERT_EQ(sixtrak_set_switches(mpu_sixtrak(), switches), 0) << switches;
    }
};

// Program dump requests the instrument received.
int requests_received() {
    const Sixtrak *s = mpu_sixtrak();
    int n = 0;
    for (int i = 0; i < sixtrak_log_count(s); i++) {
        const SixtrakMessage *m = sixtrak_log_entry(s, i);
        if (m->len == 5 && m->bytes[0] == 0xF0 && m->bytes[2] == 0x00) n++;
    }
    return n;
}

// The bank Save Synth makes of voices 3 to 5 of the instrument as it is.
std::string expected_bank() {
    std::string s = " 3\n 5\n";
    for (int v = 3; v <= 5; v++) {
        s.append(31, ' ');
        s += '\0';
        for (int i = 0; i < NIBBLES; i++) s += (char)(0x40 | mpu_sixtrak()->memory[v][i]);
    }
    return s;
}

// Save Synth of voices 3 to 5: a voice that does not come is asked for again, up to
// three requests in all; when one of them is answered the bank is as if nothing had
// gone wrong.
TEST_F(UnreliableInstrument, SaveSynthAsksAgainUntilTheThirdRequest) {
    struct Case {
        const char *switches;
        int requests;    // received by the instrument
        int voice_lost;  // the voice said to have no reply, -1 none
    };
    const Case cases[] = {
        {"", 3, -1},          {"silent=1", 4, -1}, {"silent=2", 5, -1},
        {"sibling=3", 3, -1},  // the sibling's dump is passed over, not retried
        {"late=120", 3, -1},   // late, but within the reply's search
        {"late=400", 4, -1},   // too late: asked again
        {"silent=3", 3, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.switches);
        begin(c.switches);
        harness_run([] {
            boot();
            save_synth();
        });
        harness_keys("3\r5\rbank.bnk\r");
        // The command ends, or waits on its message.
        EXPECT_EQ(harness_wait_idle(), c.voice_lost < 0 ? 0 : 1);
        EXPECT_EQ(requests_received(), c.requests);
        if (c.voice_lost < 0) {
            EXPECT_EQ(row_of("No reply"), -1) << harness_text(11);
            EXPECT_EQ(file("bank.bnk"), expected_bank());
        } else {
            EXPECT_NE(row_of("  No reply from the synth for voice 3."), -1);
            EXPECT_EQ(listing(), "");
        }
        harness_end();
    }
}

// Edit Synth fetches through the same retries.
TEST_F(UnreliableInstrument, EditSynthGetsTheVoiceOnTheThirdRequest) {
    begin("silent=2");
    harness_run([] {
        boot();
        edit_synth_voice();
    });
    harness_keys("7\r");
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(row_of("No reply"), -1);
    EXPECT_EQ(requests_received(), 3);
    int want[PARAM_COUNT];
    sixtrak_unpack(mpu_sixtrak()->memory[7], want);
    for (int i = 0; i < PARAM_COUNT; i++) EXPECT_EQ(param_values[i], want[i]) << i;
}

// Pauses of the platform clock of at least `us`, each as the count of bytes sent before
// it began. A pause is a run of waits with no byte sent between them (a pause that can be
// stopped is waited in slices).
struct PauseLog {
    const Backend *inner;
    Backend backend;
    uint64_t at_least_us;
    std::vector<long> bytes_sent;
    long run_bytes;   // bytes sent when the current run of waits began, -1 before any
    uint64_t run_us;  // how long the current run has waited
    int run_counted;  // the current run is in bytes_sent
} pauses;

void wait_and_note(uint64_t us) {
    long sent = mpu_stats().data_writes;
    if (sent != pauses.run_bytes) {
        pauses.run_bytes = sent;
        pauses.run_us = 0;
        pauses.run_counted = 0;
    }
    pauses.run_us += us;
    if (!pauses.run_counted && pauses.run_us >= pauses.at_least_us) {
        pauses.bytes_sent.push_back(sent);
        pauses.run_counted = 1;
    }
    pauses.inner->wait_us(us);
}

void note_pauses(uint64_t at_least_us) {
    pauses.inner = platform_backend();
    pauses.backend = *pauses.inner;
    pauses.backend.wait_us = wait_and_note;
    pauses.at_least_us = at_least_us;
    pauses.bytes_sent.clear();
    pauses.run_bytes = -1;
    pauses.run_us = 0;
    pauses.run_counted = 0;
    platform_set_backend(&pauses.backend);
}

// With a pace, every program dump sent is followed by a pause that long, and only
// program dumps are; without one, none is.
TEST_F(UnreliableInstrument, APacedStorePausesAfterEachDump) {
    struct Case {
        const char *what;
        int pace_ms;
        void (*command)();
        const char *keys;
        int dumps;
    };
    const Case cases[] = {
        {"Load Synth", 150, load_synth, "bank.bnk\r\r\r20\r", 3},
        {"Load Synth unpaced", 0, load_synth, "bank.bnk\r\r\r20\r", 0},
        {"Save Patch", 1000, edit_synth_voice, "4\r\x1b\r\r", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        begin("");
        put("bank.bnk", bank(10, 12));
        ASSERT_EQ(midi_set_pace(c.pace_ms), 0);
        static void (*command)();
        command = c.command;
        note_pauses(c.pace_ms > 0 ? (uint64_t)c.pace_ms * 1000 : 100000);
        harness_run([] {
            boot();
            command();
        });
        harness_keys(c.keys);
        harness_wait_idle();
        // The last pause follows the last byte sent, and one dump lies between pauses.
        ASSERT_EQ((int)pauses.bytes_sent.size(), c.dumps);
        if (c.dumps > 0) {
            EXPECT_EQ(pauses.bytes_sent.back(), mpu_stats().data_writes);
        }
        for (int k = 1; k < c.dumps; k++)
            EXPECT_EQ(pauses.bytes_sent[k] - pauses.bytes_sent[k - 1], 37) << k;
        harness_end();
    }
}

TEST(Pace, OnlyZeroToTenSecondsIsTaken) {
    struct Case {
        int ms, result, kept;
    };
    const Case cases[] = {
        {0, 0, 0}, {1000, 0, 1000}, {10000, 0, 10000}, {-1, -1, 10000}, {10001, -1, 10000}};
    for (const Case &c : cases) {
        EXPECT_EQ(midi_set_pace(c.ms), c.result) << c.ms;
        EXPECT_EQ(midi_link.pace_ms, c.kept) << c.ms;
    }
    midi_set_pace(0);
}

}  // namespace
