// Dragging through the emulated mouse driver, as a user does it in a terminal: scripted
// pointer motion, reported by text cell (a terminal such as tmux) or by pixel, slow and
// fast. A slow drag moves a value one step at a time; a fast one reaches either end of any
// parameter's range within the screen.
#include <algorithm>
#include <functional>

#include "editor_fixture.h"

using namespace editor_test;

namespace {

// How the pointer is reported and how fast it moves.
struct Motion {
    const char *name;
    int fine;            // pixel reports
    int step_px;         // grid units from one report to the next
    uint64_t period_us;  // time from one report to the next
};

// A drag pass lasts about this long (the flush of MIDI input after each control change);
// it is the time the virtual clock moves while the loop runs a pass.
enum { PASS_US = 5000 };

// 5 cells a second: a careful drag.
const Motion SLOW_CELLS = {"slow, by cell", 0, 8, 200000};
const Motion SLOW_PIXELS = {"slow, by pixel", 1, 1, 25000};
// 100 cells a second: the screen's height in a quarter of a second.
const Motion FAST_CELLS = {"fast, by cell", 0, 8, 10000};
const Motion FAST_PIXELS = {"fast, by pixel", 1, 4, 5000};

struct DragResult {
    int value;              // what drag_value returned
    std::vector<int> sent;  // the values sent for the parameter, pass by pass
};

// The pointer's grid position at the first cell of parameter i's value.
int value_x(int i) { return (panel_places[i].col + 1) * 8; }
int value_y(int i) { return (panel_places[i].row + 1) * 8; }

// Queues reports moving the pointer, left button held, from grid row y to y_to, one
// report for each pass of the drag loop, `period_us` apart.
void sweep(const Motion &m, int x, int y, int y_to) {
    int dir = y_to > y ? 1 : -1;
    uint64_t dt = m.period_us > PASS_US ? m.period_us - PASS_US : 0;
    while (y != y_to) {
        y += dir * m.step_px;
        if ((dir > 0 && y > y_to) || (dir < 0 && y < y_to)) y = y_to;
        harness_mouse(x, y, 1, dt);
        harness_pass(1, 0);  // the pass's other look at the mouse finds nothing new
    }
}

// Drags parameter i from `start`: the left button goes down on the value, `moves` queues
// the motion, the pointer rests while the loop catches up, and the button is let go, on
// the value or at grid row *release_y.
DragResult drag(int i, int start, const Motion &m, const std::function<void(int x, int y)> &moves,
                const int *release_y = nullptr) {
    HarnessOptions options;
    options.fine_mouse = m.fine;
    harness_begin(options);
    int x = value_x(i), y = value_y(i);
    harness_mouse(x, y, 1);
    moves(x, y);
    harness_pass(80);  // resting: the driver hands out what it counted
    harness_mouse(x, release_y ? *release_y : y, 0);
    harness_pass(3);
    static DragResult result;
    static int index, from, mark;
    index = i;
    from = start;
    result = {};
    harness_run([] {
        boot();
        mark = sent_count();
        const ParamDef &p = param_table[index];
        const PanelPlace &at = panel_places[index];
        int w = win_open(0, 0, 24, 79, 1);
        result.value = drag_value(w, at.col, at.row, from, p.max, at.width, p.number, p.shift);
    });
    EXPECT_EQ(harness_wait_idle(), 0) << "the drag did not end";
    for (const Cc &c : ccs_since(mark))
        if (c.number == param_table[i].number)
            result.sent.push_back(c.value >> param_table[i].shift);
    harness_end();
    return result;
}

// No pass moves the value by more than `most` (one, unless told).
void expect_single_steps(const DragResult &r, int most = 1) {
    for (size_t k = 1; k < r.sent.size(); k++)
        EXPECT_LE(abs(r.sent[k] - r.sent[k - 1]), most)
            << "pass " << k << ": " << r.sent[k - 1] << " to " << r.sent[k];
}

TEST(DragMotion, ASlowDragMovesOneValueForEachCell) {
    for (const Motion &m : {SLOW_CELLS, SLOW_PIXELS}) {
        SCOPED_TRACE(m.name);
        enum { CUTOFF = 19 };
        // Ten cells down, then three back up.
        DragResult r = drag(CUTOFF, 60, m, [&m](int x, int y) {
            sweep(m, x, y, y + 80);
            harness_pass(4);
            sweep(m, x, y + 80, y + 56);
        });
        EXPECT_EQ(r.value, 53);
        ASSERT_FALSE(r.sent.empty());
        EXPECT_EQ(*std::min_element(r.sent.begin(), r.sent.end()), 50);
        EXPECT_EQ(r.sent.back(), 53);
        expect_single_steps(r);

        // A switch: one cell up turns it on, further cells keep it on, one down turns it off.
        enum { OSC_LFO = 3 };
        r = drag(OSC_LFO, 0, m, [&m](int x, int y) {
            sweep(m, x, y, y - 8);
            harness_pass(4);
            sweep(m, x, y - 8, y - 24);
            harness_pass(4);
            sweep(m, x, y - 24, y - 16);
        });
        EXPECT_EQ(r.value, 0);
        EXPECT_NE(std::find(r.sent.begin(), r.sent.end(), 1), r.sent.end());
        expect_single_steps(r);
    }
}

// A fast sweep from the value to the edge of the screen reaches the end of the range, for
// every parameter, in either direction.
TEST(DragMotion, AFastSweepToTheScreensEdgeReachesEitherEndOfEveryRange) {
    for (const Motion &m : {FAST_CELLS, FAST_PIXELS}) {
        for (int i = 0; i < PARAM_COUNT; i++) {
            const ParamDef &p = param_table[i];
            SCOPED_TRACE(testing::Message() << m.name << ", " << p.name << " (max " << p.max
                                            << ", screen row " << panel_places[i].row + 1 << ")");
            DragResult up = drag(i, 0, m, [&m](int x, int y) { sweep(m, x, y, 0); });
            EXPECT_EQ(up.value, p.max) << "upward, " << value_y(i) / 8 << " rows";
            DragResult down = drag(i, p.max, m, [&m](int x, int y) { sweep(m, x, y, 199); });
            EXPECT_EQ(down.value, 0) << "downward, " << 24 - value_y(i) / 8 << " rows";
        }
    }
}

// Resting on the screen's top or bottom row, or beyond it in pixels, the value goes on
// stepping by the clock to the end of its range, one step at a time (a hand that still
// moves on beyond the edge adds its own steps); letting go there ends the drag.
TEST(DragMotion, RestingAtTheEdgeStepsOnToTheEndOfTheRange) {
    enum { CUTOFF = 19 };  // max 127 on the top row of values
    struct {
        const Motion &m;
        int start, edge_y, expected, most;
    } cases[] = {
        {SLOW_PIXELS, 0, -60, 127, 2},  // above the window
        {SLOW_CELLS, 0, 0, 127, 1},     // the top row
        {SLOW_PIXELS, 127, 230, 0, 2},  // below the window
        {SLOW_CELLS, 127, 192, 0, 1},   // the bottom row
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.m.name << ", to grid row " << c.edge_y);
        DragResult r = drag(
            CUTOFF, c.start, c.m,
            [&c](int x, int y) {
                sweep(c.m, x, y, c.edge_y);
                harness_pass(2500, 2000);  // five seconds at the edge
            },
            &c.edge_y);
        EXPECT_EQ(r.value, c.expected);
        ASSERT_FALSE(r.sent.empty());
        EXPECT_EQ(r.sent.back(), c.expected);
        expect_single_steps(r, c.most);
    }
}

}  // namespace
