// What a newcomer meets first in both editors: the help window and the hint lines from one
// table, the EDIT MENU's clicks, the questions before a changed voice is left, the prompts
// that can be left, the keys that act where the pointer is, and what the name line shows.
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

}  // namespace
