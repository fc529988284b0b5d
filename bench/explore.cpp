// Exploring, timed: how long after the key the variations screen has drawn its eight
// variations and the first is heard, and how long a morph step takes from a mouse report
// on the morph line to its control changes leaving the emulated MPU-401. Real clock, an
// editing loop as Edit Disk's on a voice the instrument plays already (sent with `a`).
// The variations run on the in-process Six-Trak at the wire rate, as the program runs it
// (heard: the instrument has taken the Note On, after the values that differ); the morph
// runs in its fast mode (no wire time), as the drag latency's figures do. The screen is
// video memory: the terminal's bytes are the terminal benchmarks'.
//
// A backend of its own delivers the input when it is due, whenever the program next looks
// for input or waits for it:
// - variations: `a` once, then `v` in the editing loop, then, once the instrument has taken the
// first
//   variation's Note On (that is "heard"), Esc; again after a pause, RUNS times;
// - morph: `m` (the morph line from the edited voice, all 0, to one of every value at its
//   max), a left press on the line, then a report every PERIOD_US moving the pointer one
//   cell right and back, the button held; the step's time is taken at the first wait of
//   the interface after all of its control changes were written (from arrival: from when
//   the report was due).
//
// Usage: bench_explore [runs] [reports]   (default 200 and 2000)
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "editor/editor.h"
#include "midi/midi.h"
#include "platform/pc/mpu401.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "sixtrak/sixtrak.h"
#include "ui/mouse.h"
#include "ui/ui.h"
#include "voice/explore.h"
#include "voice/voice.h"

namespace {

enum {
    PAUSE_US = 30000,  // between two runs of the variations screen
    PERIOD_US = 7000,  // between two reports on the morph line
    MORPH_ROW = 20,    // the morph line's window row, its first cell at window column 3
    LINE_COL = 3,
    FROM_STEP = 16,  // the reports move between these two steps of 32
    KEYS_SETTLE_US = 20000,
};

enum Phase {
    AUDITION,
    VARY_KEY,
    VARY_HEARING,
    VARY_PAUSE,
    MORPH_OPEN,
    MORPH_PRESS,
    MORPH_DRAG,
    ENDING,
    DONE
};

// The run's state.
struct Bench {
    int runs_wanted, reports_wanted;
    Phase phase;
    int runs, reports;
    uint64_t next_due, due, key_at;
    int heard;           // the instrument took the test note since the key
    int pending;         // a report whose step's control changes have not all left
    long writes_needed;  // data bytes written when they all have
    int cell;            // the pointer's cell along the line, from its first
    int ends;            // Esc keys left to deliver when ending
    std::vector<double> first_heard, step_from_arrival;
    int16_t a[PARAM_COUNT], b[PARAM_COUNT];
};
Bench b;

uint64_t now_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
}

void sleep_us(uint64_t us) {
    timespec ts = {(time_t)(us / 1000000u), (long)(us % 1000000u) * 1000L};
    nanosleep(&ts, nullptr);
}

// What the instrument takes: the test note's Note On after the key is the first heard.
void listen(void *, int kind, int, int) {
    if (kind != SIXTRAK_SOUND_NOTE_ON || b.phase != VARY_HEARING || b.heard) return;
    b.heard = 1;
    b.first_heard.push_back((double)(now_us() - b.key_at));
}

// The number of control changes between the voices at two steps of the line.
int changes_between(int from, int to) {
    int16_t x[PARAM_COUNT], y[PARAM_COUNT];
    explore_morph(b.a, b.b, from, 32, x, 0);
    explore_morph(b.a, b.b, to, 32, y, 0);
    int n = 0;
    for (int i = 0; i < PARAM_COUNT; i++) n += x[i] != y[i];
    return n;
}

void check_sent() {
    if (!b.pending || mpu_stats().data_writes < b.writes_needed) return;
    b.step_from_arrival.push_back((double)(now_us() - b.due));
    b.pending = 0;
}

void report_at(int cell, int buttons) {
    MouseReport r = {(LINE_COL + 1 + cell) * 8, (MORPH_ROW + 1) * 8, buttons, 0, now_us(), 0};
    input_push_mouse(r);
}

int bench_poll(uint64_t) {
    check_sent();
    uint64_t t = now_us();
    switch (b.phase) {
    case AUDITION:
        input_push_key('a');
        b.phase = VARY_PAUSE;
        b.next_due = t + PAUSE_US;
        return 1;
    case VARY_KEY:
        b.phase = VARY_HEARING;
        b.heard = 0;
        b.key_at = t;
        input_push_key('v');
        return 1;
    case VARY_HEARING:
        if (!b.heard) return 0;
        input_push_key(27);
        b.runs++;
        b.phase = VARY_PAUSE;
        b.next_due = t + PAUSE_US;
        return 1;
    case VARY_PAUSE:
        if (t < b.next_due) return 0;
        if (b.runs < b.runs_wanted) {
            b.phase = VARY_KEY;
        } else {
            b.phase = ENDING;  // the editing loop ends; the morph runs in a loop of its own
            b.ends = 1;
        }
        return 0;
    case MORPH_OPEN:
        input_push_key('m');
        b.phase = MORPH_PRESS;
        b.next_due = t + KEYS_SETTLE_US;
        return 1;
    case MORPH_PRESS:
        if (t < b.next_due) return 0;
        b.cell = FROM_STEP;
        report_at(b.cell, 0);
        report_at(b.cell, 1);
        b.phase = MORPH_DRAG;
        b.next_due = t + KEYS_SETTLE_US;
        return 1;
    case MORPH_DRAG: {
        if (t < b.next_due) return 0;
        uint64_t due = b.next_due;
        b.next_due += PERIOD_US;
        if (b.reports >= b.reports_wanted) {
            report_at(b.cell, 0);
            b.phase = ENDING;
            b.ends = 2;  // the morph line, then the editing loop
            b.next_due = t + KEYS_SETTLE_US;
            return 1;
        }
        int to = b.cell == FROM_STEP ? FROM_STEP + 1 : FROM_STEP;
        b.pending = 0;
        b.writes_needed = mpu_stats().data_writes + 3L * changes_between(b.cell, to);
        b.pending = b.writes_needed > mpu_stats().data_writes;
        b.due = due;
        b.cell = to;
        report_at(b.cell, 1);
        b.reports++;
        return 1;
    }
    case ENDING:
        if (t < b.next_due) return 0;
        if (b.ends == 0) {
            b.phase = DONE;
            return 0;
        }
        b.ends--;
        input_push_key(27);
        b.next_due = t + KEYS_SETTLE_US;
        return 1;
    case DONE:
        return 0;
    }
    return 0;
}

void bench_wait(uint64_t us) {
    check_sent();
    sleep_us(us);
}

// The wait for input: until the next input is due, or the time is up.
int bench_wait_input(uint64_t us, int) {
    check_sent();
    uint64_t t = now_us();
    if (b.next_due > t) sleep_us(b.next_due - t < us ? b.next_due - t : us);
    return bench_poll(0);
}

void nothing() {}
int no_shell(const char *) { return -1; }

const Backend bench_backend = {
    "bench", nothing, bench_poll, nothing, no_shell,         nothing,
    nullptr, nullptr, bench_wait, nullptr, bench_wait_input,
};

double at(const std::vector<double> &sorted, double q) {
    return sorted[(size_t)(q * (double)(sorted.size() - 1))] / 1000.0;
}

void report(const char *what, const char *goal, double goal_ms, std::vector<double> v) {
    if (v.empty()) {
        printf("BENCH|%s p99|%s|no samples|-\n", what, goal);
        return;
    }
    std::sort(v.begin(), v.end());
    printf("%s: p50 %.3f ms  p99 %.3f ms  max %.3f ms  (%zu samples)\n", what, at(v, 0.5),
           at(v, 0.99), v.back() / 1000.0, v.size());
    printf("BENCH|%s p50|-|%.3f ms|-\n", what, at(v, 0.5));
    printf("BENCH|%s p99|%s|%.3f ms|%.2f\n", what, goal, at(v, 0.99), at(v, 0.99) / goal_ms);
}

// The editor the loop runs on: a listing of the 36 values in two columns, as Edit Disk's.
int window = -1;
int no_hit(int, int) { return -1; }
void place(int i, int *row, int *col) {
    *row = 2 + i % 18;
    *col = (i < 18 ? 32 : 71) - panel_places[i].width;
}
void esc_ends(int key) {
    if (key == 27) mouse_state.event = MOUSE_RIGHT_DOWN;
}
int towards(int16_t *to) {
    memcpy(to, b.b, sizeof b.b);
    return 0;
}
void no_rows() {}

}  // namespace

int main(int argc, char **argv) {
    b.runs_wanted = argc > 1 ? atoi(argv[1]) : 200;
    b.reports_wanted = argc > 2 ? atoi(argv[2]) : 2000;
    if (b.runs_wanted < 10) b.runs_wanted = 10;
    if (b.reports_wanted < 10) b.reports_wanted = 10;

    char dir[] = "/tmp/tonrix-bench-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    char memory[64];
    snprintf(memory, sizeof memory, "%s/sixtrak.mem", dir);

    platform_set_backend(&bench_backend);
    video_reset();
    mouse_driver_install(1);
    mpu_power_up();
    if (mpu_attach_sixtrak(memory, 1) != 0) return 1;
    program_start(START_DEVICES);
    sixtrak_listen(mpu_sixtrak(), listen, nullptr);

    for (int i = 0; i < PARAM_COUNT; i++) {
        b.a[i] = 0;
        b.b[i] = param_table[i].max;
        param_values[i] = 0;
    }
    set_colors(PAL_NORMAL, PAL_NORMAL);
    window = win_open(0, 0, 24, 79, 1);
    vary_seed(1);
    const EditVariant listing = {
        .window = &window,
        .hit = no_hit,
        .place = place,
        .key = esc_ends,
        .begin = nullptr,
        .centre_pointer = 1,
        .audition = 1,
        .key_pointer = 0,
        .screen_order = 0,
        .arrows_focus = 0,
        .voice_number = nullptr,
        .help = nullptr,
        .voice = nullptr,
        .morph_target = towards,
        .morph_row = MORPH_ROW,
        .morph_rows_back = no_rows,
    };
    b.phase = AUDITION;
    edit_loop(listing);

    // The morph, on the instrument in its fast mode.
    mpu_detach();
    if (mpu_attach_sixtrak(memory, 0) != 0) return 1;
    sixtrak_listen(mpu_sixtrak(), listen, nullptr);
    b.phase = MORPH_OPEN;
    edit_loop(listing);

    printf(
        "variations: from the key to the first variation's Note On taken by the instrument "
        "at the wire rate, eight drawn before it, amount \"%s\"; %d runs\n",
        vary_amount_names[VARY_SOME], b.runs);
    report("variations: eight drawn, the first heard", "30 ms", 30.0, b.first_heard);
    printf(
        "morph: from a report on the line being due to its step's control changes out of "
        "the MPU-401 (no wire time), a report every %d us\n",
        PERIOD_US);
    report("morph step from arrival", "1 ms", 1.0, b.step_from_arrival);

    mpu_detach();
    unlink(memory);
    rmdir(dir);
    return 0;
}
