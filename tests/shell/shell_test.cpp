// The program shell through the scripted platform: start-up, the main menu, the DOS
// shell and the quit question, run from program_main on the program thread.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "midi/midi.h"
#include "platform/pc/harness.h"
#include "platform/pc/mpu401.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "sixtrak/sixtrak.h"
#include "tests/files.h"
#include "ui/mouse.h"
#include "ui/ui.h"

namespace {

// The main menu: rows 12-20, columns 32-47; items on rows 13-19 from column 33.
const int kMenuTop = 12, kMenuLeft = 32, kMenuBottom = 20, kMenuRight = 47;
const int kItemRow = 13, kItemCol = 33;
const char *const kItems[7] = {"  Load Synth  ", "  Save Synth  ", "  Edit Synth  ",
                               "  Edit Disk   ", "  DOS Shell   ", "  Librarian   ",
                               "  Quit        "};
// Where the title screen leaves main_window's cursor: interior row 22, column 0.
const unsigned kSavedCursor = (23u << 8) | 1u;

struct Key {
    int extended;  // 1: 0 then the scan code
    int code;
};
const Key kUp = {1, SCAN_UP}, kDown = {1, SCAN_DOWN}, kEnter = {0, KEY_ENTER}, kEsc = {0, KEY_ESC},
          kBackspace = {0, KEY_BACKSPACE}, kSpace = {0, ' '};

void send(const std::vector<Key> &keys) {
    for (const Key &k : keys) {
        if (k.extended)
            harness_ext(k.code);
        else
            harness_key(k.code);
    }
}

std::string describe(const std::vector<Key> &keys) {
    std::string s;
    for (const Key &k : keys) s += (k.extended ? "ext " : "key ") + std::to_string(k.code) + " ";
    return s;
}

struct Screen {
    VideoCell cells[SCREEN_ROWS][SCREEN_COLS];
};

Screen snapshot() {
    Screen s;
    memcpy(s.cells, video, sizeof s.cells);
    return s;
}

bool in_menu(int row, int col) {
    return row >= kMenuTop && row <= kMenuBottom && col >= kMenuLeft && col <= kMenuRight;
}

// The first cell outside the menu's rectangle where the screen differs from `s`, as
// "row,col", or "" when there is none.
std::string differs_outside_menu(const Screen &s) {
    for (int r = 0; r < SCREEN_ROWS; r++)
        for (int c = 0; c < SCREEN_COLS; c++) {
            if (in_menu(r, c)) continue;
            if (video[r][c].ch != s.cells[r][c].ch || video[r][c].attr != s.cells[r][c].attr)
                return std::to_string(r) + "," + std::to_string(c);
        }
    return "";
}

// TITLE.SCN as the title window's interior should show it: 22 rows of 78 cells.
std::vector<std::string> title_rows() {
    std::ifstream in(TONRIX_SOURCE_DIR "/screens/TITLE.SCN", std::ios::binary);
    std::vector<std::string> rows;
    std::string line;
    while (rows.size() < 22 && std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line.resize(78, ' ');
        rows.push_back(line);
    }
    return rows;
}

// The first cell of the title window (border, title text, attribute 0x1E) that is wrong,
// outside the menu's rectangle, as "row,col", or "" when all are right. With `midi_note`,
// the MIDI box's last row (screen row 19, columns 52-71) is to read it instead.
std::string title_wrong_outside_menu(const char *midi_note = nullptr) {
    std::vector<std::string> rows = title_rows();
    if (rows.size() != 22) return "TITLE.SCN has " + std::to_string(rows.size()) + " lines";
    if (midi_note) {
        std::string row = std::string(" ") + midi_note;
        row.resize(20, ' ');
        rows[18].replace(51, 20, row);
    }
    for (int r = 0; r < SCREEN_ROWS; r++)
        for (int c = 0; c < SCREEN_COLS; c++) {
            if (in_menu(r, c)) continue;
            unsigned char want = ' ';
            if (r == 0 || r == 24)
                want = c == 0 ? (r == 0 ? 0xDA : 0xC0) : c == 79 ? (r == 0 ? 0xBF : 0xD9) : 0xC4;
            else if (c == 0 || c == 79)
                want = 0xB3;
            else if (r <= 22)
                want = (unsigned char)rows[r - 1][c - 1];
            if (video[r][c].ch != want || video[r][c].attr != 0x1E)
                return std::to_string(r) + "," + std::to_string(c);
        }
    return "";
}

// The index of the one highlighted main menu item, or -1 when the menu is not shown
// as it should be (texts, border, title, one item in 0x3E and the rest in 0x30).
int highlighted() {
    if (harness_text(kMenuTop, 35, 9) != "MAIN MENU") return -1;
    int found = -1;
    for (int i = 0; i < 7; i++) {
        if (harness_text(kItemRow + i, kItemCol, 14) != kItems[i]) return -1;
        int attr = harness_attr(kItemRow + i, kItemCol);
        for (int c = kItemCol; c < kItemCol + 14; c++)
            if (harness_attr(kItemRow + i, c) != attr) return -1;
        if (attr == 0x3E) {
            if (found >= 0) return -1;
            found = i;
        } else if (attr != 0x30) {
            return -1;
        }
    }
    return found;
}

// The title screen file draws cleanly: 22 lines of at most 77 bytes (a 78-byte line would
// leave its newline for the row below), no control bytes, and the product named.
TEST(TitleScreenFile, FitsTheTitleWindow) {
    std::ifstream in(TONRIX_SOURCE_DIR "/screens/TITLE.SCN", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int lines = 0;
    size_t start = 0;
    for (size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1) {
        std::string line = all.substr(start, nl - start);
        SCOPED_TRACE("line " + std::to_string(lines) + ": " + line);
        EXPECT_LE(line.size(), 77u);
        for (unsigned char ch : line) EXPECT_GE(ch, 32);
        lines++;
    }
    EXPECT_EQ(start, all.size()) << "the last line has no newline";
    EXPECT_EQ(lines, 22);
    EXPECT_NE(all.find("TONRIX"), std::string::npos);
}

class ShellTest : public ::testing::Test {
protected:
    void TearDown() override { harness_end(); }

    // Starts the program and waits for its first input wait.
    void start(int mouse = 1) {
        HarnessOptions options;
        options.mouse = mouse;
        harness_begin(options);
        ui_reset();
        mouse_state = MouseState{};
        harness_run(program_main);
        ASSERT_EQ(harness_wait_idle(), 1);
    }

    // Sends keys and waits for the program to wait again (or end).
    static int press(const std::vector<Key> &keys) {
        send(keys);
        return harness_wait_idle();
    }

    static bool quit_question_shown() {
        return harness_text(13, 21, 32) == "  Do you really want to quit?   " &&
               harness_text(13, 53, 3) == "No ";
    }
};

// ---------------------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------------------

TEST_F(ShellTest, StartUpEndsInTheMenuOverTheTitle) {
    struct Case {
        int mouse;
        std::vector<Key> dismiss;  // what it takes to reach the menu
        int handler_installed;
    };
    const Case cases[] = {
        {1, {}, 1},
        {0, {{0, 'x'}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("mouse " + std::to_string(c.mouse));
        start(c.mouse);
        ASSERT_EQ(press(c.dismiss), 1);
        EXPECT_EQ(highlighted(), 0);
        EXPECT_EQ(title_wrong_outside_menu(), "");
        EXPECT_EQ(harness_attr(kMenuTop, kMenuLeft), 0x1F);
        EXPECT_EQ(saved_cursor, kSavedCursor);
        EXPECT_EQ(harness_bells(), 0);

        // The event handler copies the driver's reports into mouse_state.
        harness_mouse(80, 48, 0);
        ASSERT_EQ(harness_wait_idle(), 1);
        EXPECT_EQ(mouse_state.x == 80 && mouse_state.y == 48 && mouse_state.event == MOUSE_MOVED,
                  c.handler_installed == 1);
        harness_end();
    }
}

TEST_F(ShellTest, WithoutMouseTheMessageComesOnceBeforeTheMenu) {
    start(0);
    // The box: rows 10-12, columns 14-62, over the title screen; no menu yet.
    EXPECT_EQ(harness_text(11, 14, 49), "\xBA  You cannot edit synth voices without a mouse \xBA");
    EXPECT_EQ(harness_text(10, 14, 1), "\xC9");
    EXPECT_EQ(harness_text(10, 62, 1), "\xBB");
    EXPECT_EQ(harness_text(12, 32, 13), "[ Hit A Key ]");
    EXPECT_EQ(harness_attr(11, 17), 0x4E);
    EXPECT_EQ(harness_text(kItemRow, kItemCol, 14) == kItems[0], false);
    EXPECT_EQ(harness_text(2, 1, 78), title_rows()[1]);

    // After the key: the menu, and the box does not come back on later menus.
    ASSERT_EQ(press({{0, 'x'}}), 1);
    EXPECT_EQ(highlighted(), 0);
    ASSERT_EQ(press({kEsc, {0, 'n'}}), 1);
    EXPECT_EQ(highlighted(), 0);
    EXPECT_EQ(title_wrong_outside_menu(), "");
}

TEST_F(ShellTest, TheMidiBoxSaysWhenTheEmulatedInstrumentHasNoSound) {
    struct NoteSet {
        NoteSet() { midi_box_note = "no sound: no output"; }
        ~NoteSet() { midi_box_note = nullptr; }
    } note;
    start();
    EXPECT_EQ(harness_text(18, 51, 22), "\xB3 channel 1, omni on \xB3");
    EXPECT_EQ(harness_text(19, 51, 22), "\xB3 no sound: no output\xB3");
    // Every other cell as the title screen draws it, before and after a command.
    EXPECT_EQ(title_wrong_outside_menu("no sound: no output"), "");
    EXPECT_EQ(highlighted(), 0);
    ASSERT_EQ(press({kEsc, {0, 'n'}}), 1);
    EXPECT_EQ(title_wrong_outside_menu("no sound: no output"), "");
}

// The messages the instrument has parsed, as hex, one per entry.
std::vector<std::string> instrument_log() {
    std::vector<std::string> out;
    Sixtrak *s = mpu_sixtrak();
    if (!s) return out;
    for (int i = 0; i < sixtrak_log_count(s); i++) {
        char hex[3 * SIXTRAK_LOG_BYTES + 8];
        sixtrak_message_hex(sixtrak_log_entry(s, i), hex, sizeof hex);
        out.push_back(hex);
    }
    return out;
}

TEST_F(ShellTest, StartUpResetsTheInterfaceAndGreetsTheInstrument) {
    struct Case {
        int mouse;
        std::vector<Key> dismiss;  // the no-mouse message comes before the interface
    };
    const Case cases[] = {{1, {}}, {0, {{0, 'x'}}}};
    const std::vector<std::string> greeting = {"F0 01 7E F7", "B0 7D 00"};
    for (const Case &c : cases) {
        SCOPED_TRACE("mouse " + std::to_string(c.mouse));
        start(c.mouse);
        if (!c.dismiss.empty()) {
            EXPECT_EQ(mpu_stats().commands, 0);
            EXPECT_EQ(mpu_stats().data_writes, 0);
            ASSERT_EQ(press(c.dismiss), 1);
        }
        EXPECT_EQ(mpu_stats().commands, 2);  // reset, then UART mode
        unsigned char sent[16];
        int n = mpu_sent(sent, (int)sizeof sent);
        EXPECT_EQ(std::string((const char *)sent, n),
                  std::string("\xF0\x01\x7E\xF7\xB0\x7D\x00", 7));
        EXPECT_EQ(instrument_log(), greeting);
        ASSERT_NE(mpu_sixtrak(), nullptr);
        EXPECT_EQ(mpu_sixtrak()->enabled, 1);
        EXPECT_EQ(mpu_sixtrak()->omni, 1);
        harness_end();
    }
}

// On another channel the greeting's Omni On goes on it, and the MIDI box names it in the
// title screen's words; the box's borders stay. Channel 1 is the title screen as it is.
TEST_F(ShellTest, TheMidiBoxNamesTheChannelInUse) {
    struct Case {
        int channel;
        const char *omni_on, *box;
    };
    const Case cases[] = {
        {1, "\xB0\x7D\x00", "\xB3 channel 1, omni on \xB3"},
        {2, "\xB1\x7D\x00", "\xB3 channel 2, omni on \xB3"},
        {16, "\xBF\x7D\x00", "\xB3 channel 16, omni on\xB3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.channel);
        ASSERT_EQ(midi_set_channel(c.channel), 0);
        start();
        unsigned char sent[16];
        int n = mpu_sent(sent, (int)sizeof sent);
        EXPECT_EQ(std::string((const char *)sent, n),
                  std::string("\xF0\x01\x7E\xF7") + std::string(c.omni_on, 3));
        EXPECT_EQ(harness_text(18, 51, 22), c.box);
        EXPECT_EQ(harness_text(17, 51, 22), "\xB3 MPU-401 at 330h    \xB3");
        EXPECT_EQ(mpu_sixtrak()->omni, 1);
        harness_end();
    }
    midi_set_channel(1);
}

// ---------------------------------------------------------------------------------------
// The main menu
// ---------------------------------------------------------------------------------------

TEST_F(ShellTest, MenuGeometry) {
    start();
    struct Cell {
        int row, col;
        unsigned char ch;
        int attr;
    };
    const Cell cells[] = {
        {12, 32, 0xDA, 0x1F}, {12, 47, 0xBF, 0x1F}, {20, 32, 0xC0, 0x1F}, {20, 47, 0xD9, 0x1F},
        {16, 32, 0xB3, 0x1F}, {16, 47, 0xB3, 0x1F}, {12, 34, 0xC4, 0x1F}, {12, 35, 'M', 0x1F},
        {12, 43, 'U', 0x1F},  {12, 44, 0xC4, 0x1F}, {20, 40, 0xC4, 0x1F}, {13, 33, ' ', 0x3E},
        {19, 46, ' ', 0x30},
    };
    for (const Cell &c : cells) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col));
        EXPECT_EQ((unsigned char)harness_text(c.row, c.col, 1)[0], c.ch);
        EXPECT_EQ(harness_attr(c.row, c.col), c.attr);
    }
    EXPECT_EQ(highlighted(), 0);
}

TEST_F(ShellTest, MenuKeysMoveTheHighlight) {
    struct Case {
        const char *name;
        std::vector<Key> keys;
        int highlight;
        int bells;
    };
    const Case cases[] = {
        {"Up on the first item wraps to Quit", {kUp}, 6, 0},
        {"Down on Quit wraps to the first item", {kUp, kDown}, 0, 0},
        {"Down twice", {kDown, kDown}, 2, 0},
        {"Down seven times comes round", {kDown, kDown, kDown, kDown, kDown, kDown, kDown}, 0, 0},
        {"Backspace acts as Up", {kBackspace}, 6, 0},
        {"Backspace after Space", {kSpace, kSpace, kBackspace}, 1, 0},
        {"Space acts as Down", {kSpace}, 1, 0},
        {"a digit rings the bell", {{0, '5'}}, 0, 1},
        {"a letter rings the bell and keeps the highlight", {kDown, {0, 'q'}}, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start();
        ASSERT_EQ(press(c.keys), 1);
        EXPECT_EQ(highlighted(), c.highlight) << describe(c.keys);
        EXPECT_EQ(harness_bells(), c.bells);
        EXPECT_EQ(harness_shell_runs(), 0);
        harness_end();
    }
}

// Each item runs its own command: its first screen shows over the title.
TEST_F(ShellTest, MenuDispatchesByIndex) {
    struct Case {
        int index;
        int col;  // where on row 0 the command's window shows `top`; -1: centred
        const char *top;
    };
    const Case cases[] = {
        {0, -1, "Load voice parameters from disk to synth"},
        {1, -1, "Save voice parameters from synth to disk"},
        {2, -1, "Edit voice parameters in SixTrak"},
        {3, -1, "Edit voice parameters on disk"},
        // the librarian's source pane, the left half of the screen
        {5, 38, "\xC4\xBF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("item " + std::to_string(c.index));
        start();
        std::vector<Key> keys(c.index, kDown);
        keys.push_back(kEnter);
        ASSERT_EQ(press(keys), 1);
        EXPECT_EQ(highlighted(), -1);
        int len = (int)strlen(c.top);
        EXPECT_EQ(harness_text(0, c.col < 0 ? (80 - len) / 2 : c.col, len), c.top);
        EXPECT_EQ(harness_shell_runs(), 0);
        harness_end();
    }
}

// A click on an item runs it as Enter does; F1 (or ?) shows the help window over the
// menu, which comes back as it was.
TEST_F(ShellTest, AClickRunsAnItemAndF1ShowsTheHelp) {
    start();
    std::string before;
    for (int r = 0; r < 25; r++) before += harness_text(r);
    harness_ext(59);
    ASSERT_EQ(harness_wait_idle(), 1);
    std::string help;
    for (int r = 0; r < 25; r++) help += harness_text(r);
    for (const char *k : {"Esc", "ask whether to quit", "Librarian", "Edit Disk", "Enter"})
        EXPECT_NE(help.find(k), std::string::npos) << k;
    harness_keys("x");
    ASSERT_EQ(harness_wait_idle(), 1);
    std::string after;
    for (int r = 0; r < 25; r++) after += harness_text(r);
    EXPECT_EQ(after, before);
    EXPECT_EQ(highlighted(), 0);
    harness_mouse_cell(kItemCol + 3, kItemRow + 3, 1);  // Edit Disk
    harness_mouse_cell(kItemCol + 3, kItemRow + 3, 0);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(harness_text(0, 25, 29), "Edit voice parameters on disk");
}

// What a command says it did (the librarian's save) stands under the menu that comes next,
// until the menu closes.
TEST_F(ShellTest, TheMenuAfterALibrarianSaveSaysWhatWasWritten) {
    start();
    write_file(std::string(harness_dir()) + "/src.bnk",
               bank_file(0, 1, -1, [](int) { return record_name("V") + std::string(32, '@'); }));
    ASSERT_EQ(press({kUp, kUp, kEnter}), 1);  // Librarian
    harness_keys("src.bnk\rnew.bnk\r");
    harness_wait_idle();
    harness_keys("\x1b\r\r\r");  // LIBRARY MENU, Save Patches, 0 to 99
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(highlighted(), 0);
    EXPECT_NE(harness_text(22).find("Slots 0 to 99 were written to new.bnk"), std::string::npos)
        << harness_text(22);
    ASSERT_EQ(press({kDown, kEnter}), 1);  // Save Synth's range prompt
    EXPECT_EQ(harness_text(22).find("were written"), std::string::npos) << "gone with the menu";
}

// The menu opens in the colours the last command left: its frame in the resting colours,
// except after a command ended from its own menu (Quit Edit), whose colours it takes; the
// next command, whatever it is, gives the resting colours back.
TEST_F(ShellTest, TheMenuFramesItselfInTheColoursTheLastCommandLeft) {
    const std::vector<Key> quit_edit = {kDown, kDown, kEnter, kEnter, kEsc, kUp, kEnter};
    struct Case {
        const char *name;
        std::vector<std::vector<Key>> steps;  // each typed once the program waits again
        int frame;
    };
    const Case cases[] = {
        {"Load Synth left at its file prompt", {{kEnter}, {kEsc}}, 0x1F},
        {"Edit Disk left at its file prompt", {{kDown, kDown, kDown, kEnter}, {kEsc}}, 0x1F},
        {"the librarian left at its source prompt",
         {{kDown, kDown, kDown, kDown, kDown, kEnter}, {kEsc}},
         0x1F},
        {"Edit Synth ended with Quit Edit", {quit_edit}, 0x30},
        {"Quit Edit, then the DOS shell", {quit_edit, {kDown, kDown, kDown, kDown, kEnter}}, 0x1F},
        {"Quit Edit, then the quit question answered no", {quit_edit, {kEsc}, {{0, 'n'}}}, 0x1F},
        {"Quit Edit, then Load Synth left at its prompt", {quit_edit, {kEnter}, {kEsc}}, 0x1F},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start();
        for (const std::vector<Key> &step : c.steps) ASSERT_EQ(press(step), 1) << describe(step);
        EXPECT_EQ(highlighted(), 0);
        EXPECT_EQ(harness_attr(kMenuTop, kMenuLeft), c.frame);
        EXPECT_EQ(harness_attr(kMenuBottom, kMenuRight), c.frame);
        EXPECT_EQ(harness_attr(kMenuTop, 35), c.frame) << "the title";
        harness_end();
    }
}

// ---------------------------------------------------------------------------------------
// The quit question
// ---------------------------------------------------------------------------------------

TEST_F(ShellTest, QuitQuestionAnsweredNoBringsTheMenuBack) {
    struct Ask {
        const char *name;
        std::vector<Key> keys;
    };
    const Ask asks[] = {
        {"Esc", {kDown, kDown, kEsc}},
        {"the Quit item", {kUp, kEnter}},
    };
    const Key answers[] = {{0, 'n'}, {0, 'N'}, kEnter};
    for (const Ask &a : asks)
        for (const Key &answer : answers) {
            SCOPED_TRACE(std::string(a.name) + ", answer " + std::to_string(answer.code));
            start();
            ASSERT_EQ(press(a.keys), 1);
            // The quit window: rows 12-14, columns 20-57, double line, yellow on red.
            EXPECT_TRUE(quit_question_shown());
            EXPECT_EQ(harness_text(12, 20, 1), "\xC9");
            EXPECT_EQ(harness_text(14, 57, 1), "\xBC");
            EXPECT_EQ(harness_attr(13, 21), 0x4E);
            EXPECT_EQ(harness_attr(13, 53), 0x07);

            ASSERT_EQ(press({answer}), 1);
            EXPECT_FALSE(harness_done());
            EXPECT_EQ(highlighted(), 0);
            EXPECT_EQ(harness_attr(kMenuTop, kMenuLeft), 0x1F);
            EXPECT_EQ(title_wrong_outside_menu(), "");
            EXPECT_EQ(harness_bells(), 0);
            harness_end();
        }
}

TEST_F(ShellTest, QuitQuestionBeepsAtOtherKeys) {
    const int keys[] = {'x', '5', ' ', KEY_ESC, 'q', KEY_BACKSPACE};
    for (int key : keys) {
        SCOPED_TRACE("key " + std::to_string(key));
        start();
        ASSERT_EQ(press({kEsc, {0, key}}), 1);
        EXPECT_EQ(harness_bells(), 1);
        EXPECT_TRUE(quit_question_shown());
        EXPECT_FALSE(harness_done());
        ASSERT_EQ(press({{0, 'n'}}), 1);
        EXPECT_EQ(highlighted(), 0);
        harness_end();
    }
}

TEST_F(ShellTest, QuitYesRestoresTheScreenAndExitsWithZero) {
    const int answers[] = {'y', 'Y'};
    for (int answer : answers) {
        SCOPED_TRACE(std::string("answer ") + (char)answer);
        harness_begin();
        ui_reset();
        // What the screen showed before the program started.
        for (int c = 0; c < SCREEN_COLS; c++) video[3][c] = {(unsigned char)('A' + c % 26), 0x2A};
        hw_cursor = {5, 7, 6, 7, 1};
        Screen before = snapshot();

        harness_run(program_main);
        ASSERT_EQ(harness_wait_idle(), 1);
        ASSERT_EQ(press({kEsc, {0, answer}}), 0);
        EXPECT_EQ(harness_exit_status(), 0);
        EXPECT_EQ(memcmp(video, before.cells, sizeof before.cells), 0);
        EXPECT_EQ(hw_cursor.visible, 1);
        EXPECT_EQ(hw_cursor.row, (int)(kSavedCursor >> 8));
        EXPECT_EQ(hw_cursor.col, (int)(kSavedCursor & 0xFF));
        EXPECT_EQ(hw_cursor.start, 6);
        EXPECT_EQ(hw_cursor.end, 7);
        harness_end();
    }
}

// ---------------------------------------------------------------------------------------
// The DOS shell
// ---------------------------------------------------------------------------------------

TEST_F(ShellTest, DosShellGivesTheScreenBackExactly) {
    start();
    ASSERT_EQ(press({kDown, kDown, kDown, kDown}), 1);
    ASSERT_EQ(highlighted(), 4);
    Screen before = snapshot();

    std::string line;
    int line_attr = -1, rest_blank = 0, cursor_row = -1, cursor_col = -1;
    harness_on_shell([&] {
        line = harness_text(0, 0, 42);
        line_attr = harness_attr(0, 0);
        rest_blank = harness_text(0, 42, 38) == std::string(38, ' ') &&
                     harness_text(24, 0, 80) == std::string(80, ' ') &&
                     harness_attr(24, 79) == 0x0F;
        cursor_row = hw_cursor.row;
        cursor_col = hw_cursor.col;
        // The interpreter writes all over the screen.
        for (auto &row : video)
            for (VideoCell &cell : row) cell = {'Z', 0x47};
        hw_cursor.row = 9;
    });
    ASSERT_EQ(press({kEnter}), 1);

    EXPECT_EQ(harness_shell_runs(), 1);
    EXPECT_EQ(line, "DOS window - type EXIT to return to TONRIX");
    EXPECT_EQ(line_attr, 0x0F);
    EXPECT_TRUE(rest_blank);
    EXPECT_EQ(cursor_row, 1);
    EXPECT_EQ(cursor_col, 0);

    // The title screen as it was, and the menu anew in white on blue.
    EXPECT_EQ(differs_outside_menu(before), "");
    EXPECT_EQ(highlighted(), 0);
    EXPECT_EQ(harness_attr(kMenuTop, kMenuLeft), 0x1F);
    EXPECT_EQ(harness_attr(kMenuTop, 35), 0x1F);
}

}  // namespace
