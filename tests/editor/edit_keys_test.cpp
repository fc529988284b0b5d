// The editing keys of both editors, the wheel, undo and redo, compare and the test note:
// what each sequence leaves in the values and on the screen, and exactly the messages it
// sends to the emulated Six-Trak.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sound/curves/curves.h"

#include "editor_fixture.h"
#include "tests/hex.h"
#include "tests/keys.h"

using namespace editor_test;

namespace {

enum {
    COARSE = 0,   // max 48, shift 1, controller 2; value 3 in the fetched voice
    CUTOFF = 19,  // max 127, shift 0, controller 21; value 98
    AMP_R = 33,   // max 15, shift 3, controller 35; value 8
    UNISON = 35,  // max 1, shift 6, controller 37; value 0
    CUTOFF_COL = 50,
    CUTOFF_ROW = 4,  // its value's first screen cell
    // Tabs from no focus to a value on the front panel, which Tab crosses row by row
    // and left to right: cutoff is the 12th value of the top row, unison the 4th of the
    // middle row (after the top row's 17), amp release the last of all.
    CUTOFF_TABS = 12,
    UNISON_TABS = 21,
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
        {tabs(CUTOFF_TABS) + Keys{'+', X(SCAN_PGUP)}, {{21, 99}, {21, 114}}, CUTOFF, 114},
        {tabs(UNISON_TABS) + Keys{'+', '+'}, {{37, 64}}, UNISON, 1},  // max 1
        {Keys{'+'}, {{2, 8}}, COARSE, 4},                             // no focus yet: the first
        {Keys{SHIFT_TAB, X(SCAN_PGUP)}, {{35, 80}}, AMP_R, 10},       // 15 / 8, but at least 2
        {Keys{SHIFT_TAB, X(SCAN_PGUP), X(SCAN_PGDN)}, {{35, 80}, {35, 64}}, AMP_R, 8},
        {tabs(37) + Keys{SHIFT_TAB, '-'}, {{35, 56}}, AMP_R, 7},  // both wrap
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
        const PanelPlace &p = panel_places[k.param];
        EXPECT_EQ(harness_attr(p.row + 1, p.col + 1), 0x30);
        EXPECT_EQ(name_line(), padded(param_table[k.param].name));
        harness_end();
    }
}

TEST_F(EditKeys, TabMovesTheFocusAlongTheTableAndTheLoopsEndTakesItOff) {
    start_synth();
    const PanelPlace &fine = panel_places[1];
    queue_keys({TAB, TAB});
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(harness_attr(fine.row + 1, fine.col + 1), 0x30);
    EXPECT_EQ(harness_attr(panel_places[0].row + 1, panel_places[0].col + 1), 0x1E) << "moved off";
    EXPECT_EQ(name_line(), padded("Osc Fine Frequency"));
    menu(1);  // Print Patch's prompt shows over the editor; Enter prints and edits again
    harness_keys("\r");
    ASSERT_EQ(harness_wait_idle(), 1);
    harness_keys("x");  // a key the editor drops takes the printer's notice away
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
    queue_keys(tabs(CUTOFF_TABS) + Keys(70, '-'));  // Cutoff 98 down to 28: 70 changes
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
    queue_keys(tabs(20) + Keys{'+'});  // the listing's order: its 20th line is cutoff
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
    EXPECT_EQ(harness_attr(4, 69), PAL_CHANGED) << "the focus is off the screen under the menu";
}

TEST_F(EditKeys, TheEditorInSynthDropsTheAuditionKey) {
    start_synth();
    int mark = sent_count();
    harness_keys("aA");
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(sent_since(mark), "");
}

TEST_F(EditKeys, BothEditorsShowEveryKeyOnTheirFreeRows) {
    const char *const common[] = {"Tab",      "+/-",       "PgUp/Dn",  "Home/End",   "0-9 type",
                                  "R revert", "C compare", "Ctrl-Z/Y", "Space note", "< > octave"};
    for (int disk : {0, 1}) {
        SCOPED_TRACE(disk ? "Edit Disk" : "Edit Synth");
        disk ? start_disk() : start_synth();
        std::string rows = harness_text(21) + harness_text(22);
        for (const char *k : common) EXPECT_NE(rows.find(k), std::string::npos) << k;
        EXPECT_NE(rows.find(disk ? "arrows, Enter pointer" : "Tab/arrows value"),
                  std::string::npos);
        EXPECT_EQ(rows.find("A audition") != std::string::npos, disk == 1);
        EXPECT_TRUE(row_shows(23, "Mouse left to edit, Mouse right or ESC to end"));
        harness_end();
    }
}

// ---------------------------------------------------------------------------------------
// Typing a value, what a value means, what changed, which voice, moving around
// ---------------------------------------------------------------------------------------

enum { BKSP = 8, ESC = 27 };

// The readout: the seven cells left of the name line, right-aligned, a blank cell between
// them and the help line.
std::string readout_cells() { return harness_text(23, 48, 7); }

// The parameter whose value is drawn in the focus colours on the front panel, or -1.
int focused_on_panel() {
    for (int i = 0; i < PARAM_COUNT; i++)
        if (harness_attr(panel_places[i].row + 1, panel_places[i].col + 1) == PAL_MENU) return i;
    return -1;
}

// The bottom border's right end, screen columns 64 to 76: "Voice 7" ending at column 75,
// and the cell of the mark after it.
std::string border_right() { return harness_text(24, 64, 13); }

TEST_F(EditKeys, ADigitOpensAnEntryAtTheValueAndEnterSetsIt) {
    struct Case {
        Keys keys;
        std::vector<Cc> sent;
        int param, value;
    } cases[] = {
        {tabs(CUTOFF_TABS) + Keys{'1', '2', '0', '\r'}, {{21, 120}}, CUTOFF, 120},
        {tabs(CUTOFF_TABS) + Keys{'2', '0', '0', '\r'}, {{21, 127}}, CUTOFF, 127},  // held
        {tabs(CUTOFF_TABS) + Keys{'1', '2', '3', '4', '\r'}, {{21, 123}}, CUTOFF, 123},
        {tabs(1) + Keys{'7', '\r'}, {{2, 14}}, COARSE, 7},
        {Keys{'9', '\r'}, {{2, 18}}, COARSE, 9},  // no focus yet: the first
        {tabs(UNISON_TABS) + Keys{'1', '\r'}, {{37, 64}}, UNISON, 1},
        {tabs(CUTOFF_TABS) + Keys{'5', ESC}, {}, CUTOFF, 98},         // cancelled
        {tabs(CUTOFF_TABS) + Keys{'5', BKSP, '\r'}, {}, CUTOFF, 98},  // emptied
        {tabs(CUTOFF_TABS) + Keys{'9', '8', '\r'}, {}, CUTOFF, 98},   // unchanged
        {tabs(CUTOFF_TABS) + Keys{'5', 'x', X(SCAN_UP), '\r'}, {{21, 5}}, CUTOFF, 5},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(show_keys(k.keys));
        start_synth();
        int mark = sent_count();
        queue_keys(k.keys);
        ASSERT_EQ(harness_wait_idle(), 1);
        EXPECT_EQ(ccs_since(mark), k.sent);
        EXPECT_EQ(param_values[k.param], k.value);
        EXPECT_EQ(panel_value(k.param), panel_expected(k.param, k.value));
        EXPECT_EQ(focused_on_panel(), k.param);
        harness_end();
    }

    // While the entry is open it shows what is typed in the entry fields' colours, at the
    // value; the value set is one change.
    start_synth();
    const PanelPlace &p = panel_places[CUTOFF];
    queue_keys(tabs(CUTOFF_TABS) + Keys{'4', '2'});
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(harness_text(p.row + 1, p.col + 1, 3), "42 ");
    EXPECT_EQ(harness_attr(p.row + 1, p.col + 1), PAL_FIELD);
    queue_keys({'\r', CTRL_Z});
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(param_values[CUTOFF], 98);
    harness_end();

    // The editor on disk takes digits the same way.
    start_disk();
    queue_keys(tabs(20) + Keys{'7', '\r'});
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(param_values[CUTOFF], 7);
    EXPECT_EQ(harness_text(4, 69, 3), "  7");
}

// Beside the name of the value focused, dragged or under the resting pointer, the name
// line says what the value means, in the units of the sound's curves.
TEST_F(EditKeys, TheNameLineSaysWhatTheValueMeans) {
    start_synth();
    EXPECT_EQ(readout_cells(), "       ") << "nothing before a value is focused";
    queue_keys(tabs(1));
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(readout_cells(), "    D#2");  // coarse 3: 21 semitones below middle C
    EXPECT_EQ(name_line(), padded("Osc Coarse Frequency"));
    queue_keys({'+', TAB});
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(readout_cells(), "   +25\x9B");  // fine 8: a quarter of a semitone up
    queue_keys(tabs(CUTOFF_TABS - 2));
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(readout_cells(), "4.21kHz");
    queue_keys({'+'});
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(readout_cells(), "4.44kHz");
    queue_keys(tabs(UNISON_TABS - CUTOFF_TABS));
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(readout_cells(), "    off");
    queue_keys({SHIFT_TAB});  // LFO Prog Amount: a level, no readout
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(name_line(), padded("LFO Prog Amount"));
    EXPECT_EQ(readout_cells(), "       ");

    // A drag shows the meaning of each value it reaches.
    drag_cells(CUTOFF_COL, CUTOFF_ROW, 3);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(name_line(), padded("Filt Cutoff Freq"));
    char want[READOUT_SIZE];
    curve_readout(CUTOFF, param_values[CUTOFF], want, (int)sizeof want);
    EXPECT_NE(std::string(want), "4.44kHz");
    EXPECT_EQ(readout_cells(), std::string(7 - strlen(want), ' ') + want);
    release_cell(CUTOFF_COL, CUTOFF_ROW - 3);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(name_line(), padded("Filt Cutoff Freq")) << "the focus was shown";
    harness_end();

    // Resting the pointer on a value shows the same until it leaves.
    start_synth();
    harness_mouse_cell(CUTOFF_COL + 1, CUTOFF_ROW + 1, 0);
    harness_pass(3);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(name_line(), padded("Filt Cutoff Freq"));
    EXPECT_EQ(readout_cells(), "4.21kHz");
    harness_mouse_cell(CUTOFF_COL - 1, CUTOFF_ROW + 5, 0);
    harness_pass(3);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(harness_text(23, 47, 30), std::string(30, ' '));
}

// Values that differ from the voice as fetched are drawn in their own colour and marked
// in the bottom border beside the voice's number; r gives a value back its first value.
TEST_F(EditKeys, ChangedValuesShowAndRRevertsTheFocusedOne) {
    start_synth();
    const PanelPlace &coarse = panel_places[COARSE];
    EXPECT_EQ(border_right(), "\xC4\xC4\xC4\xC4\xC4Voice 5\xC4") << "no mark before a change";
    queue_keys({TAB, '+', TAB});
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(harness_attr(coarse.row + 1, coarse.col + 1), PAL_CHANGED);
    EXPECT_EQ(harness_attr(panel_places[CUTOFF].row + 1, panel_places[CUTOFF].col + 1), PAL_TITLE);
    EXPECT_EQ(border_right(), "\xC4\xC4\xC4\xC4\xC4Voice 5*");
    EXPECT_EQ(harness_attr(24, 75), PAL_NORMAL);

    int mark = sent_count();
    queue_keys({SHIFT_TAB, 'r', TAB});
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(ccs_since(mark), (std::vector<Cc>{{2, 6}}));
    EXPECT_EQ(param_values[COARSE], 3);
    EXPECT_EQ(harness_attr(coarse.row + 1, coarse.col + 1), PAL_TITLE);
    EXPECT_EQ(border_right(), "\xC4\xC4\xC4\xC4\xC4Voice 5\xC4");
    queue_keys({CTRL_Z});  // the revert is one change
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(param_values[COARSE], 4);
    EXPECT_EQ(harness_attr(coarse.row + 1, coarse.col + 1), PAL_CHANGED);
    EXPECT_EQ(border_right(), "\xC4\xC4\xC4\xC4\xC4Voice 5*");

    // Another voice: its number, no mark, and nothing of a longer number left behind.
    menu(2);
    harness_keys("y12\r");  // leave the changed voice
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(border_right(), "\xC4\xC4\xC4\xC4Voice 12\xC4");
    EXPECT_EQ(harness_attr(coarse.row + 1, coarse.col + 1), PAL_TITLE);
    menu(2);
    harness_keys("7\r");
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(border_right(), "\xC4\xC4\xC4\xC4\xC4Voice 7\xC4");
    EXPECT_EQ(harness_text(0, 24, 32), "Edit voice parameters in SixTrak") << "the title stays";
    harness_end();

    // The editor on disk marks its changes at the same place, with no number there.
    start_disk();
    queue_keys(tabs(20) + Keys{'-', TAB});
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(harness_attr(4, 69), PAL_CHANGED);
    EXPECT_EQ(border_right(), std::string(12, '\xC4') + "*");
}

// Tab crosses the front panel row by row and left to right; the arrows go to the nearest
// value their way.
TEST_F(EditKeys, TabFollowsTheScreenAndTheArrowsGoToTheNearestValue) {
    start_synth();
    std::vector<int> seen;
    for (int k = 0; k < PARAM_COUNT; k++) {
        harness_key(TAB);
        ASSERT_EQ(harness_wait_idle(), 1);
        int i = focused_on_panel();
        ASSERT_GE(i, 0) << "Tab " << k + 1;
        if (!seen.empty()) {
            const PanelPlace &a = panel_places[seen.back()], &b = panel_places[i];
            EXPECT_TRUE(a.row < b.row || (a.row == b.row && a.col < b.col))
                << param_table[seen.back()].name << " then " << param_table[i].name;
        }
        seen.push_back(i);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "each value once";
    harness_end();

    enum { UP = X(SCAN_UP), DOWN = X(SCAN_DOWN), LEFT = X(SCAN_LEFT), RIGHT = X(SCAN_RIGHT) };
    struct Case {
        Keys keys;
        int focus, bells;
    } cases[] = {
        {{RIGHT}, COARSE, 0},  // no focus yet: the first value
        {{TAB, RIGHT}, 1, 0},
        {{TAB, RIGHT, LEFT}, COARSE, 0},
        {{TAB, DOWN}, 15, 0},                     // LFO Frequency, below
        {{TAB, DOWN, DOWN}, 5, 0},                // Osc Env Invert, at the bottom
        {{TAB, DOWN, DOWN, DOWN}, 5, 1},          // nothing further down
        {tabs(CUTOFF_TABS) + Keys{DOWN}, 26, 0},  // Filt Env Release, straight below
        {tabs(17) + Keys{RIGHT}, 28, 1},          // Filt Keyboard Amt: the right end
        {Keys{SHIFT_TAB, UP}, 34, 0},             // Amp Env Release up to the volume
        {tabs(21) + Keys{RIGHT}, 34, 0},          // Unison along its row to the volume
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(show_keys(c.keys));
        start_synth();
        int bells = harness_bells();
        queue_keys(c.keys);
        ASSERT_EQ(harness_wait_idle(), 1);
        EXPECT_EQ(focused_on_panel(), c.focus);
        EXPECT_EQ(harness_bells() - bells, c.bells);
        harness_end();
    }
}

// The label above a value takes the wheel and the press as the value does.
TEST_F(EditKeys, TheLabelAboveAValueIsPartOfItsTarget) {
    start_synth();
    const PanelLabel &cutoff = panel_places[CUTOFF].label;
    ASSERT_EQ(harness_text(cutoff.row + 1, cutoff.col + 1, 6), "CUTOFF");
    int mark = sent_count();
    harness_wheel((cutoff.col + 6) * 8, (cutoff.row + 1) * 8, -1);  // its last letter
    harness_wheel((cutoff.col + 1) * 8, (cutoff.row + 1) * 8, -1);  // its first
    harness_wheel(cutoff.col * 8, (cutoff.row + 1) * 8, -1);        // the frame before it
    harness_pass(3);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(ccs_since(mark), (std::vector<Cc>{{21, 99}, {21, 100}}));

    // A label below its value is no target of its own: FINE's first letter lies outside
    // every zone.
    const PanelLabel &fine = panel_places[1].label;
    mark = sent_count();
    harness_wheel((fine.col + 1) * 8, (fine.row + 1) * 8, -1);
    harness_pass(3);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(ccs_since(mark), std::vector<Cc>{});

    // A press on GLIDE drags the glide.
    const PanelLabel &glide = panel_places[2].label;
    drag_cells(glide.col + 2, glide.row + 1, 3);
    release_cell(glide.col + 2, glide.row - 2);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_GT(param_values[2], v5[2]);
}

// In Edit Disk the test note plays the voice being edited: the first note after a voice
// is chosen sends the voice first. < and > move the note an octave.
TEST_F(EditKeys, TheTestNotePlaysTheVoiceBeingEditedAndMovesByOctaves) {
    start_disk();
    std::string all;
    for (int i = 0; i < PARAM_COUNT; i++) {
        char cc[16];
        snprintf(cc, sizeof cc, " B0 %02X %02X", param_table[i].number,
                 param_values[i] << param_table[i].shift);
        all += cc;
    }
    all = all.substr(1);
    int mark = sent_count();
    harness_key(' ');
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(sent_since(mark), "F0 01 7E F7 " + all + " 90 3C 64") << "the enable first";
    EXPECT_EQ(edit_buffer(), current_values());
    mark = sent_count();
    queue_keys({' ', ' ', ' '});
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(sent_since(mark), "80 3C 00 90 3C 64 80 3C 00") << "sent once";

    mark = sent_count();
    queue_keys({'>', ' ', '<'});
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(sent_since(mark), "90 48 64 80 48 00 90 3C 64") << "a held note moves along";
    EXPECT_EQ(name_line(), padded("Test note C4"));
    int bells = harness_bells();
    queue_keys(Keys(6, '<') + Keys{' '});
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(name_line(), padded("Test note C-1"));
    EXPECT_EQ(harness_bells() - bells, 1) << "no octave below key 0";
    queue_keys({TAB});
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(name_line(), padded("Osc Coarse Frequency"));

    // Another voice is sent again with its first note.
    menu(2);
    harness_keys("11\r");
    ASSERT_EQ(harness_wait_idle(), 1);
    mark = sent_count();
    harness_key(' ');
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(ccs_since(mark).size(), (size_t)PARAM_COUNT);
    EXPECT_EQ(edit_buffer(), current_values());
}

// While compare is on, the bottom border says ORIGINAL too and every value is drawn in
// the compare colour.
TEST_F(EditKeys, CompareIsUnmistakable) {
    start_synth();
    queue_keys({TAB, '+', 'c'});
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(harness_text(24, 0, 11), "\xC0\xC4ORIGINAL\xC4");
    EXPECT_EQ(name_line(), padded("ORIGINAL"));
    for (int i = 0; i < PARAM_COUNT; i++)
        EXPECT_EQ(harness_attr(panel_places[i].row + 1, panel_places[i].col + 1),
                  i == COARSE ? PAL_MENU : PAL_COMPARE)
            << param_table[i].name;
    EXPECT_EQ(border_right(), "\xC4\xC4\xC4\xC4\xC4Voice 5*") << "the edits are still there";
    queue_keys({'c', TAB});
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(harness_text(24, 0, 11), std::string("\xC0") + std::string(10, '\xC4'));
    for (int i = 0; i < PARAM_COUNT; i++)
        EXPECT_EQ(harness_attr(panel_places[i].row + 1, panel_places[i].col + 1),
                  i == COARSE ? PAL_CHANGED
                  : i == 1    ? PAL_MENU
                              : PAL_TITLE)
            << param_table[i].name;
}

}  // namespace
