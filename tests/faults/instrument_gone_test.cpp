// The instrument goes away in the middle of a transfer: its cable is pulled after the
// program has received a given number of bytes, the rest of the reply in flight
// included. The command must say which voice did not come, and leave nothing half done.
#include "faults_fixture.h"

#include "sixtrak/sixtrak.h"
#include "transfer/transfer.h"

using namespace faults;

namespace {

// The harness's backend with one change: each wait of the interface may pull the cable.
struct CableCut {
    const Backend *inner;
    Backend backend;
    long after_reads;  // bytes the program reads before the cable goes; -1: never
    int pulled;
} cut;

void wait_then_maybe_pull(uint64_t us) {
    cut.inner->wait_us(us);
    if (cut.pulled || cut.after_reads < 0 || mpu_stats().data_reads < cut.after_reads) return;
    mpu_force_status(0x80, -1);  // nothing will ever be readable again
    cut.pulled = 1;
}

// Starts a run with the instrument at the wire rate behind the cable, and the cut armed
// after `bytes` more bytes are read (-1: not yet armed).
void begin_with_cut(long bytes) {
    HarnessOptions options;
    options.midi = HARNESS_SIXTRAK_REALISTIC;
    harness_begin(options);
    cut.inner = platform_backend();
    cut.backend = *cut.inner;
    cut.backend.wait_us = wait_then_maybe_pull;
    cut.after_reads = bytes < 0 ? -1 : mpu_stats().data_reads + bytes;
    cut.pulled = 0;
    platform_set_backend(&cut.backend);
}

// Arms the cut from now on; call while the program is idle.
void arm_cut(long bytes) { cut.after_reads = mpu_stats().data_reads + bytes; }

std::string memory_of_instrument() {
    const Sixtrak *s = mpu_sixtrak();
    return s ? std::string((const char *)s->memory, sizeof s->memory) : "";
}

class InstrumentGone : public testing::Test {
protected:
    void TearDown() override { harness_end(); }
};

}  // namespace

// Save Synth of voices 0 to 9: whenever the cable goes, before the first reply, inside
// a reply or at its very end, the voice that did not come whole is named, the partial
// bank is removed, the other file is left alone and the instrument keeps its programs.
TEST_F(InstrumentGone, SaveSynthNamesTheMissingVoiceAndLeavesNoPartialBank) {
    struct Case {
        long bytes_before_cut;  // reply bytes the program receives
        int voice;              // the voice that cannot come whole
    };
    const Case cases[] = {
        {0, 0},            // gone before the first reply
        {3 * 37 + 1, 3},   // right after voice 3's F0
        {3 * 37 + 20, 3},  // in the middle of voice 3's data
        {9 * 37 + 36, 9},  // before the last voice's closing F7
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "cable pulled after " << c.bytes_before_cut << " bytes");
        begin_with_cut(c.bytes_before_cut);
        const std::string other = bank(0, 1);
        put("other.bnk", other);
        const std::string programs = memory_of_instrument();
        harness_keys("0\r9\rbank.bnk\r");
        harness_run([] { save_synth(); });
        ASSERT_EQ(harness_wait_idle(), 1);
        EXPECT_TRUE(cut.pulled);
        char message[64];
        snprintf(message, sizeof message, "No reply from the synth for voice %d.", c.voice);
        int row = row_of(message);
        ASSERT_GE(row, 0) << harness_text(11);
        EXPECT_EQ(harness_attr(row, (int)harness_text(row).find("No reply")), 0x4E);
        EXPECT_EQ(listing(), "other.bnk") << "the partial bank is left behind";
        harness_key(' ');
        EXPECT_EQ(harness_wait_idle(), 0);
        EXPECT_EQ(file("other.bnk"), other);
        EXPECT_EQ(memory_of_instrument(), programs);
        harness_end();
    }
}

// Edit Synth: the first voice comes, then the instrument goes. New Edit on another voice
// says that voice did not come, and the values being edited stay as they were.
TEST_F(InstrumentGone, EditSynthKeepsTheVoiceBeingEdited) {
    begin_with_cut(-1);
    static int16_t fetched[PARAM_COUNT];
    harness_run([] {
        boot();
        edit_synth_voice();
    });
    ASSERT_EQ(harness_wait_idle(), 1);
    harness_keys("5\r");  // voice 5 comes whole
    ASSERT_EQ(harness_wait_idle(), 1);
    memcpy(fetched, param_values, sizeof fetched);
    arm_cut(0);
    harness_key(KEY_ESC);  // EDIT MENU, New Edit
    harness_ext(SCAN_DOWN);
    harness_ext(SCAN_DOWN);
    harness_key(KEY_ENTER);
    ASSERT_EQ(harness_wait_idle(), 1);
    harness_keys("6\r");
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_TRUE(cut.pulled);
    EXPECT_GE(row_of("No reply from the synth for voice 6."), 0) << harness_text(11);
    harness_key(' ');
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(memcmp(fetched, param_values, sizeof fetched), 0);
}
