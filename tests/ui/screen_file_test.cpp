// Screen text files: 22 lines of 78 characters at most onto a full-screen bordered window,
// the last line repeated at the end of the file, CR LF as a newline, a missing file.
#include <cstdio>

#include "tests/files.h"
#include "tests/ui/ui_fixture.h"
#include "ui/screen_file.h"

namespace {

// Lines "L00\n" .. for first..last.
std::string numbered(int first, int last) {
    std::string s;
    char line[16];
    for (int i = first; i <= last; i++) {
        snprintf(line, sizeof line, "L%02d\n", i);
        s += line;
    }
    return s;
}

// Interior row r of the full-screen window, 78 columns, trailing spaces removed.
std::string row_text(int r) {
    // Interior row 0 is screen row 1 and interior column 0 is screen column 1, because the border
    // takes the outermost cells.
    std::string s = harness_text(r + 1, 1, 78);
    // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string is
    // erased and the result is empty.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

std::string repeat(char c, int n) { return std::string(n, c); }

TEST_F(Ui, ScreenFileRowsFollowTheLineRules) {
    // One line for two rows: the 78 a's fill row 5 and the 22 b's go on row 6, which pushes L06 to
    // row 7 and leaves L20 as the last line shown.
    const std::string x100 = repeat('a', 78) + repeat('b', 22);
    // A line of exactly 78 characters wraps before its newline is acted on, so row 3 is empty and
    // L03 stands on row 4. A tab moves 8 columns, so cd after ab starts at column 10; from column
    // 74 it would pass the last column and goes to column 0 of the same row, where XY overwrites
    // the first two t's.
    struct Case {
        const char *name;
        std::string bytes;
        std::vector<std::string> rows;  // rows 0-21
    } cases[] = {
        {"thirty lines", numbered(0, 29), {"L00", "L01", "L02", "L03", "L04", "L05", "L06", "L07",
                                           "L08", "L09", "L10", "L11", "L12", "L13", "L14", "L15",
                                           "L16", "L17", "L18", "L19", "L20", "L21"}},
        {"three lines", numbered(0, 2), {"L00", "L01", "L02", "L02", "L02", "L02", "L02", "L02",
                                         "L02", "L02", "L02", "L02", "L02", "L02", "L02", "L02",
                                         "L02", "L02", "L02", "L02", "L02", "L02"}},
        {"a 100-character line on row 5",
         numbered(0, 4) + x100 + "\n" + numbered(6, 29),
         {"L00", "L01", "L02", "L03", "L04", repeat('a', 78), repeat('b', 22), "L06", "L07",
          "L08", "L09", "L10", "L11", "L12", "L13",           "L14",           "L15", "L16",
          "L17", "L18", "L19", "L20"}},
        {"a 78-character line on row 2",
         numbered(0, 1) + repeat('c', 78) + "\n" + numbered(3, 29),
         {"L00", "L01", repeat('c', 78), "",    "L03", "L04", "L05", "L06", "L07", "L08", "L09",
          "L10", "L11", "L12",           "L13", "L14", "L15", "L16", "L17", "L18", "L19", "L20"}},
        {"CR LF line ends",
         "L00\r\nL01\r\nL02\r\n",
         {"L00", "L01", "L02", "L02", "L02", "L02", "L02", "L02", "L02", "L02", "L02",
          "L02", "L02", "L02", "L02", "L02", "L02", "L02", "L02", "L02", "L02", "L02"}},
        {"a last line without a newline",
         "L00\nend",
         {"L00", "end", "end", "end", "end", "end", "end", "end", "end", "end", "end",
          "end", "end", "end", "end", "end", "end", "end", "end", "end", "end", "end"}},
        {"tabs",
         "ab\tcd\n" + repeat('t', 74) + "\tXY\n",
         {"ab        cd", "XY" + repeat('t', 72), "XY" + repeat('t', 72)}},
        {"an empty file", "", {"", "", ""}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        ui_reset();
        video_reset();
        write_file("test.scn", k.bytes);
        set_colors(0x1E, 0x1E);
        int h = win_open(0, 0, 24, 79, 1);
        EXPECT_EQ(draw_screen_file(h, "test.scn"), 0);
        for (size_t r = 0; r < k.rows.size(); r++)
            EXPECT_EQ(row_text((int)r), k.rows[r]) << "row " << r;
        // The window has 23 interior rows and the drawing stops after 22 of them, so row 22 must
        // stay blank and the border corners must stand where they were drawn.
        EXPECT_EQ(row_text(22), "") << "the last interior row stays empty";
        EXPECT_EQ(video[0][0].ch, 0xDA) << "never scrolled";
        EXPECT_EQ(video[24][79].ch, 0xD9);
        EXPECT_EQ(harness_attr(1, 1), 0x1E);
    }
}

TEST_F(Ui, TitleScreenLeavesTheCursorBelowItsLastLine) {
    write_file("TITLE.SCN", numbered(0, 21));
    set_colors(0x1E, 0x1E);
    int h = win_open(0, 0, 24, 79, 1);
    show_title_screen(h);
    EXPECT_EQ(row_text(0), "L00");
    EXPECT_EQ(row_text(21), "L21");
    EXPECT_EQ(hw_cursor.row, 23);  // interior row 22, column 0
    EXPECT_EQ(hw_cursor.col, 1);
    EXPECT_EQ(win_top(), h);
}

TEST_F(Ui, EditScreenIsDrawnWhateverItHolds) {
    int h = win_open(0, 0, 24, 79, 1);
    // One line is repeated down to row 21, so finding it there shows that the drawing went on to
    // the last of the 22 rows.
    write_file("Edit2.Scn", "CUTOFF\n");
    EXPECT_EQ(load_edit_screen(h), 0);
    EXPECT_EQ(row_text(21), "CUTOFF");
}

TEST_F(Ui, AFileThatCannotBeOpenedDrawsNothing) {
    int h = win_open(0, 0, 24, 79, 1);
    // Taken once the window is open, so that the comparison covers the empty window as well as the
    // rest of the screen.
    const Screen before = snap();
    EXPECT_EQ(draw_screen_file(h, "nosuch.scn"), -1);
    EXPECT_TRUE(snap() == before);
}

TEST_F(Ui, MissingScreenFilesAreToldInAMessageBox) {
    struct Case {
        const char *file, *message;
    } cases[] = {
        {"title.scn", "The file TITLE.SCN cannot be found"},
        {"edit2.scn", "The file EDIT2.SCN cannot be found"},
    };
    int shown = 0;
    setenv("TONRIX_DATA_DIR", harness_dir(), 1);  // an empty directory: no installed copies
    for (const Case &k : cases) {
        SCOPED_TRACE(k.file);
        FILE *installed = data_file_open(k.file, "r");
        if (installed) {
            fclose(installed);  // the installed copy stands in: its absence cannot be shown
            continue;
        }
        shown++;
        ui_reset();
        video_reset();
        set_colors(0x1E, 0x1E);
        // Static, because a lambda without captures can use locals only this way; they are
        // assigned on each pass, since a static initializer would run just once.
        static int window, result;
        window = win_open(0, 0, 24, 79, 1);
        static const char *file;
        file = k.file;
        result = 99;
        harness_run([] {
            if (file[0] == 't')
                show_title_screen(window);
            else
                result = load_edit_screen(window);
        });
        // The program now stands in the message box waiting for a key; the space below lets it
        // finish, and the next wait gives 0.
        harness_wait_idle();
        EXPECT_EQ(harness_text(11, 22, 34), k.message);
        EXPECT_EQ(harness_attr(11, 22), 0x4E);
        harness_keys(" ");
        EXPECT_EQ(harness_wait_idle(), 0);
        // Interior row 10 is screen row 11, where the message stood, so this also shows that
        // closing the box restored the row.
        EXPECT_EQ(row_text(10), "") << "nothing drawn in the window";
        EXPECT_EQ(text_attr(-1), 0x1F);
        if (k.file[0] == 'e') {
            EXPECT_EQ(result, -1);
        }
        // A new session for the next file; the last one opened here is ended by TearDown.
        harness_end();
        harness_begin();
    }
    if (shown == 0) GTEST_SKIP() << "both screen files are installed in the data directory";
}

}  // namespace
