// Dialogs: the pop-up menu, the message box and the entry fields, key by key.
#include "tests/ui/ui_fixture.h"

namespace {

const char *const menu_items[7] = {"  Load Synth  ", "  Save Synth  ", "  Edit Synth  ",
                                   "  Edit Disk   ", "  DOS Shell   ", "  Librarian   ",
                                   "  Quit        "};

int open_main_menu() {
    set_colors(0x1F, 0x1F);
    set_menu_colors(0x30, 0x3E);
    return popup_menu(12, 32, 7, menu_items, "MAIN MENU", 1);
}

TEST_F(Ui, MenuKeysMoveTheHighlightWithWrapAroundAndRingOnOthers) {
    struct Case {
        Keys keys;
        int result, bells;
    } cases[] = {
        {{13}, 0, 0},
        {{X(SCAN_UP), 13}, 6, 0},
        {{8, 13}, 6, 0},
        {{X(SCAN_DOWN), X(SCAN_DOWN), 13}, 2, 0},
        {{' ', 13}, 1, 0},
        {{X(SCAN_UP), X(SCAN_DOWN), 13}, 0, 0},
        {{X(SCAN_DOWN), X(SCAN_DOWN), X(SCAN_DOWN), X(SCAN_DOWN), X(SCAN_DOWN), X(SCAN_DOWN),
          X(SCAN_DOWN), 13},
         0,
         0},
        {{X(SCAN_DOWN), 27}, -1, 0},
        {{'5', X(SCAN_LEFT), 'q', 13}, 0, 3},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(show_keys(k.keys));
        video_reset();
        const Screen before = snap();
        int bells = harness_bells();
        queue_keys(k.keys);
        EXPECT_EQ(open_main_menu(), k.result);
        EXPECT_EQ(harness_bells() - bells, k.bells);
        EXPECT_TRUE(snap() == before) << "the menu window is closed";
        EXPECT_EQ(win_top(), -1);
    }
}

TEST_F(Ui, MenuStandsWhereItsItemsSayAndHidesTheCursorWhileItWaits) {
    static int result;
    harness_run([] { result = open_main_menu(); });
    harness_wait_idle();
    EXPECT_EQ(video[12][32].ch, 0xDA);
    EXPECT_EQ(video[20][47].ch, 0xD9);
    EXPECT_EQ(harness_text(12, 35, 9), "MAIN MENU");
    EXPECT_EQ(harness_attr(12, 35), 0x1F);
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(harness_text(13 + i, 33, 14), menu_items[i]);
        EXPECT_EQ(harness_attr(13 + i, 40), i == 0 ? 0x3E : 0x30) << "item " << i;
    }
    EXPECT_EQ(hw_cursor.row, SCREEN_ROWS) << "off the visible screen";
    EXPECT_EQ(hw_cursor.visible, 1) << "visibility is not the menu's business";
    harness_ext(SCAN_UP);
    harness_wait_idle();
    EXPECT_EQ(harness_attr(13, 40), 0x30);
    EXPECT_EQ(harness_attr(19, 40), 0x3E);
    harness_keys("\r");
    EXPECT_EQ(harness_wait_idle(), 0);
    EXPECT_EQ(result, 6);
    EXPECT_EQ(hw_cursor.row, 0) << "back where the closed window leaves it";
}

TEST_F(Ui, MenuThatCannotOpenReturnsAtOnce) {
    EXPECT_EQ(popup_menu(20, 32, 7, menu_items, "MAIN MENU", 1), -1);  // off the screen
    EXPECT_EQ(popup_menu(0, 0, 0, menu_items, "", 1), -1);
}

TEST_F(Ui, MessageBoxIsCentredOnItsText) {
    struct Case {
        int length, left, right;
    } cases[] = {{44, 14, 62}, {25, 23, 53}, {34, 19, 57}, {72, 0, 76}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.length);
        ui_reset();
        video_reset();
        static std::string text;
        text = std::string(k.length, 'm');
        set_colors(0x4E, 0x4E);
        harness_run([] { message_box(text.c_str(), 1); });
        harness_wait_idle();
        EXPECT_EQ(video[10][k.left].ch, 0xC9);
        EXPECT_EQ(video[12][k.right].ch, 0xBC);
        if (k.left > 0) {
            EXPECT_EQ(video[11][k.left - 1].attr, 0x07);
        }
        EXPECT_EQ(video[11][k.right + 1].attr, 0x07);
        EXPECT_EQ(harness_text(11, k.left + 1, 2 + k.length), "  " + text);
        EXPECT_EQ(harness_text(12, 32, 13), "[ Hit A Key ]");
        EXPECT_EQ(harness_attr(12, 32), 0x4E);
        EXPECT_EQ(harness_attr(11, k.left + 5), 0x4E);
        harness_keys("x");
        EXPECT_EQ(harness_wait_idle(), 0);
        EXPECT_EQ(harness_text(11), std::string(80, ' '));
        harness_end();
        harness_begin();
    }
}

TEST_F(Ui, MessageBoxTakesTheWholeKeyThatDismissesIt) {
    harness_ext(SCAN_DOWN);
    harness_keys("z");
    message_box("The file TITLE.SCN cannot be found", 1);
    EXPECT_EQ(con_getch(), 'z') << "no stray scan code is left for the next reader";
    harness_keys("q");
    message_box(std::string(90, 'w').c_str(), 1);  // too long: cut to the screen
    EXPECT_EQ(win_top(), -1);
}

TEST_F(Ui, YesNoTakesYNAndEnterAndRingsOnOtherKeys) {
    struct Case {
        int default_answer;
        Keys keys;
        int result;
        const char *shown;
        int bells;
    } cases[] = {
        {0, {'y'}, 1, "Yes", 0},
        {0, {'Y'}, 1, "Yes", 0},
        {1, {'n'}, 0, "No ", 0},
        {1, {'N'}, 0, "No ", 0},
        {1, {13}, 1, "Yes", 0},
        {0, {13}, 0, "No ", 0},
        {0, {'x', ' ', X(SCAN_UP), 'y'}, 1, "Yes", 3},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "default " << k.default_answer << " keys " << show_keys(k.keys));
        ui_reset();
        video_reset();
        set_colors(0x4E, 0x4E);
        int q = win_open(12, 20, 14, 57, 3);
        queue_keys(k.keys);
        int bells = harness_bells();
        EXPECT_EQ(ask_yes_no(q, 1, 32, k.default_answer), k.result);
        EXPECT_EQ(harness_text(13, 53, 3), k.shown);
        EXPECT_EQ(harness_attr(13, 53), 0x07);
        EXPECT_EQ(harness_attr(13, 56), 0x4E);
        EXPECT_EQ(harness_bells() - bells, k.bells);
        EXPECT_EQ(hw_cursor.col, 53);
    }
}

TEST_F(Ui, YesNoShowsTheDefaultAndWaitsAtTheField) {
    int q = win_open(12, 20, 14, 57, 3);
    static int h;
    h = q;
    harness_run([] { ask_yes_no(h, 1, 32, 0); });
    harness_wait_idle();
    EXPECT_EQ(harness_text(13, 53, 3), "No ");
    EXPECT_EQ(hw_cursor.row, 13);
    EXPECT_EQ(hw_cursor.col, 53);
    harness_keys("y");
    EXPECT_EQ(harness_wait_idle(), 0);
}

TEST_F(Ui, NumberFieldKeyByKey) {
    struct Case {
        int default_value;
        Keys keys;
        int value;
        const char *shown;  // the field's two cells after Enter
        int cursor;         // the cursor's offset in the field after Enter
        int bells;
    } cases[] = {
        {5, {13}, 5, "5 ", 0, 0},
        {5, {'7', 13}, 7, "7 ", 1, 0},
        {5, {'4', '2', 13}, 42, "42", 2, 0},
        {5, {'4', '2', '3', 13}, 42, "42", 2, 1},
        {5, {'0', '7', 13}, 7, "07", 2, 0},
        {5, {'4', 8, 13}, 5, "  ", 0, 0},
        {5, {'4', 8, '9', 13}, 9, "9 ", 1, 0},
        {5, {8, 13}, 5, "  ", 0, 1},
        {57, {'a', X(SCAN_LEFT), 13}, 57, "57", 0, 2},
        {5, {'1', 'x', '2', 13}, 12, "12", 2, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "default " << k.default_value << " keys " << show_keys(k.keys));
        ui_reset();
        video_reset();
        set_colors(0x71, 0x71);
        int h = win_open(5, 10, 9, 40, 2);
        queue_keys(k.keys);
        int bells = harness_bells(), out = -99;
        EXPECT_EQ(input_number(h, 1, 4, 2, &out, k.default_value), k.value);
        EXPECT_EQ(out, k.value);
        EXPECT_EQ(harness_text(7, 15, 2), k.shown);
        EXPECT_EQ(harness_attr(7, 15), 0x07);
        EXPECT_EQ(harness_attr(7, 16), 0x07);
        EXPECT_EQ(harness_attr(7, 17), 0x71);
        EXPECT_EQ(hw_cursor.col, 15 + k.cursor);
        EXPECT_EQ(harness_bells() - bells, k.bells);
    }
}

TEST_F(Ui, StringFieldKeyByKey) {
    struct Case {
        Keys keys;
        const char *result;
        const char *shown;
        int bells;
    } cases[] = {
        {{13}, "abc", "abc  ", 0},
        {{'x', 'y', 13}, "xy", "xy   ", 0},
        {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 13}, "abcde", "abcde", 2},
        {{'x', 8, 13}, "abc", "     ", 0},
        {{8, 13}, "abc", "     ", 1},
        {{X(SCAN_LEFT), 9, 13}, "abc", "abc  ", 2},
        {{' ', '~', 13}, " ~", " ~   ", 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(show_keys(k.keys));
        ui_reset();
        video_reset();
        int h = win_open(0, 0, 4, 30, 1);
        queue_keys(k.keys);
        int bells = harness_bells();
        char dest[6] = "?????";
        input_string(h, 0, 0, 5, dest, "abc");
        EXPECT_STREQ(dest, k.result);
        EXPECT_EQ(harness_text(1, 1, 5), k.shown);
        EXPECT_EQ(harness_bells() - bells, k.bells);
    }
}

TEST_F(Ui, EditFieldKeyByKey) {
    struct Case {
        Keys keys;
        int result;
        const char *text;
        int bells;
    } cases[] = {
        {{13}, 0, "hello", 0},
        {{27}, 27, "hello", 0},
        {{'a', 'b', 13}, 0, "ab", 0},               // typing replaces the value
        {{8, 13}, 0, "", 1},                        // blanks, then nothing to remove
        {{1, 'x', 13}, 0, "xello", 1},              // a control key is no first key
        {{X(SCAN_RIGHT), 'X', 13}, 0, "hXllo", 0},  // overwrite in place
        {{X(SCAN_LEFT), 'Z', 13}, 0, "Zello", 0},
        {{X(SCAN_INS), 'X', 'Y', 13}, 0, "XYhell", 0},  // insert, cut to the width
        {{X(SCAN_INS), X(SCAN_INS), 'X', 13}, 0, "Xello", 0},
        {{X(SCAN_DEL), 13}, 0, "ello", 0},
        {{X(SCAN_RIGHT), X(SCAN_RIGHT), X(SCAN_RIGHT), X(SCAN_RIGHT), X(SCAN_RIGHT), X(SCAN_RIGHT),
          X(SCAN_DEL), '!', '?', 13},
         0,
         "hello!",
         1},  // append, then full
        {{X(SCAN_RIGHT), X(SCAN_RIGHT), X(SCAN_RIGHT), X(SCAN_RIGHT), X(SCAN_RIGHT), 8, 8, 13},
         0,
         "hel",
         0},
        {{X(SCAN_RIGHT), 8, 13}, 0, "hello", 1},  // not at the end
        {{X(SCAN_ALT_X), 'a', 'b', 27}, 27, "ab", 0},
        {{X(SCAN_ALT_X), X(SCAN_ALT_D), 13}, 0, "hello", 0},
        {{'x', 'y', X(SCAN_ALT_D), 'J', 13}, 0, "Jello", 0},
        {{X(59), X(SCAN_RIGHT), 'E', 13}, 0, "hEllo", 0},  // F1 is ignored
        {{X(SCAN_HOME)}, SCAN_HOME, "hello", 0},
        {{'q', X(SCAN_UP)}, SCAN_UP, "q", 0},
        {{X(SCAN_PGUP)}, SCAN_PGUP, "hello", 0},
        {{X(SCAN_END)}, SCAN_END, "hello", 0},
        {{X(SCAN_DOWN)}, SCAN_DOWN, "hello", 0},
        {{X(SCAN_PGDN)}, SCAN_PGDN, "hello", 0},
        {{X(SCAN_ALT_Q)}, SCAN_ALT_Q, "hello", 0},
        {{X(SCAN_ALT_E)}, SCAN_ALT_E, "hello", 0},
        {{X(SCAN_ALT_H)}, SCAN_ALT_H, "hello", 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(show_keys(k.keys));
        ui_reset();
        video_reset();
        set_colors(0x71, 0x71);
        int h = win_open(0, 0, 4, 30, 2);
        queue_keys(k.keys);
        int bells = harness_bells();
        char buf[7] = "hello";
        EXPECT_EQ(edit_string(h, 1, 2, 6, buf, buf), k.result);
        EXPECT_STREQ(buf, k.text);
        std::string shown = std::string(k.text) + std::string(6 - strlen(k.text), ' ');
        EXPECT_EQ(harness_text(2, 3, 6), shown);
        EXPECT_EQ(harness_attr(2, 8), 0x07);
        EXPECT_EQ(harness_attr(2, 9), 0x71);
        EXPECT_EQ(harness_bells() - bells, k.bells);
    }
}

TEST_F(Ui, EditFieldShowsInsertModeAsAHalfBlockCursorThatFollowsTheEditPosition) {
    static int h;
    static char buf[32] = "abc";
    h = win_open(0, 0, 4, 40, 1);
    cursor_off();
    harness_run([] { edit_string(h, 0, 0, 31, buf, buf); });
    harness_wait_idle();
    EXPECT_EQ(hw_cursor.visible, 0);
    EXPECT_EQ(hw_cursor.col, 1);
    harness_ext(SCAN_INS);
    harness_ext(SCAN_RIGHT);
    harness_wait_idle();
    EXPECT_EQ(hw_cursor.visible, 1);
    EXPECT_EQ(hw_cursor.start, 3);
    EXPECT_EQ(hw_cursor.end, 7);
    EXPECT_EQ(hw_cursor.col, 2);
    harness_ext(SCAN_INS);
    harness_wait_idle();
    EXPECT_EQ(hw_cursor.visible, 1);
    EXPECT_EQ(hw_cursor.start, 6);
    EXPECT_EQ(hw_cursor.end, 7);
    harness_keys("\r");
    EXPECT_EQ(harness_wait_idle(), 0);
    EXPECT_STREQ(buf, "abc");
}

TEST_F(Ui, FieldsOnAWindowThatFailedToOpenGiveTheirDefaults) {
    int out = 0;
    EXPECT_EQ(input_number(-1, 0, 0, 2, &out, 12), 12);
    EXPECT_EQ(out, 12);
    EXPECT_EQ(ask_yes_no(-1, 0, 0, 0), 0);
    char dest[8] = "";
    input_string(-1, 0, 0, 5, dest, "abcdefg");
    EXPECT_STREQ(dest, "abcde");
    char buf[8] = "name";
    EXPECT_EQ(edit_string(-1, 0, 0, 5, buf, buf), 27);
    EXPECT_STREQ(buf, "name");
}

TEST_F(Ui, NumberPromptAsksAgainUntilTheNumbersAreInRangeAndInOrder) {
    struct Case {
        const char *keys;
        int first, last;
    } cases[] = {
        {"\r\r", 10, 12},            // the offered numbers stand
        {"9\r\r11\r\r", 11, 12},     // below the range: asked again, 9 offered back
        {"12\r11\r11\r\r", 11, 11},  // out of order
        {"11\r13\r\r12\r", 11, 12},  // above the range
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.keys);
        int first = 10, last = 12;
        NumberField fields[] = {
            {.col = 11,
             .value = &first,
             .offered = &first,
             .lo = 10,
             .hi = 12,
             .label = "Start",
             .label_col = 5},
            {.col = 24, .value = &last, .offered = &last, .lo = 10, .hi = 12},
        };
        harness_keys(k.keys);
        EXPECT_EQ(prompt_numbers({.top = 2,
                                  .left = 1,
                                  .bottom = 6,
                                  .right = 48,
                                  .lines = {"Enter two", "Range is 10 to 12\n"}},
                                 fields, 2),
                  0);
        EXPECT_EQ(first, k.first);
        EXPECT_EQ(last, k.last);
        EXPECT_EQ(win_top(), -1);
        EXPECT_EQ(text_attr(-1), PAL_NORMAL);
    }
    EXPECT_EQ(prompt_numbers({}, nullptr, 0), -1);
}

TEST_F(Ui, NumberPromptShowsItsLinesOverTheFieldInThePromptColours) {
    static int voice;
    harness_run([] {
        voice = 10;
        static const int offered = 11;
        NumberField field = {.col = 11, .value = &voice, .offered = &offered, .lo = 0, .hi = 99};
        // Lines from row 1: the newline after the second scrolls both up a row.
        prompt_numbers({.top = 2,
                        .left = 1,
                        .bottom = 6,
                        .right = 48,
                        .lines = {"Enter one", "Range is 0 to 99\n"},
                        .line_row = 1},
                       &field, 1);
    });
    harness_wait_idle();
    EXPECT_EQ(video[2][1].ch, 0xD5) << "border 2";
    EXPECT_EQ(video[6][48].ch, 0xBE);
    EXPECT_EQ(harness_attr(2, 1), 0x71);
    EXPECT_EQ(harness_text(3, 4, 9), "Enter one");
    EXPECT_EQ(harness_text(4, 4, 16), "Range is 0 to 99");
    EXPECT_EQ(harness_attr(4, 4), 0x71);
    EXPECT_EQ(harness_text(5, 13, 2), "11") << "the offered number, not the value";
    EXPECT_EQ(harness_attr(5, 13), 0x07);
    harness_keys("\r");
    EXPECT_EQ(harness_wait_idle(), 0);
    EXPECT_EQ(voice, 11);
}

}  // namespace

// A full-screen command's window: opened in the normal colours with its title, and on the
// way out the failure it kept told over it before the screen is given back; with nothing
// kept, it just closes.
TEST_F(Ui, ACommandScreenTellsItsKeptFailureThenGivesTheScreenBack) {
    static const char *kept;
    for (const char *message : {"That voice is missing from the file.", (const char *)nullptr}) {
        SCOPED_TRACE(message ? message : "nothing kept");
        ui_reset();
        video_reset();
        const Screen before = snap();
        kept = message;
        harness_run([] {
            static CommandScreen s;
            command_open(&s, "A command", 39);
            win_puts(s.window, "working");
            s.message = kept;
            command_close(&s);
        });
        if (message) {
            harness_wait_idle();
            EXPECT_EQ(video[0][0].ch, 0xDA) << "the command's window stays under the box";
            EXPECT_EQ(video[0][39].ch, 0xBF);
            EXPECT_EQ(harness_text(0, 15, 9), "A command");
            EXPECT_EQ(harness_attr(1, 1), PAL_NORMAL);
            EXPECT_EQ(harness_text(1, 1, 7), "working");
            EXPECT_NE(harness_text(11).find(message), std::string::npos);
            EXPECT_EQ(harness_attr(11, 40), PAL_MESSAGE);
            harness_keys("x");
        }
        EXPECT_EQ(harness_wait_idle(), 0);
        EXPECT_TRUE(snap() == before) << "every window closed";
        EXPECT_EQ(text_attr(-1), PAL_NORMAL);
        EXPECT_EQ(win_top(), -1);
        harness_end();
        harness_begin();
    }
}

// The voice number prompt: its line over the range of every program, the offered number in
// the field, the number typed returned.
TEST_F(Ui, TheVoiceNumberPromptOffersANumberAndReturnsTheOneTyped) {
    static int got;
    harness_run([] { got = prompt_voice_number(10, "Enter a voice", 42); });
    harness_wait_idle();
    EXPECT_EQ(video[10][1].ch, 0xD5);
    EXPECT_EQ(video[14][48].ch, 0xBE);
    EXPECT_EQ(harness_text(11, 4, 13), "Enter a voice");
    EXPECT_EQ(harness_text(12, 4, 17), "Range is 00 to 99");
    EXPECT_EQ(harness_text(13, 13, 2), "42");
    harness_keys("7\r");
    EXPECT_EQ(harness_wait_idle(), 0);
    EXPECT_EQ(got, 7);
    EXPECT_EQ(win_top(), -1);
}
