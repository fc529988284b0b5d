// The edit screen machinery on its own: hit zones, the arithmetic of a drag pass, and the
// front-panel picture against the places of the values.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "platform/pc/harness.h"
#include "platform/platform.h"
#include "ui/screen_file.h"
#include "ui/ui.h"
#include "voice/voice.h"

namespace {

// ---------------------------------------------------------------------------------------
// Hit zones
// ---------------------------------------------------------------------------------------

// The first screen cell of parameter i's value on the front-panel screen.
int value_screen_col(int i) { return panel_places[i].col + 1; }
int value_screen_row(int i) { return panel_places[i].row + 1; }

// Every value is given as many cells as its largest value has digits.
TEST(PanelPlaces, EveryValueIsAsWideAsItsLargest) {
    for (int i = 0; i < PARAM_COUNT; i++) {
        const ParamDef &p = param_table[i];
        SCOPED_TRACE(testing::Message() << "index " << i << " \"" << p.name << "\"");
        EXPECT_EQ(panel_places[i].width, p.max <= 9 ? 1 : p.max <= 99 ? 2 : 3);
    }
}

TEST(ParamAt, EachZoneIsThreeByThreeCellsFromTheValuesFirstCell) {
    for (int i = 0; i < PARAM_COUNT; i++) {
        SCOPED_TRACE(param_table[i].name);
        int c0 = value_screen_col(i), r0 = value_screen_row(i);
        for (int dr = -1; dr <= 3; dr++) {
            for (int dc = -1; dc <= 3; dc++) {
                int inside = dr >= 0 && dr < 3 && dc >= 0 && dc < 3;
                int hit = param_at((r0 + dr) * 8, (c0 + dc) * 8);
                if (inside) {
                    EXPECT_EQ(hit, i) << "cell offset row " << dr << " col " << dc;
                } else {
                    EXPECT_NE(hit, i) << "cell offset row " << dr << " col " << dc;
                }
            }
        }
        // Any pixel of the value's own cell hits.
        EXPECT_EQ(param_at(r0 * 8 + 7, c0 * 8 + 7), i);
    }
}

TEST(ParamAt, PositionsAwayFromEveryValueHitNothing) {
    struct Case {
        int y, x;
    } cases[] = {
        {0, 0}, {199, 639}, {8 * 8, 8 * 40}, {23 * 8, 8 * 10}, {4 * 8, 8 * 76},
    };
    for (const Case &c : cases) EXPECT_EQ(param_at(c.y, c.x), -1) << c.y << "," << c.x;
}

TEST(ListingParamAt, TheLastTwoCellsOfEachListedValueHit) {
    struct Case {
        int c, r, expected;
    } cases[] = {
        {30, 3, -1},  {31, 3, 0},   {32, 3, 0},   {33, 3, -1},  // first value of line 0
        {31, 20, 17}, {32, 20, 17},                             // last line, left column
        {69, 3, -1},  {70, 3, 18},  {71, 3, 18},  {72, 3, -1},  // right column
        {71, 20, 35}, {31, 2, -1},  {31, 21, -1}, {70, 2, -1}, {70, 21, -1},  // above and below
        {50, 10, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(listing_param_at(c.c, c.r), c.expected) << "cell " << c.c << "," << c.r;
}

// ---------------------------------------------------------------------------------------
// One drag pass
// ---------------------------------------------------------------------------------------

TEST(DragStep, MotionReadingsMoveTheValueAsTheTableSays) {
    struct Case {
        int value, dv, max, expected;
    } cases[] = {
        {50, 7, 127, 43},  // a small reading moves by itself, down lowers
        {50, -7, 127, 57},
        {50, 8, 127, 50},  // 8 / 15 = 0
        {50, 14, 127, 50},
        {50, 15, 127, 49},
        {50, -30, 127, 52},  // -30 / 15 = -2: raised by 2
        {50, -31, 63, 51},   // 2000 / 63 = 31
        {20, -41, 48, 21},   // 2000 / 48 = 41
        {20, -64, 31, 21},   // 2000 / 31 = 64
        {5, -133, 15, 6},    // 2000 / 15 = 133
        {5, -132, 15, 5},
        {0, 0, 127, 0},
        // maximum 1: readings of 8 or more do nothing, 1 to 7 reach an end after clamping
        {0, -8, 1, 0},
        {1, 8, 1, 1},
        {0, -1999, 1, 0},
        {1, 1999, 1, 1},
        {1, 2000, 1, 0},
        {0, -1, 1, 1},
        {0, -7, 1, 1},
        {1, 1, 1, 0},
        {1, 7, 1, 0},
        // maximum 2 (divisor 1000)
        {0, -2, 2, 2},
        {2, 3, 2, 0},
        {1, -999, 2, 1},
        {1, -1000, 2, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(drag_step(c.value, c.dv, c.max), c.expected)
            << "value " << c.value << " dv " << c.dv << " max " << c.max;
}

TEST(DragStep, TheValueStaysWithinZeroAndTheLimit) {
    struct Case {
        int value, dv, max, expected;
    } cases[] = {
        {120, -30000, 127, 127},
        {3, 30000, 127, 0},
        {126, -7, 127, 127},
        {2, 7, 15, 0},
        {15, -7, 15, 15},
        // a value received above its maximum comes back within it on the first pass
        {63, 0, 48, 48},
        // maxima outside 1 to 128 are held there
        {0, -5, 0, 1},
        {200, 0, 300, 128},
    };
    for (const Case &c : cases)
        EXPECT_EQ(drag_step(c.value, c.dv, c.max), c.expected)
            << "value " << c.value << " dv " << c.dv << " max " << c.max;
}

TEST(DragLimit, HeldWithinOneAndOneHundredTwentyEight) {
    struct Case {
        int max, expected;
    } cases[] = {{-3, 1}, {0, 1}, {1, 1}, {127, 127}, {128, 128}, {129, 128}};
    for (const Case &c : cases) EXPECT_EQ(drag_limit(c.max), c.expected) << c.max;
}

// ---------------------------------------------------------------------------------------
// The front-panel picture
// ---------------------------------------------------------------------------------------

std::string edit_screen_path() { return std::string(TONRIX_SOURCE_DIR) + "/screens/EDIT2.SCN"; }

// The file's lines as the screen file reader takes them: 22 reads of at most 78 bytes.
std::vector<std::string> edit_screen_lines() {
    std::vector<std::string> lines;
    FILE *fp = fopen(edit_screen_path().c_str(), "rb");
    if (!fp) return lines;
    char buf[79];
    while ((int)lines.size() < SCREEN_FILE_LINES && fgets(buf, sizeof buf, fp)) {
        std::string s(buf);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        lines.push_back(s);
    }
    fclose(fp);
    return lines;
}

TEST(EditScreenFile, HasTwentyTwoLinesThatFitTheWindow) {
    std::vector<std::string> lines = edit_screen_lines();
    ASSERT_EQ((int)lines.size(), SCREEN_FILE_LINES) << edit_screen_path();
    for (size_t r = 0; r < lines.size(); r++) {
        EXPECT_LE(lines[r].size(), 77u) << "line " << r;
        for (char ch : lines[r]) {
            unsigned char b = (unsigned char)ch;
            EXPECT_TRUE(b >= 0x20 && b != 0x7F) << "line " << r << " byte " << (int)b;
        }
    }
}

// The picture drawn into the editor's window leaves every value's cells blank, and each
// value has a label on the line above or below it, beside it.
TEST(EditScreenFile, EveryValueLandsInFreeCellsBesideItsLabel) {
    std::vector<std::string> lines = edit_screen_lines();
    ASSERT_EQ((int)lines.size(), SCREEN_FILE_LINES);
    harness_begin();
    int drawn = -2;
    harness_run([&drawn] {
        set_colors(0x1F, 0x1F);
        int w = win_open(0, 0, 24, 79, 1);
        drawn = load_edit_screen(w);
    });
    harness_wait_idle();
    ASSERT_EQ(drawn, 0);
    for (int r = 0; r < SCREEN_FILE_LINES; r++)
        EXPECT_EQ(harness_text(r + 1, 1, (int)lines[r].size()), lines[r]) << "row " << r;

    auto letter_at = [&lines](int row, int col) {
        return row >= 0 && row < (int)lines.size() && col >= 0 && col < (int)lines[row].size() &&
               isalpha((unsigned char)lines[row][col]);
    };
    for (int i = 0; i < PARAM_COUNT; i++) {
        const PanelPlace &p = panel_places[i];
        SCOPED_TRACE(param_table[i].name);
        int labelled = 0;
        for (int c = p.col; c < p.col + p.width; c++) {
            EXPECT_EQ(harness_text(p.row + 1, c + 1, 1), " ") << "window col " << c;
            if (c < (int)lines[p.row].size()) {
                EXPECT_EQ(lines[p.row][c], ' ') << "col " << c;
            }
            if (letter_at(p.row - 1, c) || letter_at(p.row + 1, c)) labelled = 1;
        }
        EXPECT_TRUE(labelled);
        // The label the hit test takes for it stands where the picture has it.
        const PanelLabel &l = p.label;
        EXPECT_TRUE(l.row == p.row - 1 || l.row == p.row + 1) << l.text;
        EXPECT_EQ(lines[l.row].substr(l.col, strlen(l.text)), l.text);
    }
    harness_end();
}

}  // namespace
