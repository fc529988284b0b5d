// The librarian, driven through the scripted platform: mouse reports and keys in, the two
// panes and the files out.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "librarian/librarian.h"
#include "platform/pc/harness.h"
#include "platform/pc/mpu401.h"
#include "platform/platform.h"
#include "tests/files.h"
#include "ui/mouse.h"
#include "ui/ui.h"
#include "voice/voice.h"

namespace {

enum { SOURCE = 0, DEST = 1 };
// A rest: this many empty passes, this long each on the clock; longer than any pane takes
// to scroll its whole way.
enum { REST_PASSES = 400, REST_PASS_US = 10000 };

// The 64-byte record the fixtures give voice n: a short name padded with NULs (or the
// given name, up to 32 bytes) and data nibbles 0x40 + (n + i) mod 16.
std::string record(int n, const std::string &name = "") {
    char text[40];
    snprintf(text, sizeof text, "%s%02d", "SRC", n);
    std::string r = name.empty() ? std::string(text) : name;
    r.resize(32, '\0');
    for (int i = 0; i < 32; i++) r += (char)(0x40 | ((n + i) & 0x0F));
    return r;
}

std::string header(int first, int last) { return bank_header(first, last); }

// A bank of voices first..last; names[v - first] overrides a record's name when given.
std::string bank(int first, int last, const std::vector<std::string> &names = {},
                 const char *prefix = "SRC") {
    std::string s = bank_file(first, last, -1, [&](int v) {
        std::string name;
        if ((size_t)(v - first) < names.size()) name = names[v - first];
        if (name.empty()) {
            char text[16];
            snprintf(text, sizeof text, "%s%02d", prefix, v);
            name = text;
        }
        return record(v, name);
    });
    return s;
}

// The names in the work directory, sorted.
std::vector<std::string> dir_entries() {
    std::vector<std::string> names;
    DIR *d = opendir(".");
    while (dirent *e = d ? readdir(d) : nullptr)
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..") && strcmp(e->d_name, "sixtrak.mem"))
            names.push_back(e->d_name);
    if (d) closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

int open_fds() {
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    while (d && readdir(d)) n++;
    if (d) closedir(d);
    return n;
}

// Line k (0-22) of a pane as shown, without trailing spaces.
std::string pane_line(int pane, int k) {
    std::string s = harness_text(k + 1, pane == SOURCE ? 1 : 41, 38);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string entry(int n, const char *name) { return std::to_string(n) + " = " + name; }

// The entry of source voice n of the fixtures' banks.
std::string src_entry(int n) {
    char text[32];
    snprintf(text, sizeof text, "%d = SRC%02d", n, n);
    return text;
}

// A pointer move to text cell (col, row), then idle.
void move(int col, int row) {
    harness_mouse_cell(col, row, 0);
    harness_wait_idle();
}

// A left click on text cell (col, row): move there, press, release.
void click(int col, int row) {
    harness_mouse_cell(col, row, 0);
    harness_mouse_cell(col, row, 1);
    harness_mouse_cell(col, row, 0);
    harness_wait_idle();
}

// The pointer rests where it is for as long as any scroll needs.
void rest() {
    harness_pass(REST_PASSES, REST_PASS_US);
    harness_wait_idle();
}

// The pointer rests where it is for `ms` milliseconds, in passes of `pass_ms` each.
void rest_for(int ms, int pass_ms = 10) {
    harness_pass(ms / pass_ms, (uint64_t)pass_ms * 1000);
    harness_wait_idle();
}

void keys(const char *s) {
    harness_keys(s);
    harness_wait_idle();
}

// Menu items by position: Space moves down one item.
void menu(int item) {
    keys("\x1b");
    std::string k(item, ' ');
    keys((k + "\r").c_str());
}

// A fresh scripted machine with the mouse driver reset and the event handler installed,
// as start-up leaves them.
void fresh(const HarnessOptions &options = HarnessOptions()) {
    harness_begin(options);
    mouse_reset();
    mouse_set_handler(MOUSE_EVENT_MASK, mouse_event_handler);
}

class Librarian : public ::testing::Test {
protected:
    void SetUp() override {
        bank_save_checkpoint = nullptr;
        fresh();
    }
    void TearDown() override {
        harness_end();
        bank_save_checkpoint = nullptr;
    }

    // Starts the librarian and answers both file prompts.
    void start(const char *source, const char *dest) {
        harness_run([] { run_librarian(); });
        harness_wait_idle();
        keys((std::string(source) + "\r").c_str());
        keys((std::string(dest) + "\r").c_str());
    }

    // LIBRARY MENU, Save Patches, and the range typed as two two-digit entries; then
    // `answer` to the question a range narrower than the destination's bank asks.
    void save(const char *first, const char *last, const char *answer = "") {
        menu(0);
        keys((std::string(first) + "\r" + last + "\r").c_str());
        if (*answer) keys(answer);
    }
};

TEST_F(Librarian, SmallSourceListsSixVoicesAndIgnoresEverythingBelow) {
    write_file("src.bnk", bank(0, 5));
    start("src.bnk", "new.bnk");
    EXPECT_EQ(harness_text(0, 15, 9), "\xC4src.bnk\xC4") << "centred title";
    for (int k = 0; k < 23; k++) {
        std::string want = k <= 5 ? entry(k, ("SRC0" + std::to_string(k)).c_str()) : "";
        EXPECT_EQ(pane_line(SOURCE, k), want) << "source line " << k;
        EXPECT_EQ(pane_line(DEST, k), std::to_string(k) + " =")
            << "a new destination lists its slots, line " << k;
    }
    // Neither scroll zone moves a six-voice list; lines below the list take no click.
    for (int row : {0, 24}) {
        move(5, row);
        rest();
        EXPECT_EQ(pane_line(SOURCE, 0), "0 = SRC00") << "rested on row " << row;
        EXPECT_EQ(pane_line(SOURCE, 5), "5 = SRC05") << "rested on row " << row;
    }
    for (int line : {6, 12, 22}) {
        click(5, line + 1);
        rest();
        for (int k = 0; k < 23; k++) EXPECT_EQ(harness_attr(k + 1, 1), 0x1F) << line << " " << k;
    }
    // Nothing was selected: a destination click blanks slot 0 instead of copying.
    click(45, 1);
    EXPECT_EQ(pane_line(DEST, 0), "0 = (blank)");
    menu(1);
    EXPECT_FALSE(harness_wait_idle());
    EXPECT_EQ(read_file("new.bnk"), "") << "left without Save: created empty";
}

TEST_F(Librarian, NamesWithLineControlsStayOnTheirLine) {
    write_file("src.bnk", bank(0, 22, {"", "", "A\fB", "C\nD", "E\rF\tG"}));
    start("src.bnk", "new.bnk");
    EXPECT_EQ(pane_line(SOURCE, 0), "0 = SRC00") << "a form feed does not clear the pane";
    EXPECT_EQ(pane_line(SOURCE, 2), "2 = A B");
    EXPECT_EQ(pane_line(SOURCE, 3), "3 = C D");
    EXPECT_EQ(pane_line(SOURCE, 4), "4 = E F G");
    EXPECT_EQ(pane_line(SOURCE, 22), "22 = SRC22") << "nothing scrolled";
    click(5, 4);  // voice 3, copied byte for byte
    click(45, 1);
    EXPECT_EQ(pane_line(DEST, 0), "0 = C D");
    save("0", "0");
    EXPECT_FALSE(harness_wait_idle());
    EXPECT_EQ(read_file("new.bnk").substr(6, 4), std::string("C\nD\0", 4));
}

// Resting on a border scrolls by the clock, whatever the rate of the passes: one line at
// once, then 8 lines a second rising to 40 after a second (24 lines in the first second,
// 40 in the next), stopping exactly at the end however late a pass comes.
TEST_F(Librarian, FullSourceScrollsByTheClockUntilTheEndShows) {
    write_file("src.bnk", bank(0, 99));
    start("src.bnk", "new.bnk");
    EXPECT_EQ(pane_line(SOURCE, 0), "0 = SRC00");
    EXPECT_EQ(pane_line(SOURCE, 22), "22 = SRC22");
    struct {
        int ms, pass_ms;  // resting time, in passes this long
        int top;          // the voice then on the first line
    } cases[] = {
        {0, 1, 1},        {100, 1, 1},    {500, 1, 9},      {500, 50, 9},
        {1000, 1, 25},    {1000, 20, 25}, {1000, 250, 25},  {2000, 8, 65},
        {2000, 2000, 65}, {2300, 10, 77}, {9000, 9000, 77},
    };
    for (auto &c : cases) {
        move(5, 24);
        rest_for(c.ms, c.pass_ms);
        std::string at = std::to_string(c.ms) + " ms in passes of " + std::to_string(c.pass_ms);
        EXPECT_EQ(pane_line(SOURCE, 0), src_entry(c.top)) << at;
        EXPECT_EQ(pane_line(SOURCE, 22), src_entry(c.top + 22)) << at;
        move(5, 0);  // the top border scrolls back to the first voice, and no further
        rest();
        EXPECT_EQ(pane_line(SOURCE, 0), "0 = SRC00") << at;
        EXPECT_EQ(pane_line(SOURCE, 1), "1 = SRC01") << at;
        move(20, 12);
    }
    menu(1);
}

// The rate starts over when the pointer leaves the border and comes back, or another event
// comes between; moving along the border keeps it.
TEST_F(Librarian, TheScrollRateStartsOverOnlyWhenThePointerLeavesTheBorder) {
    write_file("src.bnk", bank(0, 99));
    start("src.bnk", "new.bnk");
    move(5, 24);
    rest_for(1000);
    EXPECT_EQ(pane_line(SOURCE, 0), "25 = SRC25");
    struct {
        const char *what;
        int col, row;  // where the pointer goes before coming back to (5, 24)
        int top;       // after half a second more
    } cases[] = {
        {"along the border", 20, 24, 1 + 24 + 20},  // 1.5 s of resting
        {"off and back", 20, 12, 45 + 1 + 8},       // half a second of a new rest
    };
    for (auto &c : cases) {
        harness_mouse_cell(c.col, c.row, 0, 0);
        harness_mouse_cell(5, 24, 0, 0);
        rest_for(500);
        EXPECT_EQ(pane_line(SOURCE, 0), src_entry(c.top)) << c.what;
    }
    // A click on the border takes the movement's place: the rest after it starts over.
    move(5, 0);
    rest();
    move(5, 24);
    rest_for(1000);
    click(5, 24);
    harness_mouse_cell(6, 24, 0, 0);
    rest_for(500);
    EXPECT_EQ(pane_line(SOURCE, 0), src_entry(25 + 1 + 8)) << "after the click";
    menu(1);
}

// The waits the loop asks for: long while nothing is to come (a movement pending away from
// the borders, or a border whose list shows its end), while it scrolls never longer than
// the slowest line's eighth of a second.
TEST_F(Librarian, ARestingLibrarianSleepsAndAScrollingOneWakesForItsNextLine) {
    write_file("src.bnk", bank(0, 99));
    start("src.bnk", "new.bnk");
    auto waits_of = [](const std::function<void()> &what) {
        size_t from = harness_poll_waits().size();
        what();
        std::vector<uint64_t> w = harness_poll_waits();
        return std::vector<uint64_t>(w.begin() + (long)from, w.end());
    };
    struct {
        const char *what;
        int col, row;
        int settle_ms, ms;            // resting there first, then with the waits looked at
        uint64_t min_wait, max_wait;  // of the waits after the first three
    } cases[] = {
        {"a movement pending in the source pane", 20, 12, 0, 1000, 500000, 1000000},
        {"scrolling at the bottom border", 5, 24, 0, 2000, 1, 125000},  // to voice 65
        {"the list's end shown", 5, 24, 1000, 1000, 500000, 1000000},
        {"scrolling back at the top border", 5, 0, 0, 2000, 1, 125000},  // to voice 12
    };
    for (auto &c : cases) {
        harness_mouse_cell(c.col, c.row, 0, 0);
        rest_for(c.settle_ms, 50);
        std::vector<uint64_t> w = waits_of([&] { rest_for(c.ms, 50); });
        ASSERT_GT(w.size(), 3u) << c.what;
        for (size_t i = 3; i < w.size(); i++) {
            EXPECT_GE(w[i], c.min_wait) << c.what << ", poll " << i;
            EXPECT_LE(w[i], c.max_wait) << c.what << ", poll " << i;
        }
    }
    EXPECT_EQ(pane_line(SOURCE, 0), src_entry(12)) << "the scroll went on by the clock";
    menu(1);
}

// The selected entry keeps its highlight when it scrolls out of view and back in, at
// either border; an entry no longer selected comes back in the normal colours.
TEST_F(Librarian, TheSelectionIsHighlightedWheneverItsEntryIsDrawn) {
    write_file("src.bnk", bank(0, 99));
    start("src.bnk", "new.bnk");
    auto expect_colours = [](int selected_line, const char *when) {
        for (int k = 0; k < 23; k++)
            EXPECT_EQ(harness_attr(k + 1, 1), k == selected_line ? 0x71 : 0x1F)
                << when << ", line " << k;
        if (selected_line >= 0) {
            EXPECT_EQ(harness_attr(selected_line + 1, 20), 0x1F) << when << ": only the text";
        }
    };
    click(5, 6);  // voice 5
    move(5, 24);
    rest_for(500);  // voices 9 to 31: voice 5 out of view
    expect_colours(-1, "scrolled out");
    move(5, 0);
    rest();  // back at the top border: voice 5 comes in on line 5
    expect_colours(5, "back in from the top");

    click(5, 6);   // deselects voice 5 ...
    click(5, 21);  // ... and selects voice 20
    expect_colours(20, "voice 20 selected");
    move(5, 24);
    rest_for(500);  // voices 9 to 31: voice 20 on line 11
    expect_colours(11, "scrolled");
    move(5, 0);
    rest();
    expect_colours(20, "back at the top");
    move(5, 24);
    rest_for(1000);  // voices 25 to 47: voice 20 scrolled out at the top
    expect_colours(-1, "scrolled out at the top");
    move(5, 0);
    rest_for(500);  // back to voices 16 to 38: voice 20 comes in from the top border
    expect_colours(4, "back in from the bottom");

    click(45, 1);  // copied to slot 0: nothing is selected
    move(5, 0);
    rest();
    expect_colours(-1, "after the copy");
    menu(1);
}

// With no mouse driver the pointer that the arrow keys move is drawn, as the mouse
// pointer is, from the start until the librarian is left; the keys scroll as the mouse
// does.
TEST_F(Librarian, WithoutAMouseTheArrowKeysPointerIsDrawn) {
    harness_end();
    fresh({.mouse = 0});
    write_file("src.bnk", bank(0, 5));
    start("src.bnk", "new.bnk");
    auto pointer = []() {
        int row = -1, col = -1;
        if (!mouse_pointer_cell(&row, &col)) return std::string("none");
        return std::to_string(row) + "," + std::to_string(col);
    };
    EXPECT_EQ(pointer(), "12,40") << "between the panes at the start";
    struct {
        int scan, times;
        const char *cell;
    } steps[] = {
        {SCAN_RIGHT, 5, "12,45"}, {SCAN_UP, 3, "9,45"},     {SCAN_LEFT, 50, "9,0"},
        {SCAN_RIGHT, 44, "9,44"}, {SCAN_DOWN, 20, "24,44"},
    };
    for (auto &st : steps) {
        for (int i = 0; i < st.times; i++) harness_ext(st.scan);
        harness_wait_idle();
        EXPECT_EQ(pointer(), st.cell) << "scan " << st.scan << " x" << st.times;
    }
    rest_for(500);  // resting on the destination's bottom border: 1 + 8 lines
    EXPECT_EQ(pane_line(DEST, 22), "31 =");
    EXPECT_EQ(pane_line(DEST, 14), "23 =") << "the first line scrolled in";
    keys("\x1b");
    EXPECT_EQ(harness_text(1, 5, 12), "LIBRARY MENU");
    EXPECT_EQ(pointer(), "24,44") << "the pointer stays while the menu is up";
    keys(" \r");
    EXPECT_FALSE(harness_wait_idle());
    EXPECT_EQ(pointer(), "none") << "gone with the librarian";
}

// The wheel scrolls the pane under the pointer three lines a click, PgUp and PgDn a page;
// both stop where the list ends, as resting on a border does, and the columns between
// the panes scroll neither.
TEST_F(Librarian, TheWheelAndPageKeysScrollThePaneUnderThePointer) {
    write_file("src.bnk", bank(0, 99));
    start("src.bnk", "new.bnk");
    struct Step {
        int col;           // where the pointer is
        int wheel;         // clicks (down positive), or 0 for the key below
        int key;           // PgUp or PgDn when wheel is 0
        int source, dest;  // the voices then on each pane's first line
    } steps[] = {
        {5, 2, 0, 6, 0},           // down: later voices, three lines a click
        {5, -1, 0, 3, 0},          // up: earlier
        {5, -5, 0, 0, 0},          // stops at the first voice
        {5, 0, SCAN_PGDN, 23, 0},  // a page
        {5, 0, SCAN_PGDN, 46, 0},
        {5, 0, SCAN_PGDN, 69, 0},
        {5, 0, SCAN_PGDN, 77, 0},  // stops where voice 99 is on the last line
        {5, 40, 0, 77, 0},
        {39, 3, 0, 77, 0},  // between the panes: nothing
        {40, 0, SCAN_PGUP, 77, 0},
        {60, 0, SCAN_PGDN, 77, 23},  // the destination, over all 100 slots
        {60, 30, 0, 77, 77},
        {60, 0, SCAN_PGUP, 77, 54},
        {5, 0, SCAN_PGUP, 54, 54},
    };
    for (const Step &s : steps) {
        move(s.col, 12);
        if (s.wheel)
            harness_wheel(s.col * 8, 12 * 8, s.wheel);
        else
            harness_ext(s.key);
        harness_pass(3);
        harness_wait_idle();
        std::string at = "col " + std::to_string(s.col) + " wheel " + std::to_string(s.wheel) +
                         " key " + std::to_string(s.key);
        EXPECT_EQ(pane_line(SOURCE, 0), src_entry(s.source)) << at;
        EXPECT_EQ(pane_line(SOURCE, 22), src_entry(s.source + 22)) << at;
        EXPECT_EQ(pane_line(DEST, 0), std::to_string(s.dest) + " =") << at;
        EXPECT_EQ(pane_line(DEST, 22), std::to_string(s.dest + 22) + " =") << at;
    }
    // A selection scrolled away and back is still highlighted.
    click(5, 1);  // voice 54
    harness_ext(SCAN_PGDN);
    harness_ext(SCAN_PGUP);
    harness_wait_idle();
    EXPECT_EQ(harness_attr(1, 1), PAL_PROMPT);
    menu(1);
}

TEST_F(Librarian, NewDestinationScrollsEmptySlotsUpToNinetyNine) {
    write_file("src.bnk", bank(0, 5));
    start("src.bnk", "new.bnk");
    move(60, 24);
    rest();
    for (int k = 0; k < 23; k++)
        EXPECT_EQ(pane_line(DEST, k), std::to_string(77 + k) + " =") << "line " << k;
    EXPECT_EQ(pane_line(SOURCE, 0), "0 = SRC00") << "the source pane stays";
    menu(1);
}

TEST_F(Librarian, DestinationTenToTwentyScrollsBackToSlotZero) {
    write_file("src.bnk", bank(0, 5));
    write_file("dst.bnk", bank(10, 20, {}, "DST"));
    start("src.bnk", "dst.bnk");
    for (int k = 0; k < 23; k++) {
        std::string want = k <= 10 ? entry(10 + k, ("DST" + std::to_string(10 + k)).c_str()) : "";
        EXPECT_EQ(pane_line(DEST, k), want) << "line " << k;
    }
    move(60, 0);
    rest();
    for (int k = 0; k < 23; k++) {
        std::string want = k < 10    ? std::to_string(k) + " ="
                           : k <= 20 ? entry(k, ("DST" + std::to_string(k)).c_str())
                                     : "";
        EXPECT_EQ(pane_line(DEST, k), want) << "line " << k;
    }
    menu(1);
}

TEST_F(Librarian, SelectionMovesAndStaysOnItsOwnEntry) {
    write_file("src.bnk", bank(0, 20));
    start("src.bnk", "new.bnk");
    click(5, 6);  // voice 5
    rest();
    EXPECT_EQ(harness_attr(6, 1), 0x71) << "voice 5 selected";
    EXPECT_EQ(harness_attr(6, 10), 0x1F) << "only the entry's text is highlighted";
    click(5, 9);  // voice 8: the pending click first deselects, then selects
    rest();
    EXPECT_EQ(harness_attr(6, 1), 0x1F) << "voice 5 back to normal";
    EXPECT_EQ(harness_attr(9, 1), 0x71) << "voice 8 selected";
    EXPECT_EQ(pane_line(SOURCE, 5), "5 = SRC05");
    click(5, 9);
    rest();
    EXPECT_EQ(harness_attr(9, 1), 0x71) << "a click on the selected entry keeps it";
    menu(1);
    EXPECT_FALSE(harness_wait_idle());
    EXPECT_EQ(text_attr(-1), 0x30) << "Quit leaves the menu's colours for the main menu";
}

// Every press acts where it happened, however its reports came: a press at a place the
// pointer was not seen to move to, a move and the press together, a press with a move
// right after it before the librarian looked.
TEST_F(Librarian, EveryPressActsWhereItHappened) {
    struct Case {
        const char *how;
        std::vector<HarnessReport> reports;
    } cases[] = {
        {"a press with no move before it", {{5, 6, 1}}},
        {"a move and the press together", {{5, 6, 0}, {5, 6, 1}}},
        {"a press, then a move before the librarian looks", {{5, 6, 1}, {20, 12, 1}}},
        {"a move, the press and a move, together", {{5, 6, 0}, {5, 6, 1}, {6, 7, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        harness_end();
        fresh();
        write_file("src.bnk", bank(0, 20));
        start("src.bnk", "new.bnk");
        harness_mouse_burst(c.reports);
        harness_mouse_cell(20, 12, 0);
        rest();
        EXPECT_EQ(harness_attr(6, 1), 0x71) << "voice 5 selected";
        for (int k = 0; k < 23; k++) {
            if (k == 5) continue;
            EXPECT_EQ(harness_attr(k + 1, 1), 0x1F) << "line " << k;
        }
        menu(1);
        EXPECT_FALSE(harness_wait_idle());
    }
}

// After a copy, the pointer hovering a filled slot: a click on a source voice that comes
// with its move selects the voice and leaves the slot as it is; a second click on the
// slot just filled, without a move between, rests as the first one did.
TEST_F(Librarian, AClickAfterHoveringASlotActsOnlyWhereItHappened) {
    write_file("src.bnk", bank(0, 20));
    start("src.bnk", "new.bnk");
    click(5, 8);   // voice 7
    click(45, 1);  // into slot 0
    harness_mouse_cell(45, 1, 1);
    harness_mouse_cell(45, 1, 0);
    rest();
    EXPECT_EQ(pane_line(DEST, 0), "0 = SRC07") << "a click with no move since the copy rests";
    move(46, 1);
    harness_mouse_burst({{5, 4, 0}, {5, 4, 1}});
    harness_mouse_cell(5, 4, 0);
    rest();
    EXPECT_EQ(pane_line(DEST, 0), "0 = SRC07") << "the slot hovered keeps its voice";
    EXPECT_EQ(harness_attr(4, 1), 0x71) << "voice 3 selected";
    menu(1);
    EXPECT_FALSE(harness_wait_idle());
}

TEST_F(Librarian, MenuContinueAndEscKeepTheSelection) {
    struct Case {
        const char *how;
        const char *keys;
    } cases[] = {{"Continue Edit", "  \r"}, {"Esc in the menu", "\x1b"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        harness_end();
        fresh();
        write_file("src.bnk", bank(0, 20));
        start("src.bnk", "new.bnk");
        click(5, 4);  // voice 3
        keys("\x1b");
        EXPECT_EQ(harness_text(1, 5, 12), "LIBRARY MENU");
        EXPECT_EQ(harness_text(2, 3, 16), "  Save Patches  ");
        EXPECT_EQ(harness_attr(2, 3), 0x3E);
        EXPECT_EQ(harness_text(4, 3, 16), "  Continue Edit ");
        keys(c.keys);
        EXPECT_EQ(pane_line(SOURCE, 0), "0 = SRC00") << "menu closed";
        EXPECT_EQ(harness_attr(4, 1), 0x71) << "voice 3 still selected";
        click(45, 3);  // slot 2: copies voice 3
        EXPECT_EQ(pane_line(DEST, 2), "2 = SRC03");
        EXPECT_EQ(harness_attr(4, 1), 0x1F) << "the copy ends the selection";
        menu(1);
        EXPECT_FALSE(harness_wait_idle());
    }
}

TEST_F(Librarian, CopySevenToSlotZeroAndSaveZeroToZeroWritesSeventyBytes) {
    write_file("src.bnk", bank(0, 20));
    start("src.bnk", "new.bnk");
    click(5, 8);   // voice 7
    click(45, 1);  // destination line 0 before any scrolling: slot 0
    rest();
    EXPECT_EQ(pane_line(DEST, 0), "0 = SRC07");
    save("0", "0");
    EXPECT_FALSE(harness_wait_idle()) << "Save leaves the librarian";
    EXPECT_EQ(text_attr(-1), 0x1F) << "the range prompt sets the colours back";
    std::string got = read_file("new.bnk");
    EXPECT_EQ(got.size(), 70u);
    EXPECT_EQ(got, std::string(" 0\n 0\n") + record(7));
    EXPECT_EQ(dir_entries(), (std::vector<std::string>{"new.bnk", "src.bnk"}))
        << "no temporary file is left";
}

TEST_F(Librarian, SaveWritesNeverFilledBlankedKeptAndCopiedSlots) {
    const std::string name32(32, 'N');
    const std::string kept32 = std::string(31, 'K') + "Z";
    write_file("src.bnk", bank(0, 5, {"", "", "", name32}));
    std::string old = header(10, 11) + record(10, kept32) + record(11, "Longer kept name here");
    write_file("dst.bnk", old);
    start("src.bnk", "dst.bnk");
    EXPECT_EQ(pane_line(SOURCE, 3), "3 = " + name32.substr(0, 31)) << "31 of 32 in the source";
    EXPECT_EQ(pane_line(DEST, 0), "10 = " + kept32.substr(0, 31));
    move(60, 0);
    rest();        // slots 0-9 come into view above 10 and 11
    click(5, 4);   // voice 3, 32 characters
    click(45, 2);  // into slot 1
    EXPECT_EQ(pane_line(DEST, 1), "1 = " + name32) << "all 32 in the destination";
    click(45, 3);  // nothing selected: blanks slot 2
    EXPECT_EQ(pane_line(DEST, 2), "2 = (blank)");
    click(5, 2);  // voice 1 over the kept slot 11: the longer old name is gone
    click(45, 12);
    EXPECT_EQ(pane_line(DEST, 11), "11 = SRC01");
    save("0", "12");
    EXPECT_FALSE(harness_wait_idle());

    std::string want = header(0, 12);
    want += std::string(64, '\0');                                    // 0: never filled
    want += bank(0, 5, {"", "", "", name32}).substr(6 + 3 * 64, 64);  // 1: copied whole
    want += std::string(31, ' ') + '\0' + std::string(32, '\0');      // 2: blanked
    for (int n = 3; n <= 9; n++) want += std::string(64, '\0');
    want += old.substr(6, 31) + '\0' + old.substr(6 + 32, 32);  // 10: kept, NUL at 32
    want += record(1);                                          // 11: copied over kept
    want += std::string(64, '\0');                              // 12: past the old end
    std::string got = read_file("dst.bnk");
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++)
        if (got[i] != want[i]) {
            ADD_FAILURE() << "first difference at byte " << i << " (slot " << (i - 6) / 64 << ")";
            break;
        }
}

TEST_F(Librarian, SaveRangeFirstAboveLastReopensWithTheEnteredValues) {
    write_file("src.bnk", bank(0, 5));
    start("src.bnk", "new.bnk");
    save("50", "40");
    EXPECT_EQ(harness_text(3, 4, 58), "Enter the numbers of the first and last voices to be saved");
    EXPECT_EQ(harness_text(4, 4, 17), "Range is 00 to 99");
    EXPECT_EQ(harness_text(5, 7, 2), "50") << "the window is back with the first entered";
    keys("\r");
    EXPECT_EQ(harness_text(5, 22, 2), "40") << "and the last";
    keys("3\r");  // 50 to 3: rejected again
    EXPECT_EQ(harness_text(5, 7, 2), "50");
    keys("2\r");
    EXPECT_EQ(harness_text(5, 22, 2), "3 ");
    keys("\r");
    EXPECT_FALSE(harness_wait_idle());
    EXPECT_EQ(read_file("new.bnk"), header(2, 3) + std::string(128, '\0'));
}

TEST_F(Librarian, EscAtEitherPromptLeavesAndClosesWhatWasOpened) {
    write_file("src.bnk", bank(0, 5));
    int fds = open_fds();
    harness_run([] { run_librarian(); });
    harness_wait_idle();
    keys("src.bnk\x1b");
    EXPECT_FALSE(harness_wait_idle());
    EXPECT_EQ(open_fds(), fds);
    EXPECT_EQ(harness_text(0, 0, 10), "          ") << "the source pane is closed";
    EXPECT_EQ(text_attr(-1), 0x1F);

    harness_end();
    fresh();
    write_file("src.bnk", bank(0, 5));
    fds = open_fds();
    harness_run([] { run_librarian(); });
    harness_wait_idle();
    keys("\r");  // the name stayed from the Esc above
    keys("new.bnk\x1b");
    EXPECT_FALSE(harness_wait_idle());
    EXPECT_EQ(open_fds(), fds) << "the source stream is closed";
    EXPECT_EQ(harness_text(0, 0, 80), std::string(80, ' ')) << "both panes are closed";
    EXPECT_EQ(dir_entries(), (std::vector<std::string>{"src.bnk"}));
}

TEST_F(Librarian, FileNamesAreCarriedOverToTheNextSourcePrompt) {
    write_file("src.bnk", bank(0, 5));
    start("src.bnk", "new.bnk");
    menu(1);
    EXPECT_FALSE(harness_wait_idle());
    EXPECT_STREQ(source_file_name, "src.bnk");
    harness_end();
    fresh();
    harness_run([] { run_librarian(); });
    harness_wait_idle();
    EXPECT_EQ(harness_text(12, 13, 8), "src.bnk ") << "source prompt pre-filled";
    keys("\r");
    EXPECT_EQ(harness_text(12, 13, 8), "        ") << "destination prompt starts empty";
    keys("\x1b");
    EXPECT_FALSE(harness_wait_idle());
}

TEST_F(Librarian, FailedOpensAreReported) {
    harness_run([] { run_librarian(); });
    harness_wait_idle();
    keys("missing.bnk\r");
    EXPECT_NE(harness_text(11, 0, 80).find("That file does not exist."), std::string::npos);
    EXPECT_EQ(harness_attr(11, 30), 0x4E);
    keys(" ");
    EXPECT_FALSE(harness_wait_idle());
    EXPECT_EQ(text_attr(-1), 0x1F);

    harness_end();
    fresh();
    write_file("src.bnk", bank(0, 5));
    harness_run([] { run_librarian(); });
    harness_wait_idle();
    keys("src.bnk\r");
    keys("no/such/dir.bnk\r");
    EXPECT_NE(harness_text(11, 0, 80).find("That file cannot be opened."), std::string::npos);
    keys(" ");
    EXPECT_NE(harness_text(11, 0, 80).find("destination"), std::string::npos)
        << "the prompt is back";
    EXPECT_EQ(harness_text(12, 13, 8), "        ") << "with an empty name";
    keys("new.bnk\r");
    EXPECT_EQ(pane_line(SOURCE, 0), "0 = SRC00");
    menu(1);
    EXPECT_FALSE(harness_wait_idle());
}

TEST_F(Librarian, EnterBeforeAnyMovementDoesNothing) {
    write_file("src.bnk", bank(0, 30));
    start("src.bnk", "new.bnk");
    keys("\r");
    rest();
    for (int k = 0; k < 23; k++) {
        EXPECT_EQ(harness_attr(k + 1, 1), 0x1F) << "no selection, line " << k;
        EXPECT_EQ(pane_line(DEST, k), std::to_string(k) + " =") << "no blank, line " << k;
    }
    // The arrow keys move the remembered pointer: Right then Enter blanks slot 11.
    harness_ext(SCAN_RIGHT);
    keys("\r");
    rest();
    EXPECT_EQ(pane_line(DEST, 11), "11 = (blank)");
    menu(1);
}

// A destination whose header starts at 90: the pane's lower lines stand for slots above
// 99, and a click on one touches nothing.
TEST_F(Librarian, LinesBeyondSlotNinetyNineTakeNoClick) {
    write_file("src.bnk", bank(95, 99));
    write_file("dst.bnk", bank(90, 99, {}, "DST"));
    start("src.bnk", "dst.bnk");
    EXPECT_EQ(pane_line(SOURCE, 4), "99 = SRC99");
    EXPECT_EQ(pane_line(SOURCE, 5), "");
    EXPECT_EQ(pane_line(DEST, 9), "99 = DST99");
    click(5, 7);    // a source line below the list: nothing
    click(45, 15);  // a destination line standing for slot 104: nothing
    EXPECT_EQ(pane_line(DEST, 14), "");
    click(5, 2);    // voice 96
    click(45, 12);  // line 11 stands for slot 101: nothing, the selection stays
    EXPECT_EQ(harness_attr(2, 1), 0x71);
    click(45, 1);  // slot 90
    EXPECT_EQ(pane_line(DEST, 0), "90 = SRC96");
    save("90", "99");
    EXPECT_FALSE(harness_wait_idle());
    std::string got = read_file("dst.bnk");
    ASSERT_EQ(got.size(), 6u + 10 * 64);
    EXPECT_EQ(got.substr(0, 6 + 64), header(90, 99) + record(96));
}

// Bytes that are no bank, on either side: the source ends the librarian, the destination
// prompt comes back; neither file is touched.
TEST_F(Librarian, FilesThatHoldNoBankAreRefused) {
    struct Case {
        const char *what;
        std::string bytes;
    };
    const Case cases[] = {
        {"a three-digit number", "95\n120" + record(95)},
        {"first above last", header(20, 10) + record(20)},
        {"carriage returns", " 0\r\n 1\r\n" + record(0) + record(1)},
        {"no leading space", "5\n 6\n" + record(5) + record(6)},
        {"a header only", header(0, 0)},
        {"a program", std::string("\x7F"
                                  "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0",
                                  16) +
                          record(0)},
    };
    for (const Case &c : cases) {
        for (int side : {SOURCE, DEST}) {
            SCOPED_TRACE(testing::Message()
                         << c.what << (side == SOURCE ? ", source" : ", destination"));
            harness_end();
            fresh();
            write_file("good.bnk", bank(0, 5));
            write_file("junk", c.bytes);
            harness_run([] { run_librarian(); });
            harness_wait_idle();
            keys(side == SOURCE ? "junk\r" : "good.bnk\rjunk\r");
            EXPECT_NE(harness_text(11, 0, 80).find("That file is not a voice bank file."),
                      std::string::npos)
                << harness_text(11, 0, 80);
            keys(" ");
            if (side == DEST) {
                EXPECT_NE(harness_text(11, 0, 80).find("destination"), std::string::npos)
                    << "the prompt is back";
                keys("\x1b");
            }
            EXPECT_FALSE(harness_wait_idle());
            EXPECT_EQ(read_file("junk"), c.bytes);
        }
    }
}

// An empty destination file, such as the one the prompt creates, is a new bank: the
// librarian takes it again after a visit left without Save, and Save fills it.
TEST_F(Librarian, AnEmptyDestinationIsANewBank) {
    write_file("src.bnk", bank(0, 5));
    for (int visit = 0; visit < 2; visit++) {
        SCOPED_TRACE(visit == 0 ? "first visit" : "second visit");
        start("src.bnk", "new.bnk");
        EXPECT_EQ(pane_line(SOURCE, 0), "0 = SRC00") << "the librarian is browsing";
        EXPECT_EQ(pane_line(DEST, 0), "0 =");
        if (visit == 0) {
            menu(1);
            EXPECT_FALSE(harness_wait_idle());
            EXPECT_EQ(read_file("new.bnk"), "");
        }
    }
    click(5, 3);   // voice 2
    click(45, 1);  // slot 0
    save("0", "0");
    EXPECT_FALSE(harness_wait_idle());
    EXPECT_EQ(read_file("new.bnk"), header(0, 0) + record(2));
}

// A file cut short shows what it holds: the voices whose records are whole as usual, the
// rest as "(missing)". A missing source voice takes no click; a missing destination slot
// holds no voice: a Save whose range holds one is refused, naming them, and writes nothing
// until they are copied over, blanked or left out.
TEST_F(Librarian, VoicesMissingFromACutFileAreListedAsMissing) {
    write_file("src.bnk", bank(0, 5).substr(0, 6 + 3 * 64 + 10));
    write_file("dst.bnk", bank(10, 14, {}, "DST").substr(0, 6 + 2 * 64 + 5));
    start("src.bnk", "dst.bnk");
    const char *source_lines[] = {"0 = SRC00",     "1 = SRC01",     "2 = SRC02",
                                  "3 = (missing)", "4 = (missing)", "5 = (missing)"};
    for (int k = 0; k < 6; k++) EXPECT_EQ(pane_line(SOURCE, k), source_lines[k]) << k;
    const char *dest_lines[] = {"10 = DST10", "11 = DST11", "12 = (missing)", "13 = (missing)",
                                "14 = (missing)"};
    for (int k = 0; k < 5; k++) EXPECT_EQ(pane_line(DEST, k), dest_lines[k]) << k;

    click(5, 5);  // voice 3 is missing: no selection
    EXPECT_EQ(harness_attr(5, 1), 0x1F);
    click(45, 2);  // so this blanks slot 11 rather than copying anything
    EXPECT_EQ(pane_line(DEST, 1), "11 = (blank)");
    click(5, 2);  // voice 1
    EXPECT_EQ(harness_attr(2, 1), 0x71);
    click(5, 6);  // a click on missing voice 4 leaves the selection as it is
    EXPECT_EQ(harness_attr(2, 1), 0x71);
    click(45, 4);  // slot 13 takes voice 1
    EXPECT_EQ(pane_line(DEST, 3), "13 = SRC01");
    const std::string cut = read_file("dst.bnk");
    struct Case {
        const char *first, *last, *told;
    };
    const Case refused[] = {
        {"10", "14", "Slots 12 and 14 are missing; copy or blank them first."},
        {"0", "12", "Slot 12 is missing; copy or blank it first."},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(std::string(c.first) + " to " + c.last);
        save(c.first, c.last);
        EXPECT_NE(harness_text(11, 0, 80).find(c.told), std::string::npos) << harness_text(11);
        EXPECT_EQ(harness_attr(11, 30), 0x4E);
        keys(" ");
        EXPECT_TRUE(harness_wait_idle()) << "still in the librarian";
        EXPECT_EQ(read_file("dst.bnk"), cut);
    }
    click(45, 3);  // slot 12 blanked
    save("10", "13", "y");
    EXPECT_FALSE(harness_wait_idle());
    const std::string blank = std::string(31, ' ') + std::string(33, '\0');
    EXPECT_EQ(read_file("dst.bnk"),
              header(10, 13) + record(10, "DST10") + blank + blank + record(1));
}

// A destination named through a symbolic link: the link stays a link and its target takes
// the new bank. A name that is neither a regular file nor a link to one is refused.
TEST_F(Librarian, ASaveThroughALinkKeepsTheLink) {
    ASSERT_EQ(mkdir("real", 0755), 0);
    write_file("src.bnk", bank(0, 5));
    write_file("real/dst.bnk", bank(0, 9, {}, "OLD"));
    ASSERT_EQ(symlink("real/dst.bnk", "link.bnk"), 0);
    start("src.bnk", "link.bnk");
    EXPECT_EQ(pane_line(DEST, 0), "0 = OLD00");
    click(5, 3);          // voice 2
    click(45, 1);         // slot 0
    save("0", "1", "y");  // of the bank's 0 to 9
    EXPECT_FALSE(harness_wait_idle());
    char target[64] = {};
    ASSERT_GT(readlink("link.bnk", target, sizeof target - 1), 0) << "still a link";
    EXPECT_STREQ(target, "real/dst.bnk");
    EXPECT_EQ(read_file("real/dst.bnk"), header(0, 1) + record(2) + record(1, "OLD01"));
    DIR *d = opendir("real");
    int entries = 0;
    while (d && readdir(d)) entries++;
    if (d) closedir(d);
    EXPECT_EQ(entries, 3) << "no temporary file is left beside the target";
}

// Save checkpoints: the byte counts at which the tests make a write fail or the process
// die. A 0-to-2 save writes 6 header bytes and three 64-byte records: 198 bytes.
long fail_at = -1;
int fail_write(long written) { return written == fail_at ? -1 : 0; }
int die_at(long written) {
    if (written == fail_at) raise(SIGKILL);
    return 0;
}

const long SAVE_POINTS[] = {0, 6 + 64, 198};

// A Save that fails tells so and goes back to browsing with the lists as they were: the
// old destination is whole, and the same Save, tried again, writes the session's copy.
TEST_F(Librarian, FailedSaveKeepsTheOldDestinationAndTheSession) {
    const std::string old = bank(0, 9, {}, "OLD");
    for (long point : SAVE_POINTS) {
        SCOPED_TRACE("failing at byte " + std::to_string(point));
        harness_end();
        fresh();
        write_file("src.bnk", bank(0, 5));
        write_file("dst.bnk", old);
        fail_at = point;
        bank_save_checkpoint = fail_write;
        start("src.bnk", "dst.bnk");
        click(5, 2);
        click(45, 2);
        save("0", "2", "y");
        EXPECT_NE(harness_text(11, 0, 80).find("That file cannot be written."), std::string::npos);
        EXPECT_EQ(harness_attr(11, 30), 0x4E);
        keys(" ");
        EXPECT_TRUE(harness_wait_idle()) << "still in the librarian";
        EXPECT_EQ(read_file("dst.bnk"), old);
        EXPECT_EQ(dir_entries(), (std::vector<std::string>{"dst.bnk", "src.bnk"}));
        EXPECT_EQ(pane_line(DEST, 1), "1 = SRC01") << "the copy is still there";
        bank_save_checkpoint = nullptr;
        save("0", "2", "y");
        EXPECT_FALSE(harness_wait_idle());
        EXPECT_EQ(read_file("dst.bnk"),
                  header(0, 2) + old.substr(6, 64) + record(1) + old.substr(6 + 128, 64));
        EXPECT_EQ(text_attr(-1), 0x1F);
    }
}

TEST_F(Librarian, KilledSaveKeepsTheOldDestinationWhole) {
    const std::string old = bank(0, 9, {}, "OLD");
    for (long point : SAVE_POINTS) {
        SCOPED_TRACE("killed at byte " + std::to_string(point));
        harness_end();
        fresh();
        write_file("src.bnk", bank(0, 5));
        write_file("dst.bnk", old);
        fflush(nullptr);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(60);  // a child that never reaches its checkpoint ends all the same
            fail_at = point;
            bank_save_checkpoint = die_at;
            start("src.bnk", "dst.bnk");
            click(5, 2);
            click(45, 2);
            save("0", "2", "y");
            _exit(0);  // the save came through: the parent sees no kill
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_EQ(read_file("dst.bnk"), old);
    }
    // Without a kill the same save goes through.
    harness_end();
    fresh();
    write_file("src.bnk", bank(0, 5));
    write_file("dst.bnk", old);
    start("src.bnk", "dst.bnk");
    click(5, 2);
    click(45, 2);
    save("0", "2", "y");
    EXPECT_FALSE(harness_wait_idle());
    EXPECT_EQ(read_file("dst.bnk"),
              header(0, 2) + old.substr(6, 64) + record(1) + old.substr(6 + 128, 64));
}

// .syx files on both sides: a source's voices are listed with blank names; a destination
// named ".syx" says once that it keeps no names, and Save writes one dump per slot, a
// slot never filled as 32 zero nibbles.
TEST_F(Librarian, SyxFilesOnEitherSide) {
    write_file("hand.syx", read_file(TONRIX_SOURCE_DIR "/tests/voice/fixtures/three_voices.syx"));
    start("hand.syx", "new.bnk");
    EXPECT_EQ(pane_line(SOURCE, 0), "5 =");
    EXPECT_EQ(pane_line(SOURCE, 2), "7 =");
    EXPECT_EQ(harness_text(24).find(".syx files keep no names."), std::string::npos)
        << "no names are lost";
    menu(1);
    EXPECT_FALSE(harness_wait_idle());

    harness_end();
    fresh();
    write_file("src.bnk", bank(0, 5));
    start("src.bnk", "out.syx");
    EXPECT_NE(harness_text(24, 40, 40).find(".syx files keep no names."), std::string::npos)
        << harness_text(24);
    click(5, 3);   // voice 2
    click(45, 1);  // slot 0
    save("0", "1");
    EXPECT_FALSE(harness_wait_idle());
    std::string want = "\xF0\x01\x05" + std::string(1, '\0');
    for (int i = 0; i < 32; i++) want += (char)((2 + i) & 0x0F);
    want += "\xF7\xF0\x01\x05\x01" + std::string(32, '\0') + "\xF7";
    EXPECT_EQ(read_file("out.syx"), want);
}

// A save over a .syx destination keeps the other devices' messages it held, after the
// dumps, in their order.
TEST_F(Librarian, ASyxDestinationKeepsOtherDevicesMessages) {
    const std::string hand = read_file(TONRIX_SOURCE_DIR "/tests/voice/fixtures/three_voices.syx");
    write_file("dest.syx", hand);
    write_file("src.bnk", bank(0, 5));
    start("src.bnk", "dest.syx");
    click(5, 3);   // voice 2
    click(45, 1);  // the destination's first line: slot 5
    save("5", "7");
    EXPECT_FALSE(harness_wait_idle());
    std::string want = "\xF0\x01\x05\x05";
    for (int i = 0; i < 32; i++) want += (char)((2 + i) & 0x0F);
    want += "\xF7" + hand.substr(80, 2 * 37) + hand.substr(37, 43);
    EXPECT_EQ(read_file("dest.syx"), want);
}

}  // namespace

namespace {

// The bytes sent to the MIDI interface so far.
std::string midi_sent() {
    static unsigned char buf[MPU_SENT_KEEP];
    int n = mpu_sent(buf, (int)sizeof buf);
    return std::string((const char *)buf, n > 0 ? (size_t)n : 0);
}

// Save Patches into an existing bank with a range narrower than the bank's asks before the
// voices outside it go: N keeps browsing with the file as it was, Y writes. A range that
// holds the bank's asks nothing. After a save, the notice says what went where.
TEST_F(Librarian, ANarrowerSaveIntoABankAsksFirstAndTheSaveIsTold) {
    const std::string old = bank(0, 9, {}, "OLD");
    write_file("src.bnk", bank(0, 5));
    write_file("dst.bnk", old);
    notice_take();
    start("src.bnk", "dst.bnk");
    click(5, 2);
    click(45, 2);  // voice 1 into slot 1
    save("0", "5");
    EXPECT_NE(harness_text(11).find("dst.bnk holds voices 0 to 9."), std::string::npos);
    EXPECT_NE(harness_text(12).find("Save only 0 to 5 and drop the rest? (Y/N)"),
              std::string::npos);
    keys("n");
    EXPECT_TRUE(harness_wait_idle()) << "still in the librarian";
    EXPECT_EQ(read_file("dst.bnk"), old);
    EXPECT_EQ(pane_line(DEST, 1), "1 = SRC01") << "the session as it was";
    EXPECT_EQ(notice_take(), nullptr);
    save("0", "5", "y");
    EXPECT_FALSE(harness_wait_idle());
    EXPECT_EQ(read_file("dst.bnk").size(), 6u + 6 * 64);
    const char *told = notice_take();
    ASSERT_NE(told, nullptr);
    EXPECT_STREQ(told, "Slots 0 to 5 were written to dst.bnk");

    harness_end();
    fresh();
    write_file("src.bnk", bank(0, 5));
    write_file("dst.bnk", old);
    start("src.bnk", "dst.bnk");
    save("0", "99");  // the whole bank and more: no question
    EXPECT_FALSE(harness_wait_idle());
    EXPECT_STREQ(notice_take(), "Slots 0 to 99 were written to dst.bnk");
}

// Ctrl-Z and Ctrl-Y take back and do again the copies and blanks in the destination, one
// at a time, ringing at either end; a blanked slot shows "(blank)", dimmed; a change after
// an undo drops what could have been done again; Save writes what is in effect.
TEST_F(Librarian, UndoAndRedoWalkTheCopiesAndBlanks) {
    write_file("src.bnk", bank(0, 5));
    write_file("dst.bnk", bank(0, 2, {}, "OLD"));
    start("src.bnk", "dst.bnk");
    click(5, 3);   // voice 2
    click(45, 1);  // into slot 0
    click(45, 2);  // nothing selected: slot 1 blanked
    EXPECT_EQ(pane_line(DEST, 1), "1 = (blank)");
    EXPECT_EQ(harness_attr(2, 45), PAL_LIBRARY_NAME) << "dimmed";
    struct Step {
        const char *key;
        const char *slot0, *slot1;
        int bells;
    } steps[] = {
        {"\x1a", "0 = SRC02", "1 = OLD01", 0},  // the blank taken back
        {"\x1a", "0 = OLD00", "1 = OLD01", 0},  // the copy
        {"\x1a", "0 = OLD00", "1 = OLD01", 1},  // nothing more
        {"\x19", "0 = SRC02", "1 = OLD01", 0},   {"\x19", "0 = SRC02", "1 = (blank)", 0},
        {"\x19", "0 = SRC02", "1 = (blank)", 1}, {"\x1a", "0 = SRC02", "1 = OLD01", 0},
    };
    for (const Step &s : steps) {
        int bells = harness_bells();
        keys(s.key);
        EXPECT_EQ(pane_line(DEST, 0), s.slot0) << (int)s.key[0];
        EXPECT_EQ(pane_line(DEST, 1), s.slot1) << (int)s.key[0];
        EXPECT_EQ(harness_bells() - bells, s.bells) << (int)s.key[0];
    }
    click(5, 4);   // voice 3
    click(45, 3);  // into slot 2: the blank can no longer be done again
    int bells = harness_bells();
    keys("\x19");
    EXPECT_EQ(harness_bells() - bells, 1);
    EXPECT_EQ(pane_line(DEST, 1), "1 = OLD01");
    save("0", "2");
    EXPECT_FALSE(harness_wait_idle());
    EXPECT_EQ(read_file("dst.bnk"), header(0, 2) + record(2) + record(1, "OLD01") + record(3));
}

// `a` sends the voice under the pointer (a source voice, or a destination slot that holds
// one) as its 36 values; Space sounds and releases the test note, and leaving releases
// it. F1 shows the librarian's keys; its hints stand in the panes' bottom borders.
TEST_F(Librarian, AuditionTestNoteHelpAndHints) {
    write_file("src.bnk", bank(0, 5));
    start("src.bnk", "new.bnk");
    EXPECT_NE(harness_text(24, 0, 40).find("A audition  Space note  F1 help"), std::string::npos)
        << harness_text(24);
    EXPECT_NE(harness_text(24, 40, 40).find("Ctrl-Z/Y undo  Esc menu"), std::string::npos)
        << harness_text(24);
    for (int row : {4, 0}) {  // voice 3; the border, on no voice
        SCOPED_TRACE(row);
        move(5, row);
        size_t mark = midi_sent().size();
        int bells = harness_bells();
        keys("a");
        std::string sent = midi_sent().substr(mark);
        if (row == 0) {
            EXPECT_EQ(sent, "");
            EXPECT_EQ(harness_bells() - bells, 1);
            continue;
        }
        std::string rec = record(3);
        int16_t values[PARAM_COUNT];
        unpack_values(rec.data() + 32, values);
        std::string want;
        for (int i = 0; i < PARAM_COUNT; i++) {
            want += '\xB0';
            want += (char)param_table[i].number;
            want += (char)((values[i] << param_table[i].shift) & 0x7F);
        }
        EXPECT_EQ(sent, want);
    }
    size_t mark = midi_sent().size();
    keys(" ");
    EXPECT_EQ(midi_sent().substr(mark), std::string("\x90\x3C\x64", 3));
    keys(" ");
    EXPECT_EQ(midi_sent().substr(mark + 3), std::string("\x80\x3C\x00", 3));
    keys(" ");
    harness_ext(59);  // F1
    harness_wait_idle();
    std::string shown;
    for (int r = 0; r < 25; r++) shown += harness_text(r);
    EXPECT_NE(shown.find("undo, redo a copy or a blank in the destination"), std::string::npos);
    keys("x");
    mark = midi_sent().size();
    menu(1);  // Quit Lib Edit: the note sounding is released
    EXPECT_FALSE(harness_wait_idle());
    EXPECT_NE(midi_sent().substr(mark).find(std::string("\x80\x3C", 2)), std::string::npos);
}

}  // namespace
