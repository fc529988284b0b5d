// The editor in synth end to end: the command runs on the scripted platform with the
// emulated Six-Trak on the cable.
#include <cstdlib>

#include "editor_fixture.h"
#include "tests/hex.h"

using namespace editor_test;

namespace {

enum { CUTOFF = 19, CUTOFF_COL = 50, CUTOFF_ROW = 4 };  // its value's first screen cell

class EditSynth : public testing::Test {
protected:
    void TearDown() override { harness_end(); }

    // Starts the editor with program 5 of the instrument set to `v5`, and waits at the
    // voice prompt.
    void start(HarnessMidi midi = HARNESS_SIXTRAK) {
        HarnessOptions options;
        options.midi = midi;
        harness_begin(options);
        if (midi != HARNESS_NO_MIDI) store_program(5, v5);
        harness_run([] {
            boot();
            srand(7);
            edit_synth_voice();
            after_attr = text_attr(-1);
            after_top = win_top();
            edit_synth_voice();  // the second run of the command
        });
        ASSERT_EQ(harness_wait_idle(), 1);
    }

    // Fetches voice 5 and waits in the editing loop.
    void fetch5() {
        harness_keys("5\r");
        ASSERT_EQ(harness_wait_idle(), 1);
    }

    // Esc, then the EDIT MENU item `item` (0 to 5).
    void menu(int item) {
        harness_key(KEY_ESC);
        for (int k = 0; k < item; k++) harness_ext(SCAN_DOWN);
        harness_key(KEY_ENTER);
    }

    void expect_panel_shows(const std::vector<int> &v) {
        for (int i = 0; i < PARAM_COUNT; i++)
            EXPECT_EQ(panel_value(i), panel_expected(i, v[i])) << param_table[i].name;
    }

    std::vector<int> v5 = voice_values(3);
    static int after_attr, after_top;
};

int EditSynth::after_attr;
int EditSynth::after_top;

TEST_F(EditSynth, AFetchedVoiceIsShownOnThePanelAndPlayed) {
    start();
    EXPECT_TRUE(row_shows(0, "Edit voice parameters in SixTrak"));
    EXPECT_EQ(harness_text(3, 4, 42), "Enter the number of the voice to be edited");
    EXPECT_EQ(harness_text(4, 4, 17), "Range is 00 to 99");
    EXPECT_EQ(harness_text(5, 13, 2), "0 ");  // the first prompt offers 0
    fetch5();
    expect_panel_shows(v5);
    EXPECT_EQ(current_values(), v5);
    EXPECT_EQ(harness_text(23, 2, 45), "Mouse left to edit, Mouse right or ESC to end");
    EXPECT_EQ(harness_attr(CUTOFF_ROW, CUTOFF_COL), 0x1E);
    EXPECT_EQ(mpu_sixtrak()->program, 5);
}

TEST_F(EditSynth, ADragSendsControllersThatTheInstrumentApplies) {
    start();
    fetch5();
    int mark = sent_count();
    drag_cells(CUTOFF_COL, CUTOFF_ROW, 3);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(name_line(), "Filt Cutoff Freq     ");  // shown while the drag lasts
    int prow = -1, pcol = -1;
    ASSERT_EQ(mouse_pointer_cell(&prow, &pcol), 1);
    EXPECT_EQ(prow, CUTOFF_ROW);  // the pointer is held on the value
    EXPECT_EQ(pcol, CUTOFF_COL);
    release_cell(CUTOFF_COL, CUTOFF_ROW - 3);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(name_line(), std::string(21, ' '));
    ASSERT_EQ(mouse_pointer_cell(&prow, &pcol), 1);
    EXPECT_EQ(prow, CUTOFF_ROW - 1);  // and left a cell up and left of it
    EXPECT_EQ(pcol, CUTOFF_COL - 1);

    int v = param_values[CUTOFF];
    EXPECT_GT(v, v5[CUTOFF]);
    EXPECT_EQ(panel_value(CUTOFF), panel_expected(CUTOFF, v));
    EXPECT_EQ(mpu_sixtrak()->edit[CUTOFF], v);
    std::vector<Cc> ccs = ccs_since(mark);
    ASSERT_FALSE(ccs.empty());
    for (const Cc &c : ccs) EXPECT_EQ(c.number, 21) << c;
    EXPECT_EQ(ccs.back().value, v);
    // Everything else stayed as fetched.
    std::vector<int> expected = v5;
    expected[CUTOFF] = v;
    EXPECT_EQ(current_values(), expected);
}

// What became of the controllers the instrument took since its log entry `from`: the
// outcome of each, "applied" or "ignored", one word each.
std::string controller_outcomes(int from) {
    const Sixtrak *s = mpu_sixtrak();
    std::string out;
    for (int i = from; i < sixtrak_log_count(s); i++) {
        const SixtrakMessage *m = sixtrak_log_entry(s, i);
        if (m->len != 3 || (m->bytes[0] & 0xF0) != 0xB0) continue;
        if (!out.empty()) out += ' ';
        out += m->outcome == SIXTRAK_APPLIED ? "applied" : "ignored";
    }
    return out;
}

// The instrument switched off and on while the editor waits forgets the enable: the next
// drag, after the link has been silent, goes after the enable again, and every value of
// it is heard; so is the next fetch's program change.
TEST_F(EditSynth, AnInstrumentSwitchedOffAndOnHearsTheNextDrag) {
    start();
    fetch5();
    ASSERT_EQ(sixtrak_set_switches(mpu_sixtrak(), "power-cycle=0"), 0);
    ASSERT_EQ(mpu_sixtrak()->enabled, 0);
    harness_pass(1, 3000000);  // the user switches it off and on, and it tunes itself
    ASSERT_EQ(harness_wait_idle(), 1);
    int mark = sent_count();
    int logged = sixtrak_log_count(mpu_sixtrak());
    drag_cells(CUTOFF_COL, CUTOFF_ROW, 3);
    release_cell(CUTOFF_COL, CUTOFF_ROW - 3);
    ASSERT_EQ(harness_wait_idle(), 1);
    static unsigned char sent[MPU_SENT_KEEP];
    int n = mpu_sent(sent, (int)sizeof sent);
    ASSERT_GE(n, mark + 4);
    EXPECT_EQ(hex_bytes(sent + mark, 4), "F0 01 7E F7");
    std::string outcomes = controller_outcomes(logged);
    ASSERT_FALSE(outcomes.empty());
    EXPECT_EQ(outcomes.find("ignored"), std::string::npos) << outcomes;
    EXPECT_GT(param_values[CUTOFF], v5[CUTOFF]);
    EXPECT_EQ(mpu_sixtrak()->edit[CUTOFF], param_values[CUTOFF]);

    // Switched off and on again, at once: the next fetch enables it before its program
    // change.
    harness_key(KEY_ESC);
    harness_ext(SCAN_UP);  // Quit Edit: the second run asks for a voice
    harness_key(KEY_ENTER);
    harness_key('y');  // leave the changed voice
    ASSERT_EQ(harness_wait_idle(), 1);
    ASSERT_EQ(sixtrak_set_switches(mpu_sixtrak(), "power-cycle=0"), 0);
    harness_keys("7\r");
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(mpu_sixtrak()->program, 7);
    EXPECT_EQ(mpu_sixtrak()->enabled, 1);
}

// An instrument kept on channel 2 with omni off (mode 3) hears the program on channel 2
// alone: its greeting's Omni On, the fetch's program change and the drag.
TEST_F(EditSynth, AnInstrumentOnAnotherChannelIsHeardOnThatChannelOnly) {
    for (int channel : {1, 2}) {
        SCOPED_TRACE(channel);
        ASSERT_EQ(midi_set_channel(channel), 0);
        HarnessOptions options;
        harness_begin(options);
        ASSERT_EQ(sixtrak_set_switches(mpu_sixtrak(), "channel=2,mode=3"), 0);
        store_program(5, v5);
        harness_run([] {
            boot();
            edit_synth_voice();
        });
        ASSERT_EQ(harness_wait_idle(), 1);
        fetch5();
        drag_cells(CUTOFF_COL, CUTOFF_ROW, 3);
        release_cell(CUTOFF_COL, CUTOFF_ROW - 3);
        ASSERT_EQ(harness_wait_idle(), 1);
        int heard = channel == 2;
        EXPECT_EQ(sixtrak_mode(mpu_sixtrak()), heard ? 1 : 3);
        EXPECT_EQ(mpu_sixtrak()->program == 5, heard);
        EXPECT_EQ(mpu_sixtrak()->edit[CUTOFF] == param_values[CUTOFF], heard);
        EXPECT_GT(param_values[CUTOFF], v5[CUTOFF]);
        harness_end();
    }
    midi_set_channel(1);
}

TEST_F(EditSynth, TheRightButtonEndsADrag) {
    start();
    fetch5();
    drag_cells(CUTOFF_COL, CUTOFF_ROW, 1);
    harness_mouse_cell(CUTOFF_COL, CUTOFF_ROW - 1, 3);  // the right button goes down too
    harness_pass(3);
    ASSERT_EQ(harness_wait_idle(), 1);
    int v = param_values[CUTOFF];
    EXPECT_EQ(name_line(), std::string(21, ' '));
    int mark = sent_count();
    // Moving on with the left button held changes nothing: no drag is running.
    for (int r = CUTOFF_ROW - 2; r >= 0; r--) harness_mouse_cell(CUTOFF_COL, r, 1, 5000);
    harness_pass(4);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(param_values[CUTOFF], v);
    EXPECT_TRUE(ccs_since(mark).empty());
    EXPECT_FALSE(row_shows(1, "EDIT MENU"));  // still editing
}

TEST_F(EditSynth, ARightClickWhereTheHandRestsAfterADragEndsTheLoop) {
    // The drag's end leaves the pointer a cell up and left of the value, away from the
    // hand; the right press that follows without a move is still a press of its own.
    start();
    fetch5();
    drag_cells(CUTOFF_COL, CUTOFF_ROW, 2);
    release_cell(CUTOFF_COL, CUTOFF_ROW - 2);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_FALSE(row_shows(1, "EDIT MENU"));
    harness_mouse_cell(CUTOFF_COL, CUTOFF_ROW - 2, 2);
    harness_pass(3);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_TRUE(row_shows(1, "EDIT MENU"));
}

// A press acts also when a move came after it before the loop looked (a terminal's
// reports that came in one read): the left press drags, the right one ends the loop.
TEST_F(EditSynth, APressFollowedAtOnceByAMoveStillActs) {
    start();
    fetch5();
    harness_mouse_burst({{CUTOFF_COL, CUTOFF_ROW, 1}, {CUTOFF_COL, CUTOFF_ROW - 1, 1}});
    harness_pass(3);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(name_line(), "Filt Cutoff Freq     ") << "the left press is dragging";
    release_cell(CUTOFF_COL, CUTOFF_ROW - 1);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_FALSE(row_shows(1, "EDIT MENU"));
    harness_mouse_burst({{CUTOFF_COL, CUTOFF_ROW - 2, 2}, {CUTOFF_COL, CUTOFF_ROW - 3, 0}});
    harness_pass(3);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_TRUE(row_shows(1, "EDIT MENU")) << "the right press ended the loop";
}

TEST_F(EditSynth, SavePatchStoresTheEditedVoiceAndAsksForAVoiceAgain) {
    start();
    fetch5();
    drag_cells(CUTOFF_COL, CUTOFF_ROW, 2);
    release_cell(CUTOFF_COL, CUTOFF_ROW - 2);
    ASSERT_EQ(harness_wait_idle(), 1);
    std::vector<int> edited = current_values();
    ASSERT_NE(edited, v5);

    menu(0);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(harness_text(11, 4, 42), "Enter the number to save the voice data   ");
    EXPECT_EQ(harness_text(12, 4, 17), "Range is 00 to 99");
    EXPECT_EQ(harness_text(13, 13, 2), "5 ");  // the voice being edited is offered
    harness_keys("42\r");
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(program_values(42), edited);
    EXPECT_EQ(program_values(5), v5);
    // Choose voice again, offering the voice just edited, not the target.
    EXPECT_EQ(harness_text(3, 4, 42), "Enter the number of the voice to be edited");
    EXPECT_EQ(harness_text(5, 13, 2), "5 ");
    harness_keys("\r");
    ASSERT_EQ(harness_wait_idle(), 1);
    expect_panel_shows(v5);
}

TEST_F(EditSynth, ResetSendsThirtySixZeroesInOrderAndRandomStaysWithinMax) {
    start();
    fetch5();
    int mark = sent_count();
    menu(3);
    ASSERT_EQ(harness_wait_idle(), 1);
    std::vector<Cc> ccs = ccs_since(mark);
    ASSERT_EQ(ccs.size(), 36u);
    for (int i = 0; i < PARAM_COUNT; i++) EXPECT_EQ(ccs[i], (Cc{i + 2, 0})) << "controller " << i;
    EXPECT_EQ(current_values(), std::vector<int>(PARAM_COUNT, 0));
    EXPECT_EQ(edit_buffer(), std::vector<int>(PARAM_COUNT, 0));
    expect_panel_shows(std::vector<int>(PARAM_COUNT, 0));

    mark = sent_count();
    menu(4);
    ASSERT_EQ(harness_wait_idle(), 1);
    std::vector<int> v = current_values();
    srand(7);  // the generator as start-up seeded it
    ccs = ccs_since(mark);
    ASSERT_EQ(ccs.size(), 36u);
    for (int i = 0; i < PARAM_COUNT; i++) {
        const ParamDef &p = param_table[i];
        SCOPED_TRACE(p.name);
        EXPECT_EQ(v[i], rand() % (p.max + 1));
        EXPECT_GE(v[i], 0);
        EXPECT_LE(v[i], p.max);
        EXPECT_EQ(ccs[i], (Cc{i + 2, (v[i] << p.shift) & 0x7F}));
    }
    EXPECT_EQ(edit_buffer(), v);
    expect_panel_shows(v);
}

TEST_F(EditSynth, PrintPatchPrintsTheVoiceAsEdited) {
    start();
    fetch5();
    drag_cells(CUTOFF_COL, CUTOFF_ROW, 2);
    release_cell(CUTOFF_COL, CUTOFF_ROW - 2);
    ASSERT_EQ(harness_wait_idle(), 1);
    int v = param_values[CUTOFF];
    menu(1);
    harness_keys("EDITED\r");
    ASSERT_EQ(harness_wait_idle(), 1);
    std::string printed = harness_printed();
    EXPECT_NE(printed.find("      NAME: EDITED\n"), std::string::npos) << printed;
    char line[64];
    snprintf(line, sizeof line, "      19  %-21s     %3.0d\n", "Filt Cutoff Freq", v);
    EXPECT_NE(printed.find(line), std::string::npos) << printed;
    snprintf(line, sizeof line, "      00  %-21s      %2.0d\n", "Osc Coarse Frequency", v5[0]);
    EXPECT_NE(printed.find(line), std::string::npos) << printed;
    EXPECT_FALSE(row_shows(1, "EDIT MENU"));  // back to editing
    EXPECT_EQ(current_values()[CUTOFF], v);
}

TEST_F(EditSynth, QuitLeavesTheMenuColoursAndTheWindowOpenForTheNextRun) {
    start();
    fetch5();
    harness_key(KEY_ESC);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_TRUE(row_shows(1, "EDIT MENU"));
    EXPECT_EQ(harness_text(2, 3, 15), "  Save Patch   ");
    EXPECT_EQ(harness_text(7, 3, 15), "  Quit Edit    ");
    harness_key(KEY_ESC);  // Esc in the menu: back to editing, nothing fetched again
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_FALSE(row_shows(1, "EDIT MENU"));
    EXPECT_FALSE(row_shows(3, "Enter the number"));

    harness_key(KEY_ESC);
    harness_ext(SCAN_UP);  // from the first item to the last
    harness_key(KEY_ENTER);
    ASSERT_EQ(harness_wait_idle(), 1);  // the second run waits at its prompt
    EXPECT_EQ(after_attr, 0x30);
    EXPECT_EQ(after_top, edit_window);
    EXPECT_EQ(edit_screen_ready, 1);
    EXPECT_EQ(harness_text(5, 13, 2), "0 ");
    EXPECT_EQ(panel_value(CUTOFF), panel_expected(CUTOFF, v5[CUTOFF]));  // the last voice
}

// When the instrument does not answer, the voice being edited stays as it was.
TEST_F(EditSynth, NoReplyIsToldAndTheValuesStay) {
    HarnessOptions options;
    options.midi = HARNESS_NO_MIDI;
    harness_begin(options);
    static std::vector<int> kept;
    kept = voice_values(9);
    static std::string packed_before;
    harness_run([] {
        boot();
        for (int i = 0; i < PARAM_COUNT; i++) param_values[i] = (int16_t)kept[i];
        pack_voice(packed_voice);
        packed_before.assign(packed_voice, sizeof packed_voice);
        edit_synth_voice();
    });
    ASSERT_EQ(harness_wait_idle(), 1);
    harness_keys("3\r");
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_TRUE(row_shows(11, "  No reply from the synth for voice 3."));
    int col = (int)harness_text(11).find("No reply");
    EXPECT_EQ(harness_attr(11, col), 0x4E);
    harness_key(' ');
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(current_values(), kept);
    EXPECT_EQ(std::string(packed_voice, sizeof packed_voice), packed_before);
    expect_panel_shows(kept);
    EXPECT_EQ(harness_text(23, 2, 45), "Mouse left to edit, Mouse right or ESC to end");
}

// The two bits of the last nibble that no parameter covers are stored as the voice came.
TEST_F(EditSynth, ASaveKeepsTheBitsNoValueCovers) {
    start();
    mpu_sixtrak()->memory[5][31] |= 0x0C;
    fetch5();
    menu(0);
    harness_keys("42\r");
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(mpu_sixtrak()->memory[42][31] & 0x0C, 0x0C);
    EXPECT_EQ(program_values(42), v5);
}

// After "No reply", the values shown were never read from the program: Save Patch asks
// before it stores them, and only Y stores (N, Enter and Esc go back to the EDIT MENU).
TEST_F(EditSynth, ValuesNotReadAreStoredOnlyWhenTheUserSaysSo) {
    start();
    mpu_sixtrak()->switches.silent_requests = 3;  // the request and its two retries
    fetch5();
    ASSERT_TRUE(row_shows(11, "  No reply from the synth for voice 5."));
    harness_key(' ');
    ASSERT_EQ(harness_wait_idle(), 1);
    const std::string question = "  Voice 5 was not read from the synth. Store over it? (Y/N)";
    for (int key : {(int)'n', (int)KEY_ENTER, (int)KEY_ESC, (int)'y'}) {
        SCOPED_TRACE(key);
        menu(0);
        harness_keys("\r");  // the voice being edited, as offered
        ASSERT_EQ(harness_wait_idle(), 1);
        ASSERT_TRUE(row_shows(11, question)) << harness_text(11);
        EXPECT_EQ(harness_attr(11, (int)harness_text(11).find("Voice")), 0x4E);
        harness_key(key);
        ASSERT_EQ(harness_wait_idle(), 1);
        if (key == 'y') break;
        EXPECT_EQ(program_values(5), v5) << "stored without a yes";
        EXPECT_TRUE(row_shows(1, "EDIT MENU"));
        harness_key(KEY_ESC);
        ASSERT_EQ(harness_wait_idle(), 1);
    }
    EXPECT_EQ(program_values(5), current_values());
    EXPECT_EQ(harness_text(3, 4, 42), "Enter the number of the voice to be edited");
}

}  // namespace

namespace {

// Without EDIT2.SCN the command says so twice, closes its window and leaves the normal
// colours; the next run tries the file again, and once drawn it is never read again.
TEST(EditSynthScreen, AMissingPictureIsToldAndTheNextRunTriesAgain) {
    harness_begin();
    setenv("TONRIX_DATA_DIR", harness_dir(), 1);  // an empty directory: no installed copy
    static int ready_after_failure, attr_after_failure, top_after_failure;
    harness_run([] {
        boot();
        edit_synth_voice();
        ready_after_failure = edit_screen_ready;
        attr_after_failure = text_attr(-1);
        top_after_failure = win_top();
        FILE *fp = fopen("edit2.scn", "w");  // the picture arrives before the next run
        fputs("PANEL\n", fp);
        fclose(fp);
        edit_synth_voice();
        remove("edit2.scn");  // gone again: the third run must not need it
        edit_synth_voice();
    });
    int idle = harness_wait_idle();
    unsetenv("TONRIX_DATA_DIR");  // the first run has looked for the picture
    ASSERT_EQ(idle, 1);
    EXPECT_TRUE(row_shows(11, "  The file EDIT2.SCN cannot be found"));
    harness_key(' ');
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_TRUE(row_shows(11, "  Error in writing edit screen"));
    EXPECT_EQ(harness_attr(11, (int)harness_text(11).find("Error")), 0x4E);
    harness_key(' ');
    ASSERT_EQ(harness_wait_idle(), 1);  // the second run, at its voice prompt
    EXPECT_EQ(ready_after_failure, 0);
    EXPECT_EQ(attr_after_failure, 0x1F);
    EXPECT_EQ(top_after_failure, -1);
    EXPECT_EQ(harness_text(1, 1, 5), "PANEL");
    EXPECT_EQ(harness_text(3, 4, 42), "Enter the number of the voice to be edited");
    harness_keys("0\r");
    ASSERT_EQ(harness_wait_idle(), 1);
    harness_key(KEY_ESC);
    harness_ext(SCAN_UP);
    harness_key(KEY_ENTER);  // Quit Edit: the third run opens no box, only its prompt
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(harness_text(3, 4, 42), "Enter the number of the voice to be edited");
    EXPECT_EQ(harness_text(1, 1, 5), "PANEL");
    harness_end();
}

}  // namespace
