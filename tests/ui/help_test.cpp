// The help window and the hint lines from one table, and the menus' clicks.
#include <gtest/gtest.h>

#include <string>

#include "tests/ui/ui_fixture.h"
#include "ui/help.h"
#include "ui/mouse.h"

namespace {

const HelpEntry rows[] = {
    {"Tab", "move the focus", "Tab value", 0},   {"a", "audition", "A audition", 1},
    {"left button", "drag a value", nullptr, 0}, {"+, -", "step the value", "+/- step", 0},
    {"F1, ?", "this help", "F1 help", 1},
};
const HelpTable table = {.title = " Keys ", .entries = rows, .count = 5};

const char *const items[] = {"  First  ", "  Second ", "  Third  "};

// A mouse driver with the program's event handler, as start-up installs it.
void install_mouse() {
    mouse_reset();
    mouse_set_handler(MOUSE_EVENT_MASK, mouse_event_handler);
    mouse_state_init();
}

TEST_F(Ui, HintLinesAreTheTablesWordsInItsOrder) {
    char out[80];
    EXPECT_EQ(help_hint_line(table, 0, out, (int)sizeof out), 19);
    EXPECT_STREQ(out, "Tab value  +/- step");
    EXPECT_EQ(help_hint_line(table, 1, out, (int)sizeof out), 19);
    EXPECT_STREQ(out, "A audition  F1 help");
    EXPECT_EQ(help_hint_line(table, 2, out, (int)sizeof out), 0) << "a line with no words";
    EXPECT_EQ(help_hint_line(table, 0, out, 10), -1) << "too narrow: said, never cut silently";
}

// The help window lists every row (keys, then what they do) and gives the screen back
// as it was, whether a key or a click closes it; F1 and ? open it from a menu, which
// then goes on as before.
TEST_F(Ui, HelpWindowListsTheTableAndGivesTheScreenBack) {
    install_mouse();
    struct Case {
        const char *what;
        int f1;  // 1: F1 opens it, 0: ?
        int click;
    } cases[] = {{"F1, closed by a key", 1, 0}, {"?, closed by a click", 0, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        video_reset();
        static int result;
        result = -2;
        set_colors(0x1F, 0x1F);
        set_menu_colors(0x30, 0x3E);
        harness_run([] { result = popup_menu(2, 2, 3, items, "MENU", 1, &table); });
        harness_wait_idle();
        const Screen menu = snap();
        if (c.f1)
            harness_ext(59);
        else
            harness_keys("?");
        harness_wait_idle();
        EXPECT_NE(harness_text(9).find("Keys"), std::string::npos) << harness_text(9);
        for (int i = 0; i < 5; i++) {
            std::string line = harness_text(10 + i, 2, 76);
            EXPECT_EQ(line.substr(1, 18).find(rows[i].keys), 0u) << line;
            EXPECT_EQ(line.substr(20, strlen(rows[i].does)), rows[i].does) << line;
        }
        EXPECT_NE(harness_text(15).find("closes"), std::string::npos) << harness_text(15);
        if (c.click) {
            harness_mouse_cell(40, 12, 1);
            harness_mouse_cell(40, 12, 0);
        } else {
            harness_keys("x");
        }
        harness_wait_idle();
        EXPECT_TRUE(snap() == menu) << "the menu comes back as it was";
        harness_keys("\r");
        EXPECT_EQ(harness_wait_idle(), 0);
        EXPECT_EQ(result, 0) << "the close was no choice";
    }
}

// A left click on an item chooses it, as the arrows and Enter do; a click beside the
// items, or the right button, chooses nothing.
TEST_F(Ui, ClickOnAMenuItemChoosesIt) {
    install_mouse();
    struct Case {
        const char *what;
        int col, row, buttons;
        int result;
    } cases[] = {
        {"the first item", 3, 3, 1, 0},    {"the last item, at its last cell", 11, 5, 1, 2},
        {"the middle item", 7, 4, 1, 1},   {"the border", 2, 4, 1, -2},
        {"beside the menu", 20, 4, 1, -2}, {"the right button", 7, 4, 2, -2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        video_reset();
        static int result;
        result = -2;
        harness_run([] { result = popup_menu(2, 2, 3, items, "MENU", 1); });
        harness_wait_idle();
        harness_mouse_cell(c.col, c.row, c.buttons);
        harness_mouse_cell(c.col, c.row, 0);
        if (harness_wait_idle()) {
            EXPECT_EQ(c.result, -2) << "still waiting";
            harness_keys("\x1b");
            harness_wait_idle();
            EXPECT_EQ(result, -1);
        } else {
            EXPECT_EQ(result, c.result);
        }
    }
}

}  // namespace
