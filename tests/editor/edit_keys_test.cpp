// The editing keys of both editors, the wheel, undo and redo, compare and the test note:
// what each sequence leaves in the values and on the screen, and exactly the messages it
// sends to the emulated Six-Trak.
#include <cstdlib>

#include "editor_fixture.h"
#include "tests/hex.h"
#include "tests/keys.h"

using namespace editor_test;

namespace {

enum {
    COARSE = 0,   // max 48, shift 1, controller 2; value 3 in the fetched voice
    CUTOFF = 19,  // max 127, shift 0, controller 21; value 98
    UNISON = 35,  // max 1, shift 6, controller 37; value 0
    CUTOFF_COL = 50,
    CUTOFF_ROW = 4,  // its value's first screen cell
};

enum { TAB = 9, SHIFT_TAB = X(15), CTRL_Y = 25, CTRL_Z = 26 };

// The bytes sent after `from`, as hex.
std::string sent_since(int from) {
    static unsigned char buf[MPU_SENT_KEEP];
    int n = mpu_sent(buf, (int)sizeof buf);
    return from < n ? hex_bytes(buf + from, n - from) : "";
}

// A name as the 21 cells of the name line show it.
std::string padded(const std::string &name) { return name + std::string(21 - name.size(), ' '); }

// `count` Tabs: the focus on parameter count - 1.
Keys tabs(int count) { return Keys(count, TAB); }

Keys operator+(Keys a, const Keys &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class EditKeys : public testing::Test {
protected:
    void TearDown() override { harness_end(); }

    // The editor in synth on program 5 (voice_values(3)), waiting in the editing loop.
    void start_synth(int mouse = 1) {
        HarnessOptions options;
        options.mouse = mouse;
        harness_begin(options);
        store_program(5, v5);
        harness_run([] {
            boot();
            srand(7);
            edit_synth_voice();
        });
        ASSERT_EQ(harness_wait_idle(), 1);
        harness_keys("5\r");
        ASSERT_EQ(harness_wait_idle(), 1);
    }

    // The editor on disk on voice 10 of a bank of voices 10 to 12.
    void start_disk() {
        harness_begin();
        write_file(std::string(harness_dir()) + "/bank", values_bank(10, 12));
        harness_run([] {
            boot();
            edit_disk_voice();
        });
        ASSERT_EQ(harness_wait_idle(), 1);
        harness_keys("bank\r\r");
        ASSERT_EQ(harness_wait_idle(), 1);
    }

    // Esc, then the EDIT MENU item `item` (0 to 5).
    void menu(int item) {
        harness_key(KEY_ESC);
        for (int k = 0; k < item; k++) harness_ext(SCAN_DOWN);
        harness_key(KEY_ENTER);
        ASSERT_EQ(harness_wait_idle(), 1);
    }

    std::vector<int> v5 = voice_values(3);
};

// Every editing key, alone or in a short run, from the fetched voice: the controllers it
// sends (value shifted as the instrument takes it) and where the values end.
TEST_F(EditKeys, EachKeyChangesTheFocusedValueByItsStepAndSendsIt) {
    struct Case {
        Keys keys;
        std::vector<Cc> sent;
        int param, value;
    } cases[] = {
        {tabs(1) + Keys{'+'}, {{2, 8}}, COARSE, 4},
        {tabs(1) + Keys{'='}, {{2, 8}}, COARSE, 4},
        {tabs(1) + Keys{'-', '-'}, {{2, 4}, {2, 2}}, COARSE, 1},
        {tabs(1) + Keys{X(SCAN_PGUP)}, {{2, 18}}, COARSE, 9},  // 48 / 8
        {tabs(1) + Keys{X(SCAN_PGDN)}, {{2, 0}}, COARSE, 0},   // held at 0
        {tabs(1) + Keys{X(SCAN_HOME), X(SCAN_HOME)}, {{2, 96}}, COARSE, 48},
        {tabs(1) + Keys{X(SCAN_END)}, {{2, 0}}, COARSE, 0},
        {tabs(20) + Keys{'+', X(SCAN_PGUP)}, {{21, 99}, {21, 114}}, CUTOFF, 114},
        {Keys{SHIFT_TAB, '+', '+'}, {{37, 64}}, UNISON, 1},        // max 1
        {Keys{'+'}, {{2, 8}}, COARSE, 4},                          // no focus yet: the first
        {tabs(37) + Keys{SHIFT_TAB, '+'}, {{37, 64}}, UNISON, 1},  // both wrap
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(show_keys(k.keys));
        start_synth();
        int mark = sent_count();
        queue_keys(k.keys);
        ASSERT_EQ(harness_wait_idle(), 1);
        EXPECT_EQ(ccs_since(mark), k.sent);
        EXPECT_EQ(param_values[k.param], k.value);
        EXPECT_EQ(mpu_sixtrak()->edit[k.param], k.value);
        EXPECT_EQ(panel_value(k.param), panel_expected(k.param, k.value));
        std::vector<int> expected = v5;
        expected[k.param] = k.value;
        EXPECT_EQ(current_values(), expected) << "nothing else changed";
        // The focused value is drawn black on cyan, its name on the name line.
        const ParamDef &p = param_table[k.param];
        EXPECT_EQ(harness_attr(p.row + 1, p.col + 1), 0x30);
        EXPECT_EQ(name_line(), padded(p.name));
        harness_end();
    }
}

TEST_F(EditKeys, TabMovesTheFocusAlongTheTableAndTheLoopsEndTakesItOff) {
    start_synth();
    const ParamDef &fine = param_table[1];
    queue_keys({TAB, TAB});
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(harness_attr(fine.row + 1, fine.col + 1), 0x30);
    EXPECT_EQ(harness_attr(param_table[0].row + 1, param_table[0].col + 1), 0x1E) << "moved off";
    EXPECT_EQ(name_line(), padded("Osc Fine Frequency"));
    menu(1);  // Print Patch's prompt shows over the editor; Enter prints and edits again
    harness_keys("\r");
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(harness_attr(fine.row + 1, fine.col + 1), 0x1E) << "not drawn after the loop";
    EXPECT_EQ(name_line(), std::string(21, ' '));
}

TEST_F(EditKeys, UndoAndRedoWalkTheChangesAndSendWhatTheyChange) {
    struct Case {
        Keys keys;
        std::vector<Cc> sent;  // after the two + of the start
        int value, bells;
    } cases[] = {
        {{CTRL_Z}, {{2, 8}}, 4, 0},
        {{CTRL_Z, CTRL_Z}, {{2, 8}, {2, 6}}, 3, 0},
        {{CTRL_Z, CTRL_Z, CTRL_Z}, {{2, 8}, {2, 6}}, 3, 1},  // nothing more to undo
        {{CTRL_Z, CTRL_Z, CTRL_Y}, {{2, 8}, {2, 6}, {2, 8}}, 4, 0},
        {{CTRL_Y}, {}, 5, 1},                             // nothing to redo
        {{CTRL_Z, '-', CTRL_Y}, {{2, 8}, {2, 6}}, 3, 1},  // a change drops the redo
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(show_keys(k.keys));
        start_synth();
        queue_keys({TAB, '+', '+'});
        ASSERT_EQ(harness_wait_idle(), 1);
        int mark = sent_count(), bells = harness_bells();
        queue_keys(k.keys);
        ASSERT_EQ(harness_wait_idle(), 1);
        EXPECT_EQ(ccs_since(mark), k.sent);
        EXPECT_EQ(param_values[COARSE], k.value);
        EXPECT_EQ(panel_value(COARSE), panel_expected(COARSE, k.value));
        EXPECT_EQ(harness_bells() - bells, k.bells);
        harness_end();
    }
}

TEST_F(EditKeys, TheHistoryKeepsTheLatestChangesWhenItIsFull) {
    start_synth();
    queue_keys(tabs(20) + Keys(70, '-'));  // Cutoff 98 down to 28: 70 changes
    ASSERT_EQ(harness_wait_idle(), 1);
    ASSERT_EQ(param_values[CUTOFF], 28);
    int bells = harness_bells();
    queue_keys(Keys(70, CTRL_Z));
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(param_values[CUTOFF], 28 + 63) << "the 63 latest changes are undone";
    EXPECT_EQ(harness_bells() - bells, 7);
    queue_keys(Keys(70, CTRL_Y));
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(param_values[CUTOFF], 28);
    EXPECT_EQ(mpu_sixtrak()->edit[CUTOFF], 28);
}

TEST_F(EditKeys, ResetRandomAndADragAreOneChangeEachAndANewVoiceStartsAFreshHistory) {
    start_synth();
    menu(3);  // Reset to 0
    int mark = sent_count();
    harness_key(CTRL_Z);
    ASSERT_EQ(harness_wait_idle(), 1);
    std::vector<Cc> back;
    for (int i = 0; i < PARAM_COUNT; i++)
        if (v5[i] != 0) back.push_back({param_table[i].number, v5[i] << param_table[i].shift});
    EXPECT_EQ(ccs_since(mark), back) << "every value the reset changed, in table order";
    EXPECT_EQ(current_values(), v5);

    menu(4);  // Random Pat
    std::vector<int> random = current_values();
    harness_key(CTRL_Z);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(current_values(), v5);
    harness_key(CTRL_Y);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(current_values(), random);

    // A drag, press to release, is undone as one.
    harness_key(CTRL_Z);
    ASSERT_EQ(harness_wait_idle(), 1);
    drag_cells(CUTOFF_COL, CUTOFF_ROW, 3);
    release_cell(CUTOFF_COL, CUTOFF_ROW - 3);
    ASSERT_EQ(harness_wait_idle(), 1);
    ASSERT_GT(param_values[CUTOFF], v5[CUTOFF]);
    harness_key(CTRL_Z);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(param_values[CUTOFF], v5[CUTOFF]);

    // New Edit of the same voice: the history starts again.
    menu(2);
    harness_keys("5\r");
    ASSERT_EQ(harness_wait_idle(), 1);
    int bells = harness_bells();
    harness_key(CTRL_Z);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(harness_bells() - bells, 1);
}

TEST_F(EditKeys, CompareSoundsTheOriginalAndEditsRingMeanwhile) {
    start_synth();
    queue_keys({TAB, '+', '+'});
    ASSERT_EQ(harness_wait_idle(), 1);
    int mark = sent_count(), bells = harness_bells();
    harness_key('c');
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(ccs_since(mark), (std::vector<Cc>{{2, 6}})) << "only what differs";
    EXPECT_EQ(param_values[COARSE], 3);
    EXPECT_EQ(panel_value(COARSE), panel_expected(COARSE, 3));
    EXPECT_EQ(name_line(), padded("ORIGINAL"));

    // Edits while the original is shown ring and change nothing; focus moves still work.
    mark = sent_count();
    queue_keys({'+', X(SCAN_HOME), CTRL_Z, CTRL_Y, TAB});
    harness_wheel(CUTOFF_COL * 8, CUTOFF_ROW * 8, -1);
    drag_cells(CUTOFF_COL, CUTOFF_ROW, 2);
    release_cell(CUTOFF_COL, CUTOFF_ROW - 2);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(ccs_since(mark), std::vector<Cc>{});
    EXPECT_EQ(harness_bells() - bells, 6);
    EXPECT_EQ(current_values(), v5);
    EXPECT_EQ(name_line(), padded("ORIGINAL"));

    mark = sent_count();
    harness_key('C');
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(ccs_since(mark), (std::vector<Cc>{{2, 10}}));
    EXPECT_EQ(param_values[COARSE], 5);
    EXPECT_EQ(name_line(), padded("Osc Fine Frequency")) << "the focus Tab moved meanwhile";

    // Leaving the loop while the original sounds brings the edited voice back first.
    harness_key('c');
    ASSERT_EQ(harness_wait_idle(), 1);
    mark = sent_count();
    menu(1);  // Print Patch: what it prints is the edited voice
    EXPECT_EQ(ccs_since(mark), (std::vector<Cc>{{2, 10}}));
    harness_keys("\r");
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(param_values[COARSE], 5);
}

TEST_F(EditKeys, SpaceSoundsATestNoteThatNeverHangs) {
    start_synth();
    int mark = sent_count();
    harness_key(' ');
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(sent_since(mark), "90 3C 64");
    harness_key(' ');
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(sent_since(mark), "90 3C 64 80 3C 00");
    // Held when the EDIT MENU opens: released first.
    harness_key(' ');
    ASSERT_EQ(harness_wait_idle(), 1);
    mark = sent_count();
    harness_key(KEY_ESC);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_TRUE(row_shows(1, "EDIT MENU"));
    EXPECT_EQ(sent_since(mark), "80 3C 00");
    harness_key(KEY_ESC);  // back to editing: no note sounds
    ASSERT_EQ(harness_wait_idle(), 1);
    mark = sent_count();
    harness_key(' ');
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(sent_since(mark), "90 3C 64");
}

TEST_F(EditKeys, TheWheelStepsTheValueUnderThePointerAndFocusesIt) {
    start_synth();
    int mark = sent_count();
    harness_wheel(CUTOFF_COL * 8, CUTOFF_ROW * 8, -2);  // up: raises
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(ccs_since(mark), (std::vector<Cc>{{21, 99}, {21, 100}}));
    EXPECT_EQ(harness_attr(CUTOFF_ROW, CUTOFF_COL), 0x30);
    EXPECT_EQ(name_line(), padded("Filt Cutoff Freq"));
    mark = sent_count();
    harness_wheel(CUTOFF_COL * 8, CUTOFF_ROW * 8, 1);
    harness_wheel(0, 0, -3);  // over no value: nothing
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(ccs_since(mark), (std::vector<Cc>{{21, 99}}));
    EXPECT_EQ(param_values[CUTOFF], 99);
    harness_key(CTRL_Z);  // each click is a change
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(param_values[CUTOFF], 100);
}

TEST_F(EditKeys, TheDiskEditorTakesTheSameKeysAndAuditionsItsVoice) {
    start_disk();
    std::vector<int> v10 = voice_values(10);
    int mark = sent_count();
    queue_keys(tabs(20) + Keys{'+'});
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(ccs_since(mark), (std::vector<Cc>{{21, v10[CUTOFF] + 1}}));
    // Cutoff is the second column's line 1: its value on screen row 4, columns 69-71.
    EXPECT_EQ(harness_text(4, 69, 3), fmt("%*d", 3, v10[CUTOFF] + 1));
    EXPECT_EQ(harness_attr(4, 69), 0x30);
    EXPECT_EQ(name_line(), padded("Filt Cutoff Freq"));

    mark = sent_count();
    harness_key('a');
    ASSERT_EQ(harness_wait_idle(), 1);
    std::vector<Cc> all;
    for (int i = 0; i < PARAM_COUNT; i++)
        all.push_back({param_table[i].number, param_values[i] << param_table[i].shift});
    EXPECT_EQ(ccs_since(mark), all);
    EXPECT_EQ(edit_buffer(), current_values()) << "the instrument plays the disk voice";

    // The arrows still move the pointer; Esc still opens the EDIT MENU.
    harness_key(KEY_ESC);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_TRUE(row_shows(1, "EDIT MENU"));
    EXPECT_EQ(harness_attr(4, 69), 0x1F) << "the focus is off the screen under the menu";
}

TEST_F(EditKeys, TheEditorInSynthDropsTheAuditionKey) {
    start_synth();
    int mark = sent_count();
    harness_keys("aA");
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(sent_since(mark), "");
}

TEST_F(EditKeys, TheEditScreenSaysTheKeysOnItsFreeLine) {
    start_synth();
    EXPECT_TRUE(row_shows(22, "Tab value  +/- step  Ctrl-Z/Y undo/redo  C compare  Space note"))
        << harness_text(22);
}

}  // namespace
