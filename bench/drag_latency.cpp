// Drag latency: how long after a mouse report the control change that carries it has left
// the emulated MPU-401, while a value is dragged. Real clock; the in-process Six-Trak in
// its fast mode, so no wire time is included.
//
// A backend of its own delivers a report every PERIOD_US (one cell up or down, left button
// held) to the mouse driver whenever the program next looks for input; the drag loop reads
// it and sends the value. The time the control change has left is taken at the first wait
// of the interface after its third byte was written (a wait comes within one status read,
// about 20 us, of that byte).
//
// Two figures, p50 and p99 each:
// - from delivery: from the moment the driver takes the report;
// - from arrival: from the moment the report is due, which adds the time until the loop
//   next looks for input (the loop's flush of MIDI input, about 5 ms, lies in between).
//
// Usage: bench_drag_latency [reports]   (default 2000)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <unistd.h>

#include "editor/editor.h"
#include "midi/midi.h"
#include "platform/pc/mpu401.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "ui/mouse.h"
#include "ui/ui.h"
#include "voice/voice.h"

namespace {

enum { PERIOD_US = 7000 };

// The value dragged: "Filt Cutoff Freq", at its place on the front-panel edit window. The
// pointer is on the value's first screen cell (one right of and one below its window
// position).
const ParamDef &cutoff = param_table[19];
const int CUTOFF_X = (cutoff.col + 1) * 8, CUTOFF_Y = (cutoff.row + 1) * 8;

struct {
    int reports_wanted;
    int reports_sent;  // motion reports delivered so far
    int pressed, released;
    uint64_t next_due;        // when the next report is due
    int pending;              // a delivered report whose control change has not left
    long writes_at_delivery;  // data bytes written when it was delivered
    uint64_t due, delivered;
    std::vector<double> from_delivery, from_arrival;
    int missed;  // reports superseded before their control change left
} b;

uint64_t now_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
}

// Takes the time of a control change that has left since the pending report.
void check_sent() {
    if (!b.pending) return;
    if (mpu_stats().data_writes < b.writes_at_delivery + 3) return;
    uint64_t t = now_us();
    b.from_delivery.push_back((double)(t - b.delivered));
    b.from_arrival.push_back((double)(t - b.due));
    b.pending = 0;
}

void deliver(int y, int buttons, uint64_t due) {
    uint64_t t = now_us();
    MouseReport r = {CUTOFF_X, y, buttons, 0, t, 0};
    if (b.pending) b.missed++;
    b.pending = 0;
    input_push_mouse(r);
    if (buttons & 1) {
        b.pending = b.pressed;  // the press itself is not a sample
        b.writes_at_delivery = mpu_stats().data_writes;
        b.due = due;
        b.delivered = t;
    }
}

int bench_poll(uint64_t) {
    check_sent();
    uint64_t t = now_us();
    if (!b.pressed) {
        deliver(CUTOFF_Y, 1, t);
        b.pressed = 1;
        b.next_due = t + PERIOD_US;
        return 1;
    }
    if (t < b.next_due) return 0;
    uint64_t due = b.next_due;
    b.next_due += PERIOD_US;
    if (b.reports_sent >= b.reports_wanted) {
        if (!b.released) deliver(CUTOFF_Y, 0, due);
        b.released = 1;
        return 1;
    }
    // Up and down by one cell in turn, so the value never rests at an end.
    deliver(CUTOFF_Y + (b.reports_sent % 2 ? 0 : 8), 1, due);
    b.reports_sent++;
    return 1;
}

void bench_wait(uint64_t us) {
    check_sent();
    timespec ts = {(time_t)(us / 1000000u), (long)(us % 1000000u) * 1000L};
    nanosleep(&ts, nullptr);
}

void nothing() {}
int no_shell(const char *) { return -1; }

const Backend bench_backend = {
    "bench", nothing, bench_poll, nothing, no_shell, nothing, nullptr, nullptr, bench_wait, nullptr,
};

void report(const char *what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    auto at = [&v](double q) { return v[(size_t)(q * (double)(v.size() - 1))] / 1000.0; };
    printf("%-13s p50 %.3f ms  p99 %.3f ms  max %.3f ms  (%zu samples)\n", what, at(0.5), at(0.99),
           v.back() / 1000.0, v.size());
    // The table's lines: the goal is on p99.
    printf("BENCH|drag latency p50, %s|-|%.3f ms|-\n", what, at(0.5));
    printf("BENCH|drag latency p99, %s|2 ms|%.3f ms|%.2f\n", what, at(0.99), at(0.99) / 2.0);
}

}  // namespace

int main(int argc, char **argv) {
    b.reports_wanted = argc > 1 ? atoi(argv[1]) : 2000;
    if (b.reports_wanted < 10) b.reports_wanted = 10;

    char dir[] = "/tmp/tonrix-bench-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    char memory[64];
    snprintf(memory, sizeof memory, "%s/sixtrak.mem", dir);

    platform_set_backend(&bench_backend);
    video_reset();
    mouse_driver_install(1);
    mpu_power_up();
    if (mpu_attach_sixtrak(memory, 0) != 0) return 1;

    program_start(START_DEVICES);
    set_colors(PAL_NORMAL, PAL_NORMAL);
    int w = win_open(0, 0, 24, 79, 1);
    int value = drag_value(w, cutoff.col, cutoff.row, 64, cutoff.max, cutoff.width, cutoff.number,
                           cutoff.shift);

    printf(
        "drag latency, report to control change out of the MPU-401 (no wire time), "
        "a report every %d us; final value %d, %d reports superseded\n",
        PERIOD_US, value, b.missed);
    report("from delivery", b.from_delivery);
    report("from arrival", b.from_arrival);

    mpu_detach();
    unlink(memory);
    rmdir(dir);
    return 0;
}
