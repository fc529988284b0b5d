// Windows: stacking and exact restore, borders, clamping, text output with its control
// characters, titles, scrolling, colours and the hardware cursor.
#include "tests/ui/ui_fixture.h"

namespace {

// The interior row `row` of a window whose interior starts at screen (r0, c0), `len` wide.
std::string interior(int r0, int c0, int row, int len) { return harness_text(r0 + row, c0, len); }

TEST_F(Ui, ClosingGivesTheScreenBackExactlyWhateverTheOrder) {
    fill_pattern();
    const Screen before = snap();
    set_colors(0x1F, 0x1E);
    // a covers rows 2-10 and columns 2-30, b rows 5-15 and columns 10-50, so they share rows 5-10
    // of columns 10-30; the checks below depend on that overlap.
    int a = win_open(2, 2, 10, 30, 1);
    win_puts(a, "alpha");
    const Screen with_a = snap();
    int b = win_open(5, 10, 15, 50, 2);
    win_puts(b, "beta");
    const Screen with_ab = snap();

    win_activate(a);  // A over B
    EXPECT_EQ(win_top(), a);
    EXPECT_EQ(harness_text(3, 3, 5), "alpha");
    EXPECT_EQ(video[10][10].ch, 0xC4);  // A's bottom border where B's side was
    win_activate(b);
    EXPECT_TRUE(snap() == with_ab) << "B brought back with its contents";

    win_close(b);
    EXPECT_TRUE(snap() == with_a);
    win_close(a);
    EXPECT_TRUE(snap() == before);

    // Closing the lower window first: what it covered returns, the upper stays whole.
    a = win_open(2, 2, 10, 30, 1);
    b = win_open(5, 10, 15, 50, 2);
    win_puts(b, "beta");
    // Taken while a is still open beneath, as the reference for b's cells after a is closed.
    const Screen b_part = snap();
    win_close(a);
    EXPECT_EQ(win_top(), b);
    // Row 3, column 3 lay under a alone, so the pattern shows through again as soon as a closes.
    EXPECT_EQ(video[3][3].ch, before.cells[3][3].ch);
    for (int r = 5; r <= 15; r++)
        for (int c = 10; c <= 50; c++)
            ASSERT_EQ(video[r][c].ch, b_part.cells[r][c].ch) << r << "," << c;
    win_close_all();
    EXPECT_TRUE(snap() == before);
    EXPECT_EQ(win_top(), -1);
}

TEST_F(Ui, WritesStraightIntoVideoMemoryBelongToTheWindowTheyFallOn) {
    fill_pattern();
    const Screen before = snap();
    int a = win_open(0, 0, 24, 79, 0);
    video[3][4] = {'#', 0x4E};  // e.g. a shell writing on the screen
    // b covers row 3, column 4, so opening it has to save the # from the screen and closing it has
    // to put it back. Closing a then discards the # along with a's contents and brings the pattern
    // back.
    int b = win_open(1, 1, 10, 10, 1);
    win_close(b);
    EXPECT_EQ(video[3][4].ch, '#');
    win_close(a);
    EXPECT_TRUE(snap() == before);
}

TEST_F(Ui, BordersAreDrawnInTheirGlyphsAndAttributes) {
    struct Case {
        int border;
        unsigned char tl, tr, bl, br, h, v;
    } cases[] = {
        {0, ' ', ' ', ' ', ' ', ' ', ' '},
        {1, 0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3},
        {2, 0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3},
        {3, 0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.border);
        fill_pattern();
        set_colors(0x1E, 0x4F);
        int h = win_open(3, 5, 7, 15, k.border);
        ASSERT_GE(h, 0);
        EXPECT_EQ(video[3][5].ch, k.tl);
        EXPECT_EQ(video[3][15].ch, k.tr);
        EXPECT_EQ(video[7][5].ch, k.bl);
        EXPECT_EQ(video[7][15].ch, k.br);
        EXPECT_EQ(video[3][10].ch, k.h);
        EXPECT_EQ(video[7][10].ch, k.h);
        EXPECT_EQ(video[5][5].ch, k.v);
        EXPECT_EQ(video[5][15].ch, k.v);
        // The second colour given to set_colors is the border's, the first the interior's; with no
        // border the corner cell is interior.
        EXPECT_EQ(video[3][5].attr, k.border ? 0x4F : 0x1E);
        EXPECT_EQ(video[5][10].ch, ' ');
        EXPECT_EQ(video[5][10].attr, 0x1E);
        EXPECT_EQ(video[2][5].attr, (unsigned char)(2 * 80 + 5)) << "outside untouched";
        // The cursor starts on the first interior cell, which a border moves in by one row and one
        // column.
        EXPECT_EQ(hw_cursor.row, k.border ? 4 : 3);
        EXPECT_EQ(hw_cursor.col, k.border ? 6 : 5);
        win_close(h);
    }
}

TEST_F(Ui, OpenRefusesAFullStackAndRectanglesWithoutAnInterior) {
    int handles[WIN_MAX];
    // One-cell windows without a border, the smallest that have an interior; the handles come out
    // as 0 to WIN_MAX - 1 in order.
    for (int i = 0; i < WIN_MAX; i++) handles[i] = win_open(i, 0, i, 0, 0);
    for (int i = 0; i < WIN_MAX; i++) EXPECT_EQ(handles[i], i);
    EXPECT_EQ(win_open(0, 0, 5, 5, 1), -1);
    win_close(7);
    EXPECT_EQ(win_open(0, 0, 5, 5, 1), 7) << "a freed handle is given again";
    win_close_all();

    // In turn: top above the screen, bottom past row 24, right past column 79, bottom above top, a
    // border that leaves no interior row, one that leaves no interior column, and a border style
    // beyond 3.
    struct Case {
        int top, left, bottom, right, border;
    } bad[] = {
        {-1, 0, 5, 5, 1}, {0, 0, 25, 5, 1}, {0, 70, 5, 80, 1}, {5, 0, 4, 5, 0},
        {0, 0, 1, 5, 1},  {0, 0, 5, 1, 3},  {0, 0, 5, 5, 4},
    };
    for (const Case &k : bad) {
        SCOPED_TRACE(::testing::Message() << k.top << "," << k.left << "," << k.bottom << ","
                                          << k.right << " border " << k.border);
        EXPECT_EQ(win_open(k.top, k.left, k.bottom, k.right, k.border), -1);
    }
    EXPECT_EQ(win_top(), -1);
    EXPECT_EQ(win_puts(-1, "x"), -1) << "a handle that failed to open is harmless";
    win_gotoxy(-1, 0, 0);
    win_close(-1);
}

// Text output in a window with a 4 x 10 interior at screen (1, 1).
TEST_F(Ui, PutsActsOnControlCharactersWrapsAndScrolls) {
    // Text wraps as soon as the last column is filled, so ten characters leave the cursor at the
    // start of the next row, and forty fill the fourth row and scroll once, leaving it blank. A
    // tab adds 8 columns: from column 1 it reaches 9, where b fills the row and wraps the cursor
    // to row 1. A form feed clears the interior and goes to its first cell, while byte 7 is drawn
    // as a glyph.
    struct Case {
        const char *text;
        const char *rows[4];
        int row, col;  // the cursor after
    } cases[] = {
        {"abc\ndef", {"abc", "def", "", ""}, 1, 3},
        {"abc\rX", {"Xbc", "", "", ""}, 0, 1},
        {"a\tb", {"a        b", "", "", ""}, 1, 0},
        {"a\t\tb", {"b", "", "", ""}, 0, 1},  // 9 + 8 passes the last column: column 0
        {"0123456789AB", {"0123456789", "AB", "", ""}, 1, 2},
        {"0123456789", {"0123456789", "", "", ""}, 1, 0},
        {"1\n2\n3\n4\n5", {"2", "3", "4", "5"}, 3, 1},
        {"0123456789abcdefghijABCDEFGHIJ!@#$%^&*()",
         {"abcdefghij", "ABCDEFGHIJ", "!@#$%^&*()", ""},
         3,
         0},
        {"abc\n\fd", {"d", "", "", ""}, 0, 1},
        {"\xDA\xC4\x07", {"\xDA\xC4\x07", "", "", ""}, 0, 3},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text);
        ui_reset();
        video_reset();
        set_colors(0x1F, 0x1F);
        int h = win_open(0, 0, 5, 11, 1);
        EXPECT_EQ(win_puts(h, k.text), 0);
        for (int r = 0; r < 4; r++) {
            // Padded to the ten cells that interior() returns, so leftovers behind the text would
            // show.
            std::string want = std::string(k.rows[r]) + std::string(10 - strlen(k.rows[r]), ' ');
            EXPECT_EQ(interior(1, 1, r, 10), want) << "row " << r;
            for (int c = 0; c < 10; c++) EXPECT_EQ(video[1 + r][1 + c].attr, 0x1F) << r << "," << c;
        }
        EXPECT_EQ(hw_cursor.row, 1 + k.row);
        EXPECT_EQ(hw_cursor.col, 1 + k.col);
        EXPECT_EQ(video[0][0].ch, 0xDA) << "the border is never scrolled";
        EXPECT_EQ(video[5][11].ch, 0xD9);
    }
}

TEST_F(Ui, PositionsBeyondTheInteriorAreTakenAsTheLastOne) {
    // The quit window: one interior row, 36 columns at screen row 13 from column 21.
    set_colors(0x4E, 0x4E);
    int q = win_open(12, 20, 14, 57, 3);
    win_puts_at(q, 1, 0, "  Do you really want to quit?   ");
    EXPECT_EQ(harness_text(13, 21, 32), "  Do you really want to quit?   ");
    // Row and column are clamped separately: 5, 99 becomes row 0, column 35, which is screen
    // column 21 + 35 = 56, and negative values become 0.
    struct Case {
        int row, col, screen_row, screen_col;
    } cases[] = {{0, 0, 13, 21}, {1, 32, 13, 53}, {5, 99, 13, 56}, {-3, -3, 13, 21}};
    for (const Case &k : cases) {
        SCOPED_TRACE(::testing::Message() << k.row << "," << k.col);
        win_gotoxy(q, k.row, k.col);
        EXPECT_EQ(hw_cursor.row, k.screen_row);
        EXPECT_EQ(hw_cursor.col, k.screen_col);
    }
    win_printf_at(q, 9, 34, "%c", 'Z');
    EXPECT_EQ(video[13][55].ch, 'Z');
}

TEST_F(Ui, PrintfCutsALongResultAt79Characters) {
    int h = win_open(0, 0, 24, 79, 0);
    std::string long_text(200, 'x');
    EXPECT_EQ(win_printf(h, "%s", long_text.c_str()), 0);
    // 79 characters leave the last cell of the 80-column row blank, so the text does not wrap.
    EXPECT_EQ(harness_text(0), std::string(79, 'x') + " ");
    EXPECT_EQ(harness_text(1), std::string(80, ' '));
    EXPECT_EQ(win_printf_at(h, 3, 2, "%d-%s|", 42, long_text.c_str()), 0);
    EXPECT_EQ(harness_text(3, 2, 3), "42-");
    EXPECT_EQ(harness_text(3, 2 + 79, 1), "") << "nothing past the screen";
    // From column 2 there are 78 cells to the right edge: 42- and 75 x's fill them, and the 76th x
    // is the 79th character.
    EXPECT_EQ(harness_text(3, 2, 78), "42-" + std::string(75, 'x'));
    EXPECT_EQ(harness_text(4, 0, 2), "x ") << "the 79th character wraps onto the next row";
}

TEST_F(Ui, TitlesStandWhereThePlacementSays) {
    // Placement 0 centres the text, rounding down: 80 columns less 5 characters, halved, is 37.
    // Placement 1 starts at left + 2, so 34 for a window at 32; placement 2 ends at right - 3; 5
    // writes nothing.
    struct Case {
        int top, left, bottom, right;
        const char *text;
        int placement;
        int start;  // -1: nothing written
    } cases[] = {
        {0, 0, 24, 79, "TITLE", 0, 37},       {0, 0, 24, 79, "ODD", 0, 38},
        {12, 32, 20, 47, "MAIN MENU", 0, 35}, {12, 32, 20, 47, "MAIN MENU", 1, 34},
        {12, 32, 20, 47, "MAIN MENU", 2, 36},  // ends at right - 3
        {12, 32, 20, 47, "MAIN MENU", 5, -1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(::testing::Message() << k.text << " placement " << k.placement);
        ui_reset();
        video_reset();
        set_colors(0x30, 0x1F);
        int h = win_open(k.top, k.left, k.bottom, k.right, 1);
        win_title(h, k.text, k.placement);
        int len = (int)strlen(k.text);
        if (k.start < 0) {
            EXPECT_EQ(harness_text(k.top, k.left + 1, k.right - k.left - 1),
                      std::string(k.right - k.left - 1, '\xC4'));
            continue;
        }
        EXPECT_EQ(harness_text(k.top, k.start, len), k.text);
        EXPECT_EQ(video[k.top][k.start - 1].ch, 0xC4);
        EXPECT_EQ(video[k.top][k.start + len].ch, 0xC4);
        EXPECT_EQ(video[k.top][k.start].attr, 0x1F);
    }
    ui_reset();
    video_reset();
    int bare = win_open(0, 0, 24, 79, 0);
    win_title(bare, "TITLE", 0);
    EXPECT_EQ(harness_text(0), std::string(80, ' ')) << "no border, no title";
    // A window without a border is not even brought to the top.
    int over = win_open(5, 5, 10, 30, 1);
    // Taken with the bordered window on top, so raising the bare one would show both here and in
    // win_top.
    Screen before = snap();
    win_title(bare, "TITLE", 0);
    EXPECT_EQ(win_top(), over) << "no border: the window stays where it is in the stack";
    EXPECT_TRUE(snap() == before) << "no border: the screen does not change";
}

TEST_F(Ui, ScrollMovesTheInteriorAndBlanksWhatComesIn) {
    // Direction 0 moves the rows up and 1 moves them down. Zero lines blanks the whole interior,
    // and so does a count of 9, more than the four rows.
    struct Case {
        int direction, lines;
        const char *rows[4];
    } cases[] = {
        {0, 1, {"B", "C", "D", ""}}, {1, 1, {"", "A", "B", "C"}}, {0, 2, {"C", "D", "", ""}},
        {1, 3, {"", "", "", "A"}},   {0, 0, {"", "", "", ""}},    {1, 9, {"", "", "", ""}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(::testing::Message() << "direction " << k.direction << " lines " << k.lines);
        ui_reset();
        video_reset();
        set_colors(0x1F, 0x1F);
        int h = win_open(0, 0, 5, 11, 1);
        win_puts(h, "A\nB\nC\nD");
        // The other window takes the top place from h and the current colours change, so the
        // checks show that scrolling raises h and fills with the 0x1F it was opened with.
        set_colors(0x71, 0x71);
        int other = win_open(10, 10, 12, 12, 1);
        win_scroll(h, k.direction, k.lines);
        EXPECT_EQ(win_top(), h);
        for (int r = 0; r < 4; r++) {
            EXPECT_EQ(interior(1, 1, r, 10),
                      std::string(k.rows[r]) + std::string(10 - strlen(k.rows[r]), ' '));
            EXPECT_EQ(video[1 + r][5].attr, 0x1F);
        }
        EXPECT_EQ(video[0][0].ch, 0xDA);
        win_close(other);
    }
}

TEST_F(Ui, ClearLineBlanksOneRowAndPutsTheCursorAtItsStart) {
    set_colors(0x1F, 0x1F);
    int h = win_open(0, 0, 5, 11, 1);
    win_puts(h, "A\nB\nC\nD");
    win_set_colors(h, 0x71, 0x71);
    EXPECT_EQ(video[2][1].attr, 0x1F) << "new colours change nothing already shown";
    win_clear_line(h, 1);
    EXPECT_EQ(interior(1, 1, 1, 10), std::string(10, ' '));
    EXPECT_EQ(video[2][1].attr, 0x71);
    EXPECT_EQ(interior(1, 1, 2, 1), "C");
    EXPECT_EQ(hw_cursor.row, 2);
    EXPECT_EQ(hw_cursor.col, 1);
    win_clear_line(h, 40);  // the last row
    EXPECT_EQ(interior(1, 1, 3, 1), " ");
    EXPECT_EQ(hw_cursor.row, 4);
}

TEST_F(Ui, TheHardwareCursorFollowsTheWindowOnTop) {
    int a = win_open(0, 0, 24, 79, 1);
    win_puts_at(a, 5, 3, "ab");
    // Column 3 plus the two characters gives interior column 5, and the border adds one: screen
    // column 6.
    EXPECT_EQ(hw_cursor.row, 6);
    EXPECT_EQ(hw_cursor.col, 6);
    int b = win_open(10, 10, 14, 40, 2);
    win_gotoxy(b, 2, 7);
    EXPECT_EQ(hw_cursor.row, 13);
    EXPECT_EQ(hw_cursor.col, 18);
    // Each window keeps its own cursor position, so a gets back row 6, column 6 and not b's place.
    win_activate(a);
    EXPECT_EQ(hw_cursor.row, 6);
    EXPECT_EQ(hw_cursor.col, 6);
    win_activate(b);
    int c = win_open(20, 0, 22, 5, 1);
    win_close(b);  // not on top: the cursor stays
    EXPECT_EQ(hw_cursor.row, 21);
    EXPECT_EQ(hw_cursor.col, 1);
    // With b already gone, a is next in the stack and its cursor returns.
    win_close(c);
    EXPECT_EQ(hw_cursor.row, 6);
    EXPECT_EQ(hw_cursor.col, 6);
    win_close(a);
    EXPECT_EQ(hw_cursor.row, 0);
    EXPECT_EQ(hw_cursor.col, 0);
}

TEST_F(Ui, ColoursCursorShapeAndTheRememberedPosition) {
    // text_attr(-1) reports the current colour without changing it; 0x30 sets it, for the interior
    // and the border alike.
    EXPECT_EQ(text_attr(-1), 0x07);
    EXPECT_EQ(text_attr(0x30), 0x30);
    EXPECT_EQ(text_attr(-1), 0x30);
    int h = win_open(0, 0, 4, 4, 1);
    EXPECT_EQ(video[0][0].attr, 0x30);
    EXPECT_EQ(video[1][1].attr, 0x30);
    set_colors(0x4E, 0x1F);
    EXPECT_EQ(text_attr(-1), 0x4E);
    win_close(h);

    cursor_off();
    EXPECT_EQ(hw_cursor.visible, 0);
    cursor_on();
    EXPECT_EQ(hw_cursor.visible, 1);
    EXPECT_EQ(hw_cursor.start, 6);
    EXPECT_EQ(hw_cursor.end, 7);

    hw_cursor.row = 22;
    hw_cursor.col = 1;
    // The row is in the high byte and the column in the low one: 22 is 0x16 and 1 is 0x01.
    EXPECT_EQ(save_cursor(), 0x1601u);
    restore_cursor(0x0305);
    EXPECT_EQ(hw_cursor.row, 3);
    EXPECT_EQ(hw_cursor.col, 5);
    // Zero stands for the position save_cursor remembered, here row 22, column 1, and not for the
    // top left corner.
    restore_cursor(0);
    EXPECT_EQ(hw_cursor.row, 22);
    EXPECT_EQ(hw_cursor.col, 1);
    int before = harness_bells();
    beep();
    EXPECT_EQ(harness_bells(), before + 1);
}

}  // namespace
