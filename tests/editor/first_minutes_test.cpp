// What a newcomer meets first in both editors: the help window and the hint lines from one
// table, the EDIT MENU's clicks, the questions before a changed voice is left, the prompts
// that can be left, the keys that act where the pointer is, and what the name line shows.
#include <algorithm>
#include <cstring>
#include <string>

#include "editor_fixture.h"
#include "tests/keys.h"
#include "ui/help.h"

using namespace editor_test;

namespace {

enum { TAB = 9, ESC = 27 };

class FirstMinutes : public testing::Test {
protected:
    void TearDown() override { harness_end(); }

    // The editor in synth on program 5 (voice_values(3)), waiting in the editing loop.
    void start_synth() {
        harness_begin();
        store_program(5, voice_values(3));
        harness_run([] {
            boot();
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

    void start(int disk) { disk ? start_disk() : start_synth(); }
};

const HelpTable &table_of(int disk) { return disk ? edit_disk_help : edit_synth_help; }

// Whether the screen shows `text` on some row.
bool screen_shows(const std::string &text) {
    for (int r = 0; r < 25; r++)
        if (row_shows(r, text)) return true;
    return false;
}

// Both editors' hint lines are their table's words, and F1 or ? opens a window that
// lists every row of that table, from the editing loop and from the EDIT MENU; any key
// closes it and the screen is as it was.
TEST_F(FirstMinutes, HelpComesFromTheTableTheHintLinesUse) {
    for (int disk : {0, 1}) {
        SCOPED_TRACE(disk ? "Edit Disk" : "Edit Synth");
        start(disk);
        const HelpTable &t = table_of(disk);
        for (int line = 0; line < 2; line++) {
            char hints[80];
            ASSERT_GT(help_hint_line(t, line, hints, (int)sizeof hints), 0);
            // Edit Synth's stand in its picture from column 2, Edit Disk's from column 1.
            EXPECT_EQ(harness_text(21 + line, disk ? 2 : 3, (int)strlen(hints)), hints);
        }
        EXPECT_TRUE(screen_shows("F1 help"));
        for (int from_menu : {0, 1}) {
            SCOPED_TRACE(from_menu ? "in the EDIT MENU" : "while editing");
            if (from_menu) {
                harness_key(ESC);
                ASSERT_EQ(harness_wait_idle(), 1);
            }
            std::string before;
            for (int r = 0; r < 25; r++) before += harness_text(r);
            from_menu ? harness_keys("?") : harness_ext(59);
            ASSERT_EQ(harness_wait_idle(), 1);
            for (int i = 0; i < t.count; i++)
                EXPECT_TRUE(screen_shows(t.entries[i].does)) << t.entries[i].keys;
            harness_keys("x");
            ASSERT_EQ(harness_wait_idle(), 1);
            std::string after;
            for (int r = 0; r < 25; r++) after += harness_text(r);
            EXPECT_EQ(after, before);
        }
        harness_end();
    }
}

// A click on an EDIT MENU item chooses it: Quit Edit ends the command.
TEST_F(FirstMinutes, AClickOnAnEditMenuItemChoosesIt) {
    start_synth();
    harness_key(ESC);
    ASSERT_EQ(harness_wait_idle(), 1);
    ASSERT_TRUE(row_shows(7, "Quit Edit"));
    harness_mouse_cell(5, 7, 1);
    harness_mouse_cell(5, 7, 0);
    EXPECT_EQ(harness_wait_idle(), 0) << "Quit Edit ended the editor";
}

// Esc, then the EDIT MENU item `item` (0 to 5). Returns 1 while the editor runs on.
int menu(int item) {
    harness_key(ESC);
    for (int k = 0; k < item; k++) harness_ext(SCAN_DOWN);
    harness_key(KEY_ENTER);
    return harness_wait_idle();
}

enum { SAVE = 0, PRINT = 1, NEW_EDIT = 2, QUIT = 5 };

// Quit Edit and New Edit on a changed voice ask first, naming it; N (or Esc) gives the
// EDIT MENU back with the values kept, Y leaves. An unchanged voice leaves at once.
TEST_F(FirstMinutes, LeavingAChangedVoiceAsksFirst) {
    struct Case {
        const char *what;
        int disk, item;
        const char *change, *answer;
        int leaves;
    } cases[] = {
        {"Edit Synth, Quit Edit, N", 0, QUIT, "+", "n", 0},
        {"Edit Synth, Quit Edit, Y", 0, QUIT, "+", "y", 1},
        {"Edit Synth, New Edit, Esc", 0, NEW_EDIT, "+", "\x1b", 0},
        {"Edit Synth, New Edit, Y", 0, NEW_EDIT, "+", "y", 1},
        {"Edit Disk, Quit Edit, N", 1, QUIT, "-", "N", 0},
        {"Edit Disk, New Edit, Y", 1, NEW_EDIT, "-", "Y", 1},
        {"unchanged, Quit Edit", 0, QUIT, "", "", 1},
        {"changed and changed back, New Edit", 1, NEW_EDIT, "+-", "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.disk);
        harness_keys(c.change);
        ASSERT_EQ(harness_wait_idle(), 1);
        std::vector<int> edited = current_values();
        int running = menu(c.item);
        const std::string question = std::string("Voice ") + (c.disk ? "10" : "5") +
                                     " has changes that are not stored. Leave it? (Y/N)";
        EXPECT_EQ(screen_shows(question), *c.change && std::string(c.change) != "+-");
        harness_keys(c.answer);
        if (running) running = harness_wait_idle();
        if (!c.leaves) {
            EXPECT_TRUE(row_shows(1, "EDIT MENU"));
            EXPECT_EQ(current_values(), edited);
        } else if (c.item == QUIT) {
            EXPECT_EQ(running, 0) << "the editor ended";
        } else {
            EXPECT_TRUE(screen_shows("Enter the number of the voice to be edited"));
        }
        harness_end();
    }
}

// After Save Patch the voice prompt comes back; Esc there goes on editing the voice just
// stored, with nothing fetched, sent or written. Edit Synth's notice says where the voice
// is and how to keep it on disk, until the next key.
TEST_F(FirstMinutes, EscAtTheVoicePromptAfterSavePatchKeepsEditing) {
    for (int disk : {0, 1}) {
        SCOPED_TRACE(disk ? "Edit Disk" : "Edit Synth");
        start(disk);
        harness_keys("+");
        ASSERT_EQ(harness_wait_idle(), 1);
        std::vector<int> edited = current_values();
        ASSERT_EQ(menu(SAVE), 1);
        harness_keys(disk ? "11\r\r" : "7\r");  // Edit Disk asks for the name too
        ASSERT_EQ(harness_wait_idle(), 1);
        ASSERT_TRUE(screen_shows("Enter the number of the voice to be edited"));
        if (!disk) {
            EXPECT_EQ(harness_text(23, 2, 69),
                      "Voice 7 is stored in the synth. On disk: Save Synth, or tonrix backup");
            EXPECT_EQ(program_values(7), edited);
        }
        std::string file = read_file(std::string(harness_dir()) + "/bank");
        int mark = sent_count();
        harness_key(ESC);
        ASSERT_EQ(harness_wait_idle(), 1);
        EXPECT_FALSE(screen_shows("Enter the number of the voice to be edited"));
        EXPECT_EQ(sent_count(), mark) << "nothing fetched or sent";
        EXPECT_EQ(read_file(std::string(harness_dir()) + "/bank"), file);
        EXPECT_EQ(current_values(), edited);
        if (disk)
            EXPECT_TRUE(row_shows(2, "Voice (11)"));
        else
            EXPECT_EQ(harness_text(24, 69, 8), "Voice 7\xC4") << "stored: no mark";
        // Still editing: a key acts, and the notice gives its row back to the help line.
        harness_keys("+");
        ASSERT_EQ(harness_wait_idle(), 1);
        EXPECT_EQ(current_values()[0], edited[0] + 1);
        EXPECT_TRUE(row_shows(23, "Mouse left to edit, Mouse right or ESC to end"));
        harness_end();
    }
}

// Print Patch says where the sheet went, until the next key.
TEST_F(FirstMinutes, PrintPatchSaysWhereItPrinted) {
    start_synth();
    ASSERT_EQ(menu(PRINT), 1);
    harness_keys("\r");
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_NE(harness_printed(), "");
    EXPECT_TRUE(row_shows(23, std::string("The patch sheet was printed to ") + prn_destination()))
        << harness_text(23);
    harness_keys("x");
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_TRUE(row_shows(23, "Mouse left to edit, Mouse right or ESC to end"));
}

// The name line follows the keys: once Tab or a typed value has moved the focus, it shows
// the focused value although the pointer rests on another, until the pointer comes to
// rest on a value again. The readout never touches the help line: a blank cell between.
TEST_F(FirstMinutes, TheNameLineFollowsTheFocusAndTheReadoutKeepsItsDistance) {
    start_synth();
    const PanelPlace &cutoff = panel_places[19];
    const char *cutoff_name = param_table[19].name;
    harness_mouse_cell(cutoff.col + 1, cutoff.row + 1, 0);  // resting on Cutoff's value
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(name_line().substr(0, strlen(cutoff_name)), cutoff_name);
    harness_keys("\t");  // the focus on the panel's first value, Osc Frequency
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(name_line().substr(0, strlen(param_table[0].name)), param_table[0].name)
        << "the focus, not the value under the pointer";
    harness_keys("7\r");  // a typed value keeps it there
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(param_values[0], 7);
    EXPECT_EQ(name_line().substr(0, strlen(param_table[0].name)), param_table[0].name);
    const PanelPlace &reso = panel_places[20];
    const char *reso_name = param_table[20].name;
    harness_mouse_cell(reso.col + 1, reso.row + 1, 0);  // the pointer rests on another
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(name_line().substr(0, strlen(reso_name)), reso_name);

    // Every readout stands in the seven cells before the name line's gap.
    for (int tabs = 0; tabs < PARAM_COUNT; tabs++) {
        harness_keys("\t");
        harness_ext(SCAN_HOME);  // its maximum: the longest readouts
        ASSERT_EQ(harness_wait_idle(), 1);
        EXPECT_EQ(harness_text(23, 46, 2), "d ") << "help line, then a blank: " << harness_text(23);
        EXPECT_EQ(harness_text(23, 55, 1), " ");
    }
}

// In Edit Disk the value keys act where the pointer is (the keyboard's or the mouse's)
// once it has come to rest on a value, and the value they change is drawn as the focus;
// after Tab they act on the focus Tab drew.
TEST_F(FirstMinutes, EditDisksKeysActWhereThePointerIs) {
    enum { ATTACK = 6, DECAY = 7, SUSTAIN = 8 };  // listing lines 6 to 8, each 0 to 15
    start_disk();
    std::vector<int> v = voice_values(10);
    // From the middle of the screen (40, 12) to line 6's value (screen row 9, columns
    // 31 and 32).
    for (int k = 0; k < 9; k++) harness_ext(SCAN_LEFT);
    for (int k = 0; k < 3; k++) harness_ext(SCAN_UP);
    harness_keys("+");
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(current_values()[ATTACK], std::min(v[ATTACK] + 1, 15));
    EXPECT_EQ(current_values()[0], v[0]) << "not the hidden focus";
    EXPECT_EQ(harness_attr(9, 32), PAL_MENU) << "the value is drawn as the focus";
    harness_keys("2\r");
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(current_values()[ATTACK], 2);
    harness_keys("\t-");  // Tab: the keys follow the focus it drew, line 7
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(current_values()[DECAY], std::max(v[DECAY] - 1, 0));
    EXPECT_EQ(current_values()[ATTACK], 2);
    harness_mouse_cell(31, 11, 0);  // the mouse rests on line 8's value
    ASSERT_EQ(harness_wait_idle(), 1);
    harness_ext(SCAN_END);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(current_values()[SUSTAIN], 0);
    EXPECT_EQ(current_values()[DECAY], std::max(v[DECAY] - 1, 0));
    EXPECT_EQ(harness_attr(11, 32), PAL_MENU);
}

}  // namespace
