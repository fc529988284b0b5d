// Exploring from the editors: the lock key and its mark, the variations screen (what it
// sends, what it takes, breeding) from a key and from the EDIT MENU, and Edit Disk's morph
// line, with exactly the messages each sends to the emulated Six-Trak.
#include <cstring>

#include "editor_fixture.h"
#include "tests/keys.h"
#include "voice/explore.h"

using namespace editor_test;

namespace {

Keys operator+(Keys a, const Keys &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

enum { TAB = 9, CTRL_Z = 26, ESC = 27, CUTOFF = 19, UNISON = 35 };

// The variations screen's cells: voice v (0 "now", 1 to 8) shows parameter i on screen
// row 3 + v (parameters 0 to 17) or 13 + v (18 to 35), its three cells from column
// 6 + 4 k, k its place in the band.
std::vector<int> shown_voice(int v) {
    std::vector<int> out(PARAM_COUNT);
    for (int i = 0; i < PARAM_COUNT; i++) {
        int band = i / 18, k = i % 18;
        out[i] = std::stoi(harness_text(3 + 10 * band + v, 6 + 4 * k, 3));
    }
    return out;
}

// The 36 controllers that send `values` whole, in table order.
std::vector<Cc> whole(const std::vector<int> &values) {
    std::vector<Cc> all;
    for (int i = 0; i < PARAM_COUNT; i++)
        all.push_back({param_table[i].number, values[i] << param_table[i].shift});
    return all;
}

// The controllers that take the instrument from `from` to `to`: the values that differ.
std::vector<Cc> differing(const std::vector<int> &from, const std::vector<int> &to) {
    std::vector<Cc> out;
    for (int i = 0; i < PARAM_COUNT; i++)
        if (from[i] != to[i]) out.push_back({param_table[i].number, to[i] << param_table[i].shift});
    return out;
}

// Note On and Off of the test note (middle C) among the bytes sent since `from`.
int notes_on_since(int from) {
    static unsigned char buf[MPU_SENT_KEEP];
    int n = mpu_sent(buf, (int)sizeof buf), count = 0;
    for (int i = from; i + 2 < n; i++)
        if (buf[i] == 0x90 && buf[i + 1] == 60 && buf[i + 2] > 0) count++;
    return count;
}

class ExploreScreens : public testing::Test {
protected:
    void TearDown() override { harness_end(); }

    // The editor on disk on voice 10 of a bank of voices 10 to 12.
    void start_disk() {
        harness_begin();
        write_file(std::string(harness_dir()) + "/bank", values_bank(10, 12));
        harness_run([] {
            boot();
            vary_seed(11);
            edit_disk_voice();
        });
        ASSERT_EQ(harness_wait_idle(), 1);
        harness_keys("bank\r\r");
        ASSERT_EQ(harness_wait_idle(), 1);
    }

    void start_synth() {
        harness_begin();
        store_program(5, voice_values(3));
        harness_run([] {
            boot();
            vary_seed(11);
            edit_synth_voice();
        });
        ASSERT_EQ(harness_wait_idle(), 1);
        harness_keys("5\r");
        ASSERT_EQ(harness_wait_idle(), 1);
    }

    void keys(const Keys &k) {
        queue_keys(k);
        ASSERT_EQ(harness_wait_idle(), 1);
    }
};

TEST_F(ExploreScreens, VariationsAreHeardAtOnceKeepTheLocksAndOneIsTakenAsOneChange) {
    start_disk();
    const std::vector<int> v10 = voice_values(10);
    // Lock cutoff (the listing's 20th value) and unison: a mark left of each.
    keys(Keys(20, TAB) + Keys{'l'} + Keys(16, TAB) + Keys{'l'});
    EXPECT_EQ(harness_text(4, 68, 1), "\xFE") << "cutoff's mark, left of its field";
    EXPECT_EQ(harness_attr(4, 68), PAL_LOCKED);

    int mark = sent_count();
    keys({'v'});
    EXPECT_TRUE(row_shows(0, "Variations"));
    EXPECT_TRUE(row_shows(1, "Amount: some"));
    EXPECT_TRUE(row_shows(22, "1-8 hear  Enter take")) << "the hint lines, from its table";
    EXPECT_TRUE(row_shows(23, "F1 help"));
    EXPECT_EQ(shown_voice(0), v10);
    std::vector<std::vector<int>> shown;
    for (int v = 1; v <= 8; v++) {
        shown.push_back(shown_voice(v));
        SCOPED_TRACE("variation " + std::to_string(v));
        EXPECT_NE(shown.back(), v10);
        EXPECT_EQ(shown.back()[CUTOFF], v10[CUTOFF]);
        EXPECT_EQ(shown.back()[UNISON], v10[UNISON]);
        for (int i = 0; i < PARAM_COUNT; i++) EXPECT_LE(shown.back()[i], param_table[i].max);
    }
    EXPECT_EQ(ccs_since(mark), whole(shown[0]))
        << "the first variation, whole: the instrument may not play the file's voice yet";
    EXPECT_EQ(notes_on_since(mark), 1);

    // From then on only what differs from the voice heard before goes out.
    mark = sent_count();
    keys({'3'});
    EXPECT_EQ(ccs_since(mark), differing(shown[0], shown[2]));
    EXPECT_EQ(notes_on_since(mark), 1);
    EXPECT_EQ(edit_buffer(), shown[2]) << "the instrument plays variation 3";

    keys({'\r'});
    EXPECT_FALSE(row_shows(0, "Variations"));
    EXPECT_EQ(current_values(), shown[2]);
    EXPECT_EQ(harness_text(4, 68, 1), "\xFE") << "the marks stay";
    // One change: one undo gives the voice back, and sends it.
    keys({CTRL_Z});
    EXPECT_EQ(current_values(), v10);
    EXPECT_EQ(edit_buffer(), v10);
}

TEST_F(ExploreScreens, EscLeavesTheVoiceAsItWasAndTheSynthPlaysItAgain) {
    start_synth();
    EXPECT_TRUE(row_shows(22, "V vary"));
    const std::vector<int> v5 = voice_values(3);
    // The instrument plays the edited voice: the first variation goes out as what differs.
    int first = sent_count();
    keys({'v'});
    EXPECT_EQ(ccs_since(first), differing(v5, shown_voice(1)));
    keys({'6'});
    EXPECT_NE(edit_buffer(), v5);
    std::vector<int> six = shown_voice(6);
    int mark = sent_count();
    keys({ESC});
    EXPECT_FALSE(row_shows(0, "Variations"));
    EXPECT_EQ(current_values(), v5);
    EXPECT_EQ(ccs_since(mark), differing(six, v5));
    EXPECT_EQ(edit_buffer(), v5);
    EXPECT_EQ(panel_value(CUTOFF), panel_expected(CUTOFF, v5[CUTOFF]));
}

TEST_F(ExploreScreens, TheEditMenusKeyOpensThemItsItemsAsTheyWere) {
    start_disk();
    keys({ESC});
    for (int k = 0; k < EDIT_MENU_COUNT; k++)
        EXPECT_TRUE(row_shows(2 + k, edit_menu_items[k])) << edit_menu_items[k];
    EXPECT_EQ(harness_text(2 + EDIT_MENU_COUNT + 1, 2, 17).find("EDIT"), std::string::npos);
    keys({'v'});
    EXPECT_TRUE(row_shows(0, "Variations"));
    keys({ESC});
    EXPECT_FALSE(row_shows(1, "EDIT MENU")) << "back to editing";
}

TEST_F(ExploreScreens, ChildrenTakeEachValueFromTheirParentsOrBetween) {
    start_disk();
    keys({'v', '2', 'm', '5', 'm'});
    EXPECT_EQ(harness_text(3 + 2, 4, 1), "*");
    std::vector<int> a = shown_voice(2), b = shown_voice(5);
    keys({'b'});
    EXPECT_TRUE(row_shows(1, "Eight children of 2."));
    for (int v = 1; v <= 8; v++) {
        std::vector<int> child = shown_voice(v);
        for (int i = 0; i < PARAM_COUNT; i++) {
            int lo = std::min(a[i], b[i]), hi = std::max(a[i], b[i]);
            EXPECT_TRUE(lo <= child[i] && child[i] <= hi)
                << "child " << v << " " << param_table[i].name << " " << child[i];
        }
    }
    // Breeding needs two parents.
    keys({'b'});
    EXPECT_TRUE(row_shows(1, "Mark two or more"));
    // A wider amount draws anew from the one heard.
    keys({']'});
    EXPECT_TRUE(row_shows(1, "Amount: a lot"));
}

TEST_F(ExploreScreens, TheMorphLineSendsWhatChangesAndEnterTakesItsVoice) {
    start_disk();
    const std::vector<int> v10 = voice_values(10), v12 = voice_values(12);
    keys(Keys(20, TAB) + Keys{'l'});  // cutoff stays
    keys({'m'});
    EXPECT_TRUE(row_shows(11, "morph to"));
    int mark = sent_count();
    keys({'1', '2', '\r'});
    EXPECT_TRUE(row_shows(21, "step  0 of 32"));
    EXPECT_EQ(ccs_since(mark), whole(v10)) << "step 0: the voice, sent whole where it was not yet";

    // One step: only the values that change, each once.
    mark = sent_count();
    keys({X(SCAN_RIGHT)});
    int16_t a[PARAM_COUNT], b[PARAM_COUNT], at[PARAM_COUNT];
    for (int i = 0; i < PARAM_COUNT; i++) {
        a[i] = (int16_t)v10[i];
        b[i] = (int16_t)v12[i];
    }
    explore_morph(a, b, 1, 32, at, (ParamLocks)1 << CUTOFF);
    std::vector<Cc> want;
    for (int i = 0; i < PARAM_COUNT; i++)
        if (at[i] != a[i]) want.push_back({param_table[i].number, at[i] << param_table[i].shift});
    EXPECT_EQ(ccs_since(mark), want);

    keys({X(SCAN_END)});
    std::vector<int> end = v12;
    end[CUTOFF] = v10[CUTOFF];
    EXPECT_EQ(current_values(), end);
    EXPECT_EQ(edit_buffer(), end);
    EXPECT_EQ(harness_text(21, 2, 3), "A \xC4");
    keys({'\r'});
    EXPECT_TRUE(row_shows(21, "Tab value")) << "the keys come back";
    EXPECT_EQ(current_values(), end);
    keys({CTRL_Z});
    EXPECT_EQ(current_values(), v10);

    // A drag along the line: the marker follows the pointer's column (screen column 4 is
    // step 0), every step heard; Esc puts the edited voice back.
    keys({'m', '\r'});  // towards voice 12 again
    harness_mouse_cell(4 + 10, 21, 0);
    harness_mouse_cell(4 + 10, 21, 1);
    for (int c = 11; c <= 40; c++) harness_mouse_cell(4 + c, 21, 1);
    harness_pass(6);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_TRUE(row_shows(21, "step 32 of 32"));
    EXPECT_EQ(current_values(), end);
    EXPECT_EQ(edit_buffer(), end);
    release_cell(4 + 40, 21);
    ASSERT_EQ(harness_wait_idle(), 1);
    keys({ESC});
    EXPECT_EQ(current_values(), v10);
    EXPECT_EQ(edit_buffer(), v10);
}

}  // namespace
