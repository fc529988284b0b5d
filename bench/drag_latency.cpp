// Drag latency: how long after a mouse report the control change that carries it has left
// the emulated MPU-401, and how long until the emulated instrument's sound carries it,
// while a value is dragged. Real clock.
//
// A backend of its own delivers a report every PERIOD_US (one cell up or down, left button
// held) to the mouse driver whenever the program next looks for input, or waits for it in
// the flush at the end of a drag pass; the drag loop reads it and sends the value.
//
// Drag latency (the in-process Six-Trak in its fast mode, so no wire time is included):
// the time the control change has left is taken at the first wait of the interface after
// its third byte was written. Two figures, p50 and p99 each:
// - from delivery: from the moment the driver takes the report;
// - from arrival: from the moment the report is due, which adds the time until the loop
//   next looks for input (the flush at the end of each pass gives way to input, so this
//   is short).
//
// Hand to ear (the in-process Six-Trak at the wire rate, as the program runs it, playing a
// held note through its sound on a private JACK server's dummy driver, 48 kHz, 256-frame
// periods): from the moment a report is due to the first output sample that carries the
// change it makes, that is, the end of the JACK cycle whose period took the change: a
// client of this program's own, fed by tonrix:out_1, runs in that cycle after the sound
// and notes the time. Where jackd is missing or cannot start the figure says so.
//
// Usage: bench_drag_latency [reports]   (default 2000; the hand to ear run takes half)
#include <jack/jack.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "editor/editor.h"
#include "midi/midi.h"
#include "platform/pc/mpu401.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "sixtrak/sixtrak.h"
#include "sound/audio.h"
#include "ui/mouse.h"
#include "ui/ui.h"
#include "voice/voice.h"

namespace {

enum {
    PERIOD_US = 7000,
    JACK_PERIOD = 256,
    JACK_RATE = 48000,
    EAR_MAX = 8192,  // hand to ear samples kept
};

// The value dragged: "Filt Cutoff Freq", at its place on the front-panel edit window. The
// pointer is on the value's first screen cell (one right of and one below its window
// position).
enum { CUTOFF = 19 };
const ParamDef &cutoff = param_table[CUTOFF];
const PanelPlace &cutoff_at = panel_places[CUTOFF];
const int CUTOFF_X = (cutoff_at.col + 1) * 8, CUTOFF_Y = (cutoff_at.row + 1) * 8;

// The run's state.
struct Bench {
    int reports_wanted;
    int reports_sent;  // motion reports delivered so far
    int pressed, released;
    uint64_t next_due;        // when the next report is due
    int pending;              // a delivered report whose control change has not left
    long writes_at_delivery;  // data bytes written when it was delivered
    uint64_t due, delivered;
    std::vector<double> from_delivery, from_arrival;
    int missed;  // reports superseded before their control change left
};
Bench b;

// Hand to ear: what the instrument's sound has been given, and when each change was heard.
struct Ear {
    unsigned given;           // audio_listen's events so far
    int heard_pending;        // a delivered report whose change the sound has not been given
    uint64_t heard_due;       // and when it was due
    unsigned event[EAR_MAX];  // the change's event: heard once audio_taken() reaches it
    uint64_t due[EAR_MAX];
    uint64_t out[EAR_MAX];       // when the cycle that took it ended (the ear's cycle)
    std::atomic<int> published;  // samples given to the ear
    std::atomic<int> heard;      // samples the ear has timed
    jack_client_t *client;
    jack_port_t *in;
};
Ear ear;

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
        ear.heard_pending = b.pressed;
        ear.heard_due = due;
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

void sleep_us(uint64_t us) {
    timespec ts = {(time_t)(us / 1000000u), (long)(us % 1000000u) * 1000L};
    nanosleep(&ts, nullptr);
}

void bench_wait(uint64_t us) {
    check_sent();
    sleep_us(us);
}

// The wait for input: until the next report is due, or the time is up.
int bench_wait_input(uint64_t us, int) {
    check_sent();
    uint64_t t = now_us();
    if (b.pressed && b.next_due > t) sleep_us(b.next_due - t < us ? b.next_due - t : us);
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

void report(const char *what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    printf("%-13s p50 %.3f ms  p99 %.3f ms  max %.3f ms  (%zu samples)\n", what, at(v, 0.5),
           at(v, 0.99), v.back() / 1000.0, v.size());
    // The table's lines: the goal is on p99.
    printf("BENCH|drag latency p50, %s|-|%.3f ms|-\n", what, at(v, 0.5));
    printf("BENCH|drag latency p99, %s|1 ms|%.3f ms|%.2f\n", what, at(v, 0.99), at(v, 0.99));
}

// Drags the cutoff from 64 for `reports` reports on window w. Returns the final value.
int drag(int w, int reports) {
    b.reports_wanted = reports;
    b.reports_sent = b.pressed = b.released = b.pending = b.missed = 0;
    b.from_delivery.clear();
    b.from_arrival.clear();
    return drag_value(w, cutoff_at.col, cutoff_at.row, 64, cutoff.max, cutoff_at.width,
                      cutoff.number, cutoff.shift);
}

// ---------------------------------------------------------------------------------------
// Hand to ear.
// ---------------------------------------------------------------------------------------

// What the instrument plays goes to its sound; the first change of the cutoff after a
// report is that report's, and is published to the ear.
void ear_listen(void *user, int kind, int a, int value) {
    audio_listen(user, kind, a, value);
    ear.given++;
    if (kind != SIXTRAK_SOUND_PARAM || a != CUTOFF || !ear.heard_pending) return;
    ear.heard_pending = 0;
    int n = ear.published.load();
    if (n >= EAR_MAX) return;
    ear.event[n] = ear.given;
    ear.due[n] = ear.heard_due;
    ear.published.store(n + 1);
}

// The ear's cycle: it runs after the sound's (its input is fed by the sound's output), so
// a change the sound has taken is in this cycle's output.
int ear_process(jack_nframes_t, void *) {
    unsigned taken = audio_taken();
    int n = ear.published.load(), h = ear.heard.load();
    uint64_t t = now_us();
    while (h < n && (int)(taken - ear.event[h]) >= 0) ear.out[h++] = t;
    ear.heard.store(h);
    return 0;
}

// A private JACK server on the dummy driver; its process id, or -1 when it cannot start.
pid_t start_jackd(const char *name) {
    char period[16];
    snprintf(period, sizeof period, "%d", JACK_PERIOD);
    fflush(stdout);  // what is printed so far is not the child's to print again
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
        execlp("jackd", "jackd", "-n", name, "--no-realtime", "-d", "dummy", "-r", "48000", "-p",
               period, (char *)nullptr);
        _exit(127);
    }
    return pid;
}

void stop_jackd(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
}

// Opens the ear's client on the server named by JACK_DEFAULT_SERVER, waiting up to 10 s for
// the server to come up. Returns 0, or -1.
int open_ear(pid_t jackd) {
    jack_set_error_function([](const char *) {});
    jack_set_info_function([](const char *) {});
    for (int tries = 0; tries < 100 && !ear.client; tries++) {
        jack_status_t status;
        ear.client = jack_client_open("tonrix-ear", JackNoStartServer, &status);
        if (ear.client) break;
        int st;
        if (waitpid(jackd, &st, WNOHANG) == jackd) return -1;  // it ended
        sleep_us(100000);
    }
    if (!ear.client) return -1;
    ear.in = jack_port_register(ear.client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    if (!ear.in || jack_set_process_callback(ear.client, ear_process, nullptr) != 0 ||
        jack_activate(ear.client) != 0)
        return -1;
    return 0;
}

// Runs the hand to ear figure on window w. Returns 0, or -1 when it could not run (the
// figure's line says why).
int hand_to_ear(int w, const char *memory, int reports) {
    const double period_ms = 1000.0 * (double)JACK_PERIOD / (double)JACK_RATE;
    const double goal = period_ms + 1.0;
    char name[64];
    snprintf(name, sizeof name, "tonrix-ear-%d", (int)getpid());
    setenv("JACK_DEFAULT_SERVER", name, 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    const char *why = nullptr;
    pid_t jackd = start_jackd(name);
    if (jackd < 0) why = "jackd cannot be started";
    if (!why && open_ear(jackd) != 0) why = "jackd could not start";
    if (!why && mpu_attach_sixtrak(memory, 1) != 0) why = "no emulated instrument";
    if (!why && audio_open("jack", 1) != 0) why = "the sound could not open on JACK";
    if (!why && jack_connect(ear.client, "tonrix:out_1", "tonrix-ear:in") != 0)
        why = "the ear could not be joined to the sound";
    if (why) {
        printf("hand to ear skipped: %s\n", why);
        printf("BENCH|hand to ear p99 (JACK dummy, %d-frame period)|%.2f ms|skipped: %s|-\n",
               JACK_PERIOD, goal, why);
        if (ear.client) jack_client_close(ear.client);
        audio_close();
        stop_jackd(jackd);
        return -1;
    }
    sixtrak_listen(mpu_sixtrak(), ear_listen, nullptr);
    link_start();
    program_change(0);
    note_on(57, 100);  // a held note, so the cutoff is heard
    midi_flush();
    drag(w, reports);
    note_off(57);
    midi_flush();
    jack_deactivate(ear.client);
    std::vector<double> v;
    for (int i = 0; i < ear.heard.load(); i++) v.push_back((double)(ear.out[i] - ear.due[i]));
    jack_client_close(ear.client);
    ear.client = nullptr;
    audio_close();
    stop_jackd(jackd);
    if (v.empty()) {
        printf("BENCH|hand to ear p99 (JACK dummy, %d-frame period)|%.2f ms|nothing heard|-\n",
               JACK_PERIOD, goal);
        return -1;
    }
    std::sort(v.begin(), v.end());
    printf(
        "hand to ear, report to the end of the JACK cycle whose output carries the change "
        "(period %d frames, %.2f ms): p50 %.3f ms  p99 %.3f ms  max %.3f ms  (%zu of %d "
        "changes)\n",
        JACK_PERIOD, period_ms, at(v, 0.5), at(v, 0.99), v.back() / 1000.0, v.size(),
        ear.published.load());
    printf("BENCH|hand to ear p50 (JACK dummy, %d-frame period)|-|%.3f ms|-\n", JACK_PERIOD,
           at(v, 0.5));
    printf(
        "BENCH|hand to ear p99 (JACK dummy, %d-frame period)|%.2f ms (period + 1)|%.3f ms|%.2f\n",
        JACK_PERIOD, goal, at(v, 0.99), at(v, 0.99) / goal);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    int reports = argc > 1 ? atoi(argv[1]) : 2000;
    if (reports < 10) reports = 10;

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
    int value = drag(w, reports);

    printf(
        "drag latency, report to control change out of the MPU-401 (no wire time), "
        "a report every %d us; final value %d, %d reports superseded\n",
        PERIOD_US, value, b.missed);
    report("from delivery", b.from_delivery);
    report("from arrival", b.from_arrival);

    hand_to_ear(w, memory, reports / 2);

    mpu_detach();
    unlink(memory);
    rmdir(dir);
    return 0;
}
