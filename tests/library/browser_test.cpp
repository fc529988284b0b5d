// The library's screen on the scripted platform: the search line filters at once, and the
// list's keys and clicks act on the voice chosen (favourite, tag, store, audition, marks
// and export), on the fixture banks imported into a library of the test's own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "browser/browser.h"
#include "library/library.h"
#include "platform/pc/harness.h"
#include "platform/pc/mpu401.h"
#include "sixtrak/sixtrak.h"
#include "tests/library/library_fixture.h"
#include "tests/program_boot.h"
#include "ui/keys.h"
#include "ui/mouse.h"

namespace {

// The library the screen shows, the test's own.
Library library = {};

class Browser : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        library_configure(&library, library_file().c_str(), 1);
        std::string banks = path("banks");
        const char *paths[] = {banks.c_str()};
        LibraryImport im = {};
        ASSERT_EQ(library_import(&library, paths, 1, &im), 0) << library.error;
        harness_begin();
        harness_run([] {
            boot_program();
            run_library_browser(&library);
        });
        harness_wait_idle();
    }
    void TearDown() override {
        harness_end();
        library_configure(&library, nullptr, 1);
        LibraryTest::TearDown();
    }
    void keys(const std::string &k) {
        harness_keys(k.c_str());
        harness_wait_idle();
    }
    void ext(int scan) {
        harness_ext(scan);
        harness_wait_idle();
    }
    // List line k (0 to 18) as shown, without trailing spaces.
    static std::string line(int k) {
        std::string s = harness_text(3 + k, 1, 78);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    static std::string status() { return line(19).substr(1); }
    static LibraryHit voice_named(const char *word) {
        LibraryQuery q = {};
        q.words[q.word_count++] = word;
        LibraryHit hit = {};
        library_find(
            &library, &q,
            [](const LibraryHit *h, void *ctx) {
                *(LibraryHit *)ctx = *h;
                return 1;
            },
            &hit);
        return hit;
    }
};

TEST_F(Browser, TypingFiltersAndTheListsKeysActOnTheVoiceChosen) {
    EXPECT_EQ(harness_text(1, 1, 8), " Find: _");
    EXPECT_EQ(status(), "5 voices found");
    keys("horns");
    EXPECT_EQ(status(), "1 voice found");
    EXPECT_NE(line(0).find("Horns"), std::string::npos) << line(0);
    EXPECT_EQ(line(1), "");

    ext(SCAN_DOWN);  // into the list
    EXPECT_EQ(harness_attr(3, 5), PAL_PROMPT);
    keys("f");
    EXPECT_EQ(voice_named("horns").favourite, 1);
    EXPECT_EQ(line(0).substr(0, 2), " *");
    keys("t");
    keys("lead\r");
    EXPECT_STREQ(voice_named("horns").tags, "lead");
    EXPECT_NE(line(0).find(" lead "), std::string::npos) << line(0);

    keys("s");
    keys("07\r");
    EXPECT_EQ(status(), "Stored as program 7.");
    for (int i = 0; i < 32; i++) EXPECT_EQ(mpu_sixtrak()->memory[7][i], brass[i] & 0x0F) << i;
    keys("\r");  // audition: the edit buffer takes the voice's values
    int16_t values[PARAM_COUNT];
    unpack_values(brass.data(), values);
    for (int i = 0; i < PARAM_COUNT; i++) EXPECT_EQ(mpu_sixtrak()->edit[i], values[i]) << i;

    // Back to the search line: a comparison of values, then both voices marked and
    // exported into a new bank.
    keys("/");
    for (int k = 0; k < 5; k++) harness_key(KEY_BACKSPACE);
    keys("cutoff>=100");
    EXPECT_EQ(status(), "2 voices found");
    ext(SCAN_DOWN);
    ext(SCAN_INS);
    ext(SCAN_INS);
    EXPECT_EQ(line(0).substr(0, 2), "+*");
    EXPECT_EQ(line(1).substr(0, 2), "+ ");
    keys("e");
    keys("exp.bnk\r");
    EXPECT_EQ(status(), "2 voices exported to exp.bnk.");
    EXPECT_EQ(read_file(std::string(harness_dir()) + "/exp.bnk"),
              bank_header(0, 1) + record_name("Horns") + brass + record_name("Strings") + strings);

    // A click chooses a voice; the right button leaves.
    harness_mouse_cell(10, 4, 1);
    harness_mouse_cell(10, 4, 0);
    harness_wait_idle();
    keys("f");
    EXPECT_EQ(voice_named("strings").favourite, 1);
    harness_mouse_cell(10, 4, 2);
    harness_mouse_cell(10, 4, 0);
    EXPECT_FALSE(harness_wait_idle()) << "the screen has ended";
}

// The row shows the start of a voice's tags only: `t` takes off a tag it has beyond
// them, also typed in another case, and puts on one it does not have.
TEST_F(Browser, ATagTypedAgainIsTakenOffThoughTheRowShowsOnlyTheFirstTags) {
    LibraryHit horns = voice_named("horns");
    for (const char *t : {"brass", "lead", "mellow", "warm"})
        ASSERT_EQ(library_tag(&library, horns.id, t, 1), 0) << library.error;
    keys("horns");
    ext(SCAN_DOWN);
    struct Case {
        const char *typed;
        const char *status, *tags;
    };
    const Case cases[] = {
        {"warm\r", "Tag taken off.", "brass lead mellow"},
        {"Mellow\r", "Tag taken off.", "brass lead"},
        {"bright\r", "Tagged.", "brass bright lead"},
    };
    for (const Case &c : cases) {
        keys("t");
        keys(c.typed);
        EXPECT_EQ(status(), c.status) << c.typed;
        EXPECT_STREQ(voice_named("horns").tags, c.tags) << c.typed;
    }
}

// A morph between the voice marked and the one chosen: A is sent whole, each step sends
// only what changes (unison, a switch, at the middle), Enter stores the step's voice into
// a program and Esc sends A back.
TEST_F(Browser, AMorphBetweenTwoVoicesIsHeardStepByStepAndItsVoiceStored) {
    keys("cutoff>=100");
    ext(SCAN_DOWN);
    keys("m");
    EXPECT_EQ(status(), "Mark a voice (Ins), then m on another: a morph between them.");
    ext(SCAN_INS);  // brass marked, strings chosen
    keys("m");
    EXPECT_NE(line(19).find("A "), std::string::npos) << line(19);
    EXPECT_NE(line(19).find("step  0 of 32"), std::string::npos) << line(19);
    Sixtrak *six = mpu_sixtrak();
    EXPECT_EQ(six->edit[CUTOFF], 100);
    EXPECT_EQ(six->edit[UNISON], 0);
    for (int k = 0; k < 15; k++) harness_ext(SCAN_RIGHT);
    harness_wait_idle();
    EXPECT_EQ(six->edit[UNISON], 0) << "before the middle";
    unsigned char before[MPU_SENT_KEEP], after[MPU_SENT_KEEP];
    int n0 = mpu_sent(before, (int)sizeof before);
    ext(SCAN_RIGHT);
    int n1 = mpu_sent(after, (int)sizeof after);
    EXPECT_EQ(six->edit[UNISON], 1) << "from the middle on";
    ASSERT_GE(n1 - n0, 3);
    EXPECT_EQ(std::string((char *)after + n0, 3), std::string("\xB0\x25\x40", 3))
        << "only unison changes";
    keys("\r");
    keys("07\r");
    EXPECT_EQ(status(), "Step 16 of 32 stored as program 7.");
    for (int i = 0; i < 32; i++) EXPECT_EQ(six->memory[7][i], strings[i] & 0x0F) << i;

    keys("m");
    ext(SCAN_END);
    EXPECT_EQ(six->edit[UNISON], 1);
    harness_key(KEY_ESC);
    harness_wait_idle();
    EXPECT_EQ(six->edit[UNISON], 0) << "A again";
    EXPECT_EQ(status(), "Morph left.");
}

}  // namespace
