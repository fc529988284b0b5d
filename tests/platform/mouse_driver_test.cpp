// The mouse driver's services on scripted reports, without a mouse, and its ballistics:
// a drag loop that reads the vertical counter on every pass and steps a value by it
// (below 8 in magnitude a reading is that many steps, from 8 on it is divided by 2000 /
// the value's limit) must step one value per cell when slow and reach every value of its
// range in one drag of at most 24 rows, in cells and in pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/platform.h"

namespace {

MouseRegs call(uint16_t service, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0,
               MouseHandler handler = nullptr) {
    MouseRegs r = {service, bx, cx, dx};
    mouse_int33(&r, handler);
    return r;
}

void report(int x, int y, int buttons, uint64_t t_us, int fine = 0, int wheel = 0) {
    mouse_driver_take(MouseReport{x, y, buttons, fine, t_us, wheel});
}

// A backend with no input whose waits take no time: the driver's services pump it.
void quiet_present() {}
int quiet_poll(uint64_t) { return 0; }
void quiet_bell() {}
int quiet_shell(const char *) { return -1; }
void quiet_shutdown() {}
uint64_t quiet_time = 0;  // the clock: tests that need one set it
uint64_t quiet_now() { return quiet_time; }
void quiet_wait(uint64_t) {}
const Backend quiet_backend = {"quiet",     quiet_present,  quiet_poll, quiet_bell,
                               quiet_shell, quiet_shutdown, nullptr,    quiet_now,
                               quiet_wait,  nullptr,        nullptr};

struct HandlerCall {
    uint16_t mask, buttons, x, y;
};
std::vector<HandlerCall> handler_calls;

void record_handler(uint16_t mask, uint16_t buttons, uint16_t x, uint16_t y) {
    handler_calls.push_back({mask, buttons, x, y});
}

class MouseDriver : public testing::Test {
protected:
    void SetUp() override {
        platform_set_backend(&quiet_backend);
        quiet_time = 0;
        mouse_driver_install(1);
        handler_calls.clear();
    }
};

}  // namespace

TEST_F(MouseDriver, ResetReportsTwoButtonsAndHidesThePointerAtTheCentre) {
    MouseRegs r = call(0);
    EXPECT_EQ(r.ax, 0xFFFF);
    EXPECT_EQ(r.bx, 2);
    int row, col;
    EXPECT_EQ(mouse_pointer_cell(&row, &col), 0);
    call(1);
    ASSERT_EQ(mouse_pointer_cell(&row, &col), 1);
    EXPECT_EQ(row, 12);  // pixel 320, 100
    EXPECT_EQ(col, 40);
    report(8, 8, 1, 1000);
    call(0);  // presses, handler and counters are gone; the pointer is hidden again
    EXPECT_EQ(mouse_pointer_cell(&row, &col), 0);
    EXPECT_EQ(call(5, 0).bx, 0);
}

TEST_F(MouseDriver, ShowAndHideKeepACounterLikeTheRealDriver) {
    struct {
        const char *ops;  // s show, h hide, after a reset
        int shown;
    } cases[] = {{"", 0}, {"s", 1}, {"ss", 1}, {"ssh", 0}, {"hs", 0}, {"hss", 1}, {"shs", 1}};
    for (auto &c : cases) {
        call(0);
        for (const char *p = c.ops; *p; p++) call(*p == 's' ? 1 : 2);
        int row, col;
        EXPECT_EQ(mouse_pointer_cell(&row, &col), c.shown) << "after " << c.ops;
    }
}

TEST_F(MouseDriver, SetPositionIsClampedToTheGrid) {
    struct {
        int16_t x, y;
        int row, col;
    } cases[] = {
        {0, 0, 0, 0}, {639, 199, 24, 79}, {700, 250, 24, 79}, {-5, -1, 0, 0}, {17, 99, 12, 2}};
    call(0);
    call(1);
    for (auto &c : cases) {
        call(4, 0, (uint16_t)c.x, (uint16_t)c.y);
        int row, col;
        ASSERT_EQ(mouse_pointer_cell(&row, &col), 1);
        EXPECT_EQ(row, c.row) << "x " << c.x << " y " << c.y;
        EXPECT_EQ(col, c.col) << "x " << c.x << " y " << c.y;
    }
}

TEST_F(MouseDriver, ButtonPressInfoCountsPressesSinceTheLastQuery) {
    call(0);
    report(80, 40, 0, 1000);
    report(80, 40, 1, 2000);  // left down at (80, 40)
    report(96, 48, 1, 3000);
    report(96, 48, 0, 4000);    // up
    report(104, 56, 1, 5000);   // down again at (104, 56), still down
    report(200, 100, 3, 6000);  // right down as well, at (200, 100)
    MouseRegs left = call(5, 0);
    EXPECT_EQ(left.ax, 3);  // both down now
    EXPECT_EQ(left.bx, 2);
    EXPECT_EQ(left.cx, 104);
    EXPECT_EQ(left.dx, 56);
    EXPECT_EQ(call(5, 0).bx, 0);  // counted once
    MouseRegs right = call(5, 1);
    EXPECT_EQ(right.bx, 1);
    EXPECT_EQ(right.cx, 200);
    EXPECT_EQ(right.dx, 100);
    report(200, 100, 2, 7000);
    EXPECT_EQ(call(5, 0).ax, 2);  // "only the left button" is status exactly 1
}

void expect_calls(const std::vector<HandlerCall> &expected) {
    ASSERT_EQ(handler_calls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(handler_calls[i].mask, expected[i].mask);
        EXPECT_EQ(handler_calls[i].buttons, expected[i].buttons);
        EXPECT_EQ(handler_calls[i].x, expected[i].x);
        EXPECT_EQ(handler_calls[i].y, expected[i].y);
    }
}

TEST_F(MouseDriver, HandlerGetsMovesAndPressesItAskedForButNoReleases) {
    call(0);
    call(12, 0, 0x0B, 0, record_handler);
    report(16, 24, 0, 1000);  // moved
    report(16, 24, 1, 2000);  // left down, no move
    report(24, 24, 1, 3000);  // dragged
    report(24, 24, 0, 4000);  // left up: not asked for
    report(32, 32, 2, 5000);  // right down with a move: the move, then the press
    report(32, 32, 0, 6000);
    report(32, 32, 4, 7000);  // middle: not asked for
    expect_calls({
        {1, 0, 16, 24},
        {2, 1, 16, 24},
        {1, 1, 24, 24},
        {1, 0, 32, 32},
        {8, 2, 32, 32},
    });
    handler_calls.clear();
    call(0);  // the reset removes the handler
    report(100, 100, 1, 8000);
    EXPECT_TRUE(handler_calls.empty());
}

TEST_F(MouseDriver, APressIsAlwaysAnEventOfItsOwn) {
    call(0);
    call(12, 0, 0x0B, 0, record_handler);
    report(80, 80, 1, 1000);  // the first report of all is a press
    report(80, 80, 0, 2000);
    call(4, 0, 40, 40);       // the program places the pointer; the hand stays
    report(80, 80, 1, 3000);  // the next press is where the pointer is not
    report(80, 80, 0, 4000);
    call(4, 0, 80, 80);
    report(80, 80, 2, 5000);  // a press where the program left the pointer: no move
    report(80, 80, 0, 6000);
    report(80, 80, 1, 7000);  // a drag, which holds the pointer on its value ...
    call(4, 0, 40, 40);
    report(80, 80, 3, 8000);  // ... where a press of the other button is not a move
    report(80, 80, 1, 9000);
    report(88, 80, 3, 10000);  // the hand moved: the move, then the press
    expect_calls({
        {1, 0, 80, 80},
        {2, 1, 80, 80},
        {1, 0, 80, 80},
        {2, 1, 80, 80},
        {8, 2, 80, 80},
        {2, 1, 80, 80},
        {8, 3, 40, 40},
        {1, 1, 40, 40},
        {8, 3, 40, 40},
    });
}

TEST_F(MouseDriver, MotionBeyondTheScreenCountsAndThePointerStaysOnIt) {
    // Pixel reports above the window have negative rows. (No button is held, so that no
    // edge travel adds to the count.)
    call(0);
    call(1);
    uint64_t t = 1000000;
    report(320, 16, 0, t, 1);
    for (int y = 8; y >= -32; y -= 8) report(320, y, 0, t += 200000, 1);  // slow: a step a cell
    EXPECT_EQ((int16_t)call(11).dx, -6);
    int row, col;
    ASSERT_EQ(mouse_pointer_cell(&row, &col), 1);
    EXPECT_EQ(row, 0);
    report(700, 260, 0, t += 200000, 1);  // beyond the right and the bottom
    mouse_pointer_cell(&row, &col);
    EXPECT_EQ(row, 24);
    EXPECT_EQ(col, 79);
    report(320, -40, 1, t += 1000, 1);  // pressed and let go above the window
    EXPECT_EQ(call(5, 0).ax, 1);
    report(320, -48, 0, t += 1000, 1);
    EXPECT_EQ(call(5, 0).ax, 0);
}

TEST_F(MouseDriver, APositionSetDuringADragHoldsThePointerUntilRelease) {
    call(0);
    call(1);
    report(80, 80, 1, 1000);
    call(4, 0, 40, 40);  // the drag loop holds the pointer on its value
    report(80, 120, 1, 2000);
    int row, col;
    ASSERT_EQ(mouse_pointer_cell(&row, &col), 1);
    EXPECT_EQ(row, 5);
    EXPECT_EQ(col, 5);
    EXPECT_NE(call(11).dx, 0);  // the motion still counts
    report(80, 120, 0, 3000);
    report(88, 128, 0, 4000);
    mouse_pointer_cell(&row, &col);
    EXPECT_EQ(row, 16);
    EXPECT_EQ(col, 11);
}

namespace {

// The vertical readings of a drag loop reading every 6 ms from the clock's time to
// `until`, the last one at `until`.
std::vector<int> readings_until(uint64_t until) {
    std::vector<int> r;
    while (quiet_time < until) {
        quiet_time = quiet_time + 6000 < until ? quiet_time + 6000 : until;
        r.push_back((int16_t)call(11).dx);
    }
    return r;
}

int sum(const std::vector<int> &v) {
    int s = 0;
    for (int x : v) s += x;
    return s;
}

}  // namespace

TEST_F(MouseDriver, EdgeTravelStepsOnByTheClockWhileTheLeftButtonHoldsThere) {
    struct {
        const char *name;
        int buttons, y, fine;
        int first_second, next_second;  // mickeys counted in each
    } cases[] = {
        {"top row", 1, 0, 0, -24, -40},
        {"bottom row", 1, 192, 0, 24, 40},
        {"above the window", 1, -60, 1, -24, -40},
        {"below the window", 1, 260, 1, 24, 40},
        {"one row down from the top", 1, 8, 0, 0, 0},
        {"top row, right button", 2, 0, 0, 0, 0},
        {"top row, both buttons", 3, 0, 0, -24, -40},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        call(0);
        quiet_time = 1000000;
        report(320, 96, c.buttons, quiet_time, c.fine);
        report(320, c.y, c.buttons, quiet_time += 1000000, c.fine);  // slow: a few mickeys
        while (call(11).dx != 0) {
        }
        uint64_t edge = quiet_time;
        std::vector<int> first = readings_until(edge + 1000000);
        EXPECT_EQ(sum(first), c.first_second);
        std::vector<int> half = readings_until(edge + 1500000);
        EXPECT_EQ(sum(half), c.next_second / 2);
        EXPECT_EQ(sum(half) + sum(readings_until(edge + 2000000)), c.next_second);
        for (int dv : first) EXPECT_LE(abs(dv), 1) << "one step at a time";
        int slow = 0;  // about 8 steps a second at first: none in the first 100 ms
        for (size_t k = 0; k < first.size() && k * 6000 < 100000; k++) slow += abs(first[k]);
        EXPECT_EQ(slow, 0);
    }
}

TEST_F(MouseDriver, EdgeTravelEndsWhenTheHandComesBackOrLetsGo) {
    for (int let_go : {0, 1}) {
        SCOPED_TRACE(let_go ? "let go" : "back off the edge");
        call(0);
        quiet_time = 1000000;
        report(320, 40, 1, quiet_time);
        report(320, 0, 1, quiet_time += 1000000);
        EXPECT_LT(sum(readings_until(quiet_time + 500000)), 0);
        report(320, let_go ? 0 : 8, let_go ? 0 : 1, quiet_time);
        call(11);
        EXPECT_EQ(sum(readings_until(quiet_time + 2000000)), 0);
        // Pressed there again, or come back to the edge: slowly again at first.
        report(320, 0, 1, quiet_time);
        call(11);
        EXPECT_EQ(sum(readings_until(quiet_time + 1000000)), -24);
    }
}

TEST_F(MouseDriver, TheWheelsClicksAreCountedForServiceThreeAndNothingElse) {
    call(0);
    call(12, 0, 0x7F, 0, record_handler);
    report(80, 40, 0, 1000);
    handler_calls.clear();
    report(80, 40, 0, 2000, 0, -1);  // up three, at (80, 40) ...
    report(80, 40, 0, 3000, 0, -1);
    EXPECT_EQ(call(11).dx, 0);       // a click is no motion
    report(96, 48, 0, 4000, 0, -1);  // ... the latest at (96, 48)
    report(96, 48, 1, 5000);         // the left button goes down
    report(96, 48, 1, 6000, 0, 1);   // down one: the button stays down
    report(200, 100, 1, 7000);       // then the pointer moves on
    MouseRegs r = call(3);
    EXPECT_EQ(r.bx, 0xFE01);  // BH -2, BL left
    EXPECT_EQ(r.cx, 96);
    EXPECT_EQ(r.dx, 48);
    r = call(3);  // taken: none since, and where the pointer is now
    EXPECT_EQ(r.bx, 0x0001);
    EXPECT_EQ(r.cx, 200);
    EXPECT_EQ(r.dx, 100);
    EXPECT_EQ(call(5, 0).ax, 1);
    expect_calls({{1, 0, 96, 48}, {2, 1, 96, 48}, {1, 1, 200, 100}});
    for (int i = 0; i < 300; i++) report(200, 100, 1, 8000 + i, 0, 1);
    EXPECT_EQ(call(3).bx >> 8, 127);  // held within a signed byte
}

TEST(MouseDriverAbsent, EveryServiceReportsZeroAndChangesNothing) {
    platform_set_backend(&quiet_backend);
    mouse_driver_install(0);
    handler_calls.clear();
    for (uint16_t service : {0, 1, 2, 4, 5, 11, 12, 3}) {
        MouseRegs r = {service, 7, 7, 7};
        mouse_int33(&r, record_handler);
        EXPECT_EQ(r.ax, 0) << "service " << service;
        EXPECT_EQ(r.bx, 0) << "service " << service;
        EXPECT_EQ(r.cx, 0) << "service " << service;
        EXPECT_EQ(r.dx, 0) << "service " << service;
    }
    report(8, 8, 1, 1000);
    MouseRegs r = {5, 0, 0, 0};
    mouse_int33(&r);
    EXPECT_EQ(r.ax, 0);  // the left button never looks held
    int row, col;
    EXPECT_EQ(mouse_pointer_cell(&row, &col), 0);
    EXPECT_TRUE(handler_calls.empty());
}

TEST(MouseDriverAbsent, TheKeyboardsPointerIsDrawnOnlyWhereNoDriverIs) {
    platform_set_backend(&quiet_backend);
    struct {
        int installed, driver_shown, key_shown;
        int drawn, row, col;  // what mouse_pointer_cell gives
    } cases[] = {
        {0, 0, 1, 1, 24, 79},  // no driver: the keyboard's pointer, held on the screen
        {0, 0, 0, 0, 0, 0},    // no driver, taken away: nothing
        {1, 0, 1, 0, 0, 0},    // a driver with its pointer hidden: nothing
        {1, 1, 1, 1, 12, 40},  // a driver with its pointer shown: the driver's (centre)
    };
    for (auto &c : cases) {
        mouse_driver_install(c.installed);
        call(0);
        if (c.driver_shown) call(1);
        key_pointer_place(1, 30, 90);
        if (!c.key_shown) key_pointer_place(0, 0, 0);
        int row = 0, col = 0;
        EXPECT_EQ(mouse_pointer_cell(&row, &col), c.drawn) << "driver " << c.installed;
        if (c.drawn) {
            EXPECT_EQ(row * 100 + col, c.row * 100 + c.col) << "driver " << c.installed;
        }
    }
    mouse_driver_install(1);
}

// ---------------------------------------------------------------------------------------
// Ballistics, through a simulation of the value drag loop.
// ---------------------------------------------------------------------------------------
namespace {

enum { PASS_US = 6000, SLOW_CELL_US = 200000, MAX_ROWS = 24 };

// A value dragged by the loop: on every pass, one reading of the vertical counter and the
// step rule; moving up raises the value.
struct Drag {
    int value, limit, divisor;
    uint64_t now = 1000000;  // the time of the latest report
    uint64_t next_pass = 0;
    int y = 96;     // the pointer's row on the grid
    int units = 0;  // grid units moved in all
    int fine = 0;
    std::vector<int> readings;

    Drag(int start, int max, int pixels, int from_y = 96)
        : value(start), limit(max), divisor(2000 / max), y(from_y), fine(pixels) {
        report(320, y, 0, now, fine);
        now += 500000;
        report(320, y, 1, now, fine);  // press on the value
        next_pass = now + PASS_US;
    }

    void pass() {
        int dv = (int16_t)call(11).dx;
        readings.push_back(dv);
        int step = (dv > -8 && dv < 8) ? dv : dv / divisor;
        value -= step;
        if (value > limit) value = limit;
        if (value < 0) value = 0;
    }

    void run_until(uint64_t t) {
        while (next_pass <= t) {
            pass();
            next_pass += PASS_US;
        }
    }

    // Moves by dy grid units (negative is up) over dt_us: one report in cells; in pixels,
    // a report for each grid unit, but no more often than the terminal's 4 ms.
    void move(int dy, uint64_t dt_us) {
        int dist = dy < 0 ? -dy : dy, sign = dy < 0 ? -1 : 1;
        int n = 1;
        if (fine) {
            n = (int)(dt_us / 4000);
            if (n > dist) n = dist;
            if (n < 1) n = 1;
        }
        for (int i = 0; i < n; i++) {
            int step = dist * (i + 1) / n - dist * i / n;
            run_until(now + dt_us / n);
            now += dt_us / n;
            y += sign * step;
            units += step;
            report(320, y, 1, now, fine);
        }
    }

    // Holds still until the readings are all taken.
    void settle() {
        run_until(now + 300000);
        now += 300000;
    }

    // As a user would: a quick stroke of a cell for each 16 steps of the way (at 60 cells
    // a second), a slower one for each 4 steps of what is left (24 cells a second), then
    // slow cells, each watched, until the value is there. Returns the rows moved.
    int to(int target) {
        const struct {
            int steps_per_cell;
            uint64_t cell_us;
        } strokes[] = {{16, 1000000 / 60}, {4, 1000000 / 24}};
        for (const auto &stroke : strokes) {
            int remaining = target - value;
            int cells = (remaining < 0 ? -remaining : remaining) / stroke.steps_per_cell;
            for (int i = 0; i < cells; i++) move(remaining > 0 ? -8 : 8, stroke.cell_us);
            settle();
        }
        for (int guard = 0; value != target && guard < 100; guard++) {
            move(target > value ? -8 : 8, SLOW_CELL_US);
            settle();
        }
        return (units + 7) / 8;
    }
};

struct Range {
    int max, divisor;
};
const Range ranges[] = {{127, 15}, {63, 31}, {48, 41}, {31, 64}, {15, 133}, {2, 1000}, {1, 2000}};

class Ballistics : public testing::Test {
protected:
    void SetUp() override {
        platform_set_backend(&quiet_backend);
        mouse_driver_install(1);
        call(0);
    }
};

}  // namespace

TEST_F(Ballistics, ASlowDragStepsOneValuePerCell) {
    for (int fine : {0, 1}) {
        for (const Range &r : ranges) {
            SCOPED_TRACE(testing::Message() << "max " << r.max << (fine ? " pixels" : " cells"));
            ASSERT_EQ(2000 / r.max, r.divisor);
            int start = r.max / 2;
            Drag d(start, r.max, fine);
            for (int i = 1; i <= 3; i++) {
                d.move(-8, SLOW_CELL_US);
                d.settle();
                EXPECT_EQ(d.value, start + i < r.max ? start + i : r.max) << "up " << i;
            }
            d.move(8, SLOW_CELL_US);
            d.settle();
            int up = start + 3 < r.max ? start + 3 : r.max;
            EXPECT_EQ(d.value, up - 1) << "down 1";
            for (int dv : d.readings) EXPECT_TRUE(dv >= -1 && dv <= 1) << "reading " << dv;
        }
    }
}

TEST_F(Ballistics, EveryValueIsReachableInOneDragNoLongerThanTheScreen) {
    for (int fine : {0, 1}) {
        for (const Range &r : ranges) {
            for (int start : {0, r.max / 2, r.max}) {
                for (int target = 0; target <= r.max; target++) {
                    SCOPED_TRACE(testing::Message()
                                 << "max " << r.max << " from " << start << " to " << target
                                 << (fine ? " pixels" : " cells"));
                    call(0);
                    // from the screen's edge, so that the whole height is there to use
                    Drag d(start, r.max, fine, target > start ? 192 : 0);
                    int rows = d.to(target);
                    ASSERT_EQ(d.value, target);
                    ASSERT_LE(rows, MAX_ROWS);
                    for (int dv : d.readings) ASSERT_TRUE(dv > -8 && dv < 8) << "reading " << dv;
                }
            }
        }
    }
}

TEST_F(Ballistics, AQuickSweepOfFourRowsCrossesTheWholeRange) {
    // From the top rows of the screen there is little room: speed makes up for it, also
    // for the sweep's first cell, which comes after a rest and cannot show its speed.
    for (int fine : {0, 1}) {
        for (uint64_t rest_us : {0, 300000}) {
            SCOPED_TRACE(testing::Message() << (fine ? "pixels" : "cells") << ", rest " << rest_us);
            call(0);
            Drag d(0, 127, fine);
            d.run_until(d.now + rest_us);
            d.now += rest_us;
            for (int i = 0; i < 4; i++) d.move(-8, 10000);  // 100 cells a second
            d.settle();
            EXPECT_EQ(d.value, 127);
        }
    }
}

TEST_F(Ballistics, TurningBackOrLettingGoDropsStepsNotYetRead) {
    Drag d(64, 127, 0);
    d.move(-8, 3000);  // 32 steps up arrive, a few read
    d.move(8, 3000);   // straight back: what was left of the way up is not added
    d.settle();
    EXPECT_LT(d.value, 64 + 32);
    report(320, d.y - 16, 1, d.now + 2000);  // quick again, then released at once
    report(320, d.y - 16, 0, d.now + 3000);
    report(320, d.y - 16, 1, d.now + 400000);  // a new drag starts from nothing
    EXPECT_EQ((int16_t)call(11).dx, 0);
}
