// The mouse driver (interrupt 33h) on the terminal's mouse reports.
//
// The terminal tells where the pointer is (a cell, or a pixel with SGR-Pixels) and which
// buttons are down. The driver keeps the pointer on the 640 x 200 grid, counts presses,
// calls the program's event handler, and makes motion counters (mickeys) from the
// reports.
//
// Mickeys are value steps. The program's drag loop reads the vertical counter on every
// pass and takes a reading below 8 in magnitude as that many steps; a larger reading is
// divided down to almost nothing. So the counters are made so that a reading never
// exceeds 7 either way, and what is left over waits for the next reading. Over that, the
// ballistics: a slow movement counts one step for each cell the pointer crosses, a faster
// one more steps for each cell, doubling with each step up the speed table, to 32 steps a
// cell at 80 cells a second. So a careful drag steps one value at a time, and a quick one
// crosses a whole range of 128 values in the four rows above the topmost value.
//
// Edge travel: a terminal stops reporting motion at its edge, so a drag would run out of
// room there. While the left button is held and the hand stands on the screen's top or
// bottom row, or beyond it, the vertical counter runs on by the clock, one mickey (one
// value step) at a time, up or down: 8 a second at first, rising evenly to 40 a second
// after one second, and 40 from then on, until the button is let go or the hand comes
// back off the edge row.
#include <cstdlib>

#include "platform/pc/pc.h"

enum {
    GRID_W = SCREEN_COLS * 8,
    GRID_H = SCREEN_ROWS * 8,
    CELL = 8,                 // grid units per text cell
    BUTTONS = 3,              // left, right, middle; the driver reports two
    READ_MAX = 7,             // the largest reading of a motion counter
    GAIN_ONE = 1024,          // fixed point: one step per cell
    SPEED_WINDOW_US = 30000,  // the speed is measured over the reports of this long
    MIN_SPAN_US = 2000,       // shorter spans are taken as this long
    HISTORY = 16,             // recent motion reports kept for the speed
    PENDING_MAX = 30000,
    TRAVEL_START = 8,          // edge travel: mickeys a second at first,
    TRAVEL_FULL = 40,          // and after
    TRAVEL_RAMP_US = 1000000,  // this long
    WHEEL_MAX = 127,           // wheel clicks held between readings, either way
};

// The gain by speed: steps per cell (GAIN_ONE units) at a speed in cells per second,
// straight between the points, flat beyond the last.
struct GainPoint {
    int cells_per_s;
    int gain;
};
static const GainPoint gain_curve[] = {
    {0, GAIN_ONE},      {8, GAIN_ONE},       {16, 2 * GAIN_ONE},  {24, 4 * GAIN_ONE},
    {40, 8 * GAIN_ONE}, {60, 16 * GAIN_ONE}, {80, 32 * GAIN_ONE},
};
enum { GAIN_POINTS = sizeof gain_curve / sizeof gain_curve[0] };

// Condition mask bits of the event handler.
enum {
    COND_MOVED = 1,
    COND_LEFT_DOWN = 2,
    COND_LEFT_UP = 4,
    COND_RIGHT_DOWN = 8,
    COND_RIGHT_UP = 16,
    COND_MIDDLE_DOWN = 32,
    COND_MIDDLE_UP = 64,
};

// The condition bits of each button (index 0 left, 1 right, 2 middle) going down and up.
static const uint16_t button_down_cond[BUTTONS] = {COND_LEFT_DOWN, COND_RIGHT_DOWN,
                                                   COND_MIDDLE_DOWN};
static const uint16_t button_up_cond[BUTTONS] = {COND_LEFT_UP, COND_RIGHT_UP, COND_MIDDLE_UP};

// One motion axis of the ballistics.
struct MotionAxis {
    int64_t fraction;  // part of a step, in GAIN_ONE units, not yet a whole step
    int pending;       // whole steps not yet read
};

// Edge travel in progress.
struct EdgeTravel {
    int dir;         // -1 up, 1 down, 0 none
    uint64_t since;  // when the hand came to the edge (or the button went down there)
    int64_t given;   // mickeys counted for it so far
};

// The driver's state.
static struct {
    int installed;  // a mouse exists
    int shown;      // show counter: the pointer is visible at 0, hidden below
    int x, y;       // the pointer on the grid
    int buttons;    // bit 0 left, bit 1 right, bit 2 middle
    int held;       // the program placed the pointer during a drag: it stays
    uint16_t mask;  // the handler's event mask
    MouseHandler handler;
    int presses[BUTTONS];  // presses since the last button query
    int press_x[BUTTONS], press_y[BUTTONS];
    int have_last;  // last_x, last_y hold the previous report's position
    int last_x, last_y, last_fine;
    uint64_t motion_t;         // when the pointer last moved (or a gesture began)
    uint64_t hist_t[HISTORY];  // recent motion reports, newest first: time, distance
    int hist_d[HISTORY];
    int hist_n;
    int prev_dx, prev_dy;  // the latest motion report: its motion and the gain it got
    int64_t prev_gain;
    MotionAxis ax_x, ax_y;
    EdgeTravel travel;
    int wheel;             // wheel clicks since the last reading (negative: up)
    int wheel_x, wheel_y;  // the pointer at the latest of them
    int key_shown;         // no driver: the keyboard's pointer is shown,
    int key_row, key_col;  // on this cell
} drv;

static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Forgets motion not yet read and the speed history: a new gesture starts at time t.
static void motion_restart(uint64_t t) {
    drv.ax_x = drv.ax_y = MotionAxis{0, 0};
    drv.hist_n = 0;
    drv.motion_t = t;
}

// Puts the driver in its reset state: pointer hidden at the centre, no handler, counters
// clear. The buttons keep their physical state.
static void driver_reset() {
    drv.shown = -1;
    drv.x = GRID_W / 2;
    drv.y = GRID_H / 2;
    drv.held = 0;
    drv.mask = 0;
    drv.handler = nullptr;
    for (int i = 0; i < BUTTONS; i++) drv.presses[i] = drv.press_x[i] = drv.press_y[i] = 0;
    drv.wheel = 0;
    motion_restart(drv.motion_t);
}

void mouse_driver_install(int present) {
    drv = {};
    drv.installed = present ? 1 : 0;
    driver_reset();
}

// The gain for a speed of v16 sixteenths of a cell per second.
static int64_t gain_for_speed(int64_t v16) {
    for (int i = 1; i < GAIN_POINTS; i++) {
        int64_t s0 = gain_curve[i - 1].cells_per_s * 16, s1 = gain_curve[i].cells_per_s * 16;
        if (v16 < s1) {
            int64_t g0 = gain_curve[i - 1].gain, g1 = gain_curve[i].gain;
            return g0 + (g1 - g0) * (v16 - s0) / (s1 - s0);
        }
    }
    return gain_curve[GAIN_POINTS - 1].gain;
}

// The gain, in GAIN_ONE units per cell, for a motion of d grid units at time t: from the
// speed over the path of the reports within the speed window and the time it took.
static int64_t gain_at(uint64_t t, int d) {
    int64_t dist = d;
    uint64_t start = drv.motion_t;
    for (int k = 0; k + 1 < drv.hist_n; k++) {
        if (t < drv.hist_t[k] || t - drv.hist_t[k] >= SPEED_WINDOW_US) break;
        dist += drv.hist_d[k];
        start = drv.hist_t[k + 1];
    }
    uint64_t span = t > start ? t - start : 0;
    if (span < MIN_SPAN_US) span = MIN_SPAN_US;
    return gain_for_speed(dist * 1000000 * 16 / ((int64_t)span * CELL));
}

// Adds a motion of d grid units at the given gain to one axis. Turning back drops what
// was left over in the other direction.
static void axis_add(MotionAxis *a, int d, int64_t gain) {
    if (d == 0) return;
    int had = a->pending != 0 ? a->pending : (int)(a->fraction > 0) - (int)(a->fraction < 0);
    if ((had > 0 && d < 0) || (had < 0 && d > 0)) *a = MotionAxis{0, 0};
    a->fraction += d * gain / CELL;
    int64_t whole = a->fraction / GAIN_ONE;
    a->fraction -= whole * GAIN_ONE;
    a->pending = clamp(a->pending + (int)whole, -PENDING_MAX, PENDING_MAX);
}

// Counts a motion of (dx, dy) grid units that arrived at time t. The first report of a
// quick sweep cannot show its speed, as it comes after a rest; when the next one follows
// within the speed window, faster and the same way, the first is counted again at the
// higher gain.
static void motion_add(int dx, int dy, uint64_t t) {
    int d = abs(dx) > abs(dy) ? abs(dx) : abs(dy);
    if (d == 0) return;
    int64_t gain = gain_at(t, d);
    if (drv.hist_n > 0 && t >= drv.hist_t[0] && t - drv.hist_t[0] < SPEED_WINDOW_US &&
        gain > drv.prev_gain) {
        int64_t extra = gain - drv.prev_gain;
        if ((int64_t)drv.prev_dx * dx > 0) axis_add(&drv.ax_x, drv.prev_dx, extra);
        if ((int64_t)drv.prev_dy * dy > 0) axis_add(&drv.ax_y, drv.prev_dy, extra);
    }
    axis_add(&drv.ax_x, dx, gain);
    axis_add(&drv.ax_y, dy, gain);
    for (int k = HISTORY - 1; k > 0; k--) {
        drv.hist_t[k] = drv.hist_t[k - 1];
        drv.hist_d[k] = drv.hist_d[k - 1];
    }
    drv.hist_t[0] = t;
    drv.hist_d[0] = d;
    if (drv.hist_n < HISTORY) drv.hist_n++;
    drv.prev_dx = dx;
    drv.prev_dy = dy;
    drv.prev_gain = gain;
    drv.motion_t = t;
}

// The steps that resting at an edge gives in its first `us` microseconds: the rate rises
// evenly from TRAVEL_START to TRAVEL_FULL over the ramp, then holds.
int64_t edge_steps_due(uint64_t us) {
    const int64_t M = 1000000;
    if (us <= TRAVEL_RAMP_US) {
        int64_t t = (int64_t)us;
        return (TRAVEL_START * t * TRAVEL_RAMP_US + (TRAVEL_FULL - TRAVEL_START) * t * t / 2) /
               (M * TRAVEL_RAMP_US);
    }
    int64_t ramp = (TRAVEL_START + TRAVEL_FULL) * (int64_t)TRAVEL_RAMP_US / 2 / M;
    return ramp + TRAVEL_FULL * (int64_t)(us - TRAVEL_RAMP_US) / M;
}

// Counts the edge travel due by time t into the vertical axis.
static void travel_advance(uint64_t t) {
    EdgeTravel &e = drv.travel;
    if (e.dir == 0 || t <= e.since) return;
    int64_t total = edge_steps_due(t - e.since);
    int64_t due = total - e.given;
    e.given = total;
    if (due > PENDING_MAX) due = PENDING_MAX;
    MotionAxis &a = drv.ax_y;
    if ((int64_t)a.pending * e.dir < 0) a = MotionAxis{0, 0};  // it went the other way
    a.pending = clamp(a.pending + (int)due * e.dir, -PENDING_MAX, PENDING_MAX);
}

// Starts, keeps or ends edge travel for the hand at grid row ry with `buttons` at time t.
static void travel_update(int ry, int buttons, uint64_t t) {
    int dir = 0;
    if (buttons & 1) dir = ry < CELL ? -1 : ry >= GRID_H - CELL ? 1 : 0;
    if (dir != drv.travel.dir) drv.travel = EdgeTravel{dir, t, 0};
}

// One reading of an axis: at most READ_MAX either way, the rest left for the next.
static int axis_read(MotionAxis *a) {
    int r = clamp(a->pending, -READ_MAX, READ_MAX);
    a->pending -= r;
    return r;
}

// Calls the handler with the events of `cond` that it asked for.
static void notify(uint16_t cond) {
    uint16_t events = cond & drv.mask;
    if (drv.handler && events)
        drv.handler(events, (uint16_t)(drv.buttons & 3), (uint16_t)drv.x, (uint16_t)drv.y);
}

void mouse_driver_take(const MouseReport &report) {
    if (!drv.installed) return;
    // Where the hand is, also beyond the screen: the motion is counted from it. The
    // pointer itself stays on the grid.
    int rx = clamp(report.x, -GRID_W, 2 * GRID_W - 1),
        ry = clamp(report.y, -GRID_H, 2 * GRID_H - 1);
    int x = clamp(rx, 0, GRID_W - 1), y = clamp(ry, 0, GRID_H - 1);
    int buttons = report.buttons & 7;

    travel_advance(report.t_us);
    if (drv.have_last && report.fine == drv.last_fine)
        motion_add(rx - drv.last_x, ry - drv.last_y, report.t_us);
    int mouse_moved = !drv.have_last || rx != drv.last_x || ry != drv.last_y;
    drv.have_last = 1;
    drv.last_x = rx;
    drv.last_y = ry;
    drv.last_fine = report.fine;

    uint16_t cond = 0;
    for (int i = 0; i < BUTTONS; i++) {
        int bit = 1 << i, down = buttons & bit, was = drv.buttons & bit;
        if (down && !was) {
            cond |= button_down_cond[i];
            if (drv.presses[i] < 0x7FFF) drv.presses[i]++;
        } else if (!down && was) {
            cond |= button_up_cond[i];
        }
    }
    // A press begins a new gesture, a release of the left button ends a drag: the motion
    // counted so far belongs to neither.
    if (cond & (COND_LEFT_DOWN | COND_RIGHT_DOWN | COND_LEFT_UP)) motion_restart(report.t_us);
    if (cond & COND_LEFT_UP) drv.held = 0;
    travel_update(ry, buttons, report.t_us);

    uint16_t moved = 0;
    if (drv.held) {
        if (mouse_moved) moved = COND_MOVED;
    } else {
        if (x != drv.x || y != drv.y) moved = COND_MOVED;
        drv.x = x;
        drv.y = y;
    }
    // A press at a place not seen before comes as two events, the move and then the
    // press, so that the press is seen on its own: the move with the buttons as they were.
    uint16_t downs = cond & (COND_LEFT_DOWN | COND_RIGHT_DOWN | COND_MIDDLE_DOWN);
    if (moved && downs) {
        notify(moved);
        moved = 0;
    }
    drv.buttons = buttons;
    for (int i = 0; i < BUTTONS; i++) {
        if (cond & button_down_cond[i]) {
            drv.press_x[i] = drv.x;
            drv.press_y[i] = drv.y;
        }
    }
    if (report.wheel) {
        drv.wheel = clamp(drv.wheel + (report.wheel < 0 ? -1 : 1), -WHEEL_MAX, WHEEL_MAX);
        drv.wheel_x = drv.x;
        drv.wheel_y = drv.y;
    }
    notify(cond | moved);
}

void key_pointer_place(int shown, int row, int col) {
    drv.key_shown = shown ? 1 : 0;
    drv.key_row = clamp(row, 0, SCREEN_ROWS - 1);
    drv.key_col = clamp(col, 0, SCREEN_COLS - 1);
}

int mouse_pointer_cell(int *row, int *col) {
    if (!drv.installed && drv.key_shown) {
        *row = drv.key_row;
        *col = drv.key_col;
        return 1;
    }
    if (!drv.installed || drv.shown < 0) return 0;
    *row = drv.y / CELL;
    *col = drv.x / CELL;
    return 1;
}

void mouse_int33(MouseRegs *r, MouseHandler handler) {
    if (!drv.installed) {  // no driver: nothing happens and every register reads zero
        r->ax = r->bx = r->cx = r->dx = 0;
        return;
    }
    switch (r->ax) {
    case 0:  // reset and status
        driver_reset();
        r->ax = 0xFFFF;
        r->bx = 2;
        break;
    case 1:  // show the pointer
        if (drv.shown < 0) drv.shown++;
        break;
    case 2:  // hide the pointer
        if (drv.shown > -0x7FFF) drv.shown--;
        break;
    case 3:  // position, button status and the wheel's clicks since the last call, as the
             // input taken so far left them: a loop that reads it on every pass takes no
             // input of its own, so its passes still take input one look at a time
        r->bx = (uint16_t)((drv.buttons & 3) | ((drv.wheel & 0xFF) << 8));
        r->cx = (uint16_t)(drv.wheel ? drv.wheel_x : drv.x);
        r->dx = (uint16_t)(drv.wheel ? drv.wheel_y : drv.y);
        drv.wheel = 0;
        break;
    case 4:  // set the pointer position
        drv.x = clamp((int16_t)r->cx, 0, GRID_W - 1);
        drv.y = clamp((int16_t)r->dx, 0, GRID_H - 1);
        if (drv.buttons & 1) drv.held = 1;  // placed during a drag: reports leave it there
        break;
    case 5: {  // button press information
        platform_pump(0);
        int b = r->bx;
        r->ax = (uint16_t)(drv.buttons & 3);
        if (b >= 0 && b < BUTTONS) {
            r->bx = (uint16_t)drv.presses[b];
            r->cx = (uint16_t)drv.press_x[b];
            r->dx = (uint16_t)drv.press_y[b];
            drv.presses[b] = 0;
        } else {
            r->bx = r->cx = r->dx = 0;
        }
        break;
    }
    case 11:  // motion counters since the last reading
        platform_pump(0);
        travel_advance(clock_us());
        r->cx = (uint16_t)(int16_t)axis_read(&drv.ax_x);
        r->dx = (uint16_t)(int16_t)axis_read(&drv.ax_y);
        break;
    case 12:  // install the event handler
        drv.mask = r->cx;
        drv.handler = handler;
        break;
    default:
        break;
    }
}
