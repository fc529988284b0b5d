// Benchmarks of the librarian's event loop on the real clock:
//  - processor time while the librarian waits for the user (the pointer between the panes,
//    a movement event pending, a blank click pending, the pointer resting on a border
//    once the list's end shows);
//  - the time the source pane takes to scroll from voices 0-22 to 77-99 while the pointer
//    rests on its bottom border. The scroll goes by the clock (one line at once, then 8
//    lines a second rising to 40 after a second), so about 2300 ms whatever the machine;
//    the figure shows that the passes keep up with the clock.
// The backend here stands for a terminal whose user does nothing: when no scripted input
// is due, an input poll sleeps for the time it was given, as the terminal's poll waits on
// its file descriptors. Drawing costs the program's own work only (nothing is presented).
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "librarian/librarian.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "ui/mouse.h"

namespace {

double now_s() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

double cpu_s() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
           u.ru_stime.tv_usec / 1e6;
}

enum StepKind { KEYS, MOUSE, REST, UNTIL_SCROLLED, END };

struct Step {
    StepKind kind;
    const char *keys;       // KEYS
    int col, row, buttons;  // MOUSE
    double seconds;         // REST
    const char *label;      // REST, UNTIL_SCROLLED
};

const Step script[] = {
    {KEYS, "bench-src.bnk\r", 0, 0, 0, 0, nullptr},
    {KEYS, "bench-dst.bnk\r", 0, 0, 0, 0, nullptr},
    {REST, nullptr, 0, 0, 0, 3.0, "idle, pointer between the panes, no event pending"},
    {MOUSE, nullptr, 60, 12, 0, 0, nullptr},
    {REST, nullptr, 0, 0, 0, 3.0, "idle, a movement event pending (hide/show each pass)"},
    {MOUSE, nullptr, 60, 12, 1, 0, nullptr},
    {MOUSE, nullptr, 60, 12, 0, 0, nullptr},
    {REST, nullptr, 0, 0, 0, 3.0, "idle, a blank click pending (slot rewritten each pass)"},
    {MOUSE, nullptr, 5, 24, 0, 0, nullptr},
    {UNTIL_SCROLLED, nullptr, 0, 0, 0, 0,
     "scroll source 0-22 to 77-99, pointer resting, by the clock"},
    {REST, nullptr, 0, 0, 0, 3.0, "idle, pointer resting on a border, the list at its end"},
    {KEYS, "\x1b \r", 0, 0, 0, 0, nullptr},  // LIBRARY MENU, Quit Lib Edit
    {END, nullptr, 0, 0, 0, 0, nullptr},
};

struct {
    int step;
    int started;
    double t0, c0;
    long polls;
} run;

// When the edge rate has given `lines` lines after the first, in milliseconds of resting.
double scroll_due_ms(int lines) {
    uint64_t us = 0;
    while (edge_steps_due(us) < lines) us += 1000;
    return us / 1e3;
}

void sleep_us(uint64_t us) {
    timespec ts = {(time_t)(us / 1000000u), (long)(us % 1000000u) * 1000L};
    nanosleep(&ts, nullptr);
}

void finish_step() {
    run.step++;
    run.started = 0;
}

int bench_poll(uint64_t wait_us) {
    const Step &s = script[run.step];
    switch (s.kind) {
    case KEYS:
        for (const char *k = s.keys; *k; k++) input_push_key((unsigned char)*k);
        finish_step();
        return 1;
    case MOUSE: {
        MouseReport r = {s.col * 8, s.row * 8, s.buttons, 0, clock_us(), 0};
        input_push_mouse(r);
        finish_step();
        return 1;
    }
    case REST:
    case UNTIL_SCROLLED: {
        if (!run.started) {
            run.started = 1;
            run.t0 = now_s();
            run.c0 = cpu_s();
            run.polls = 0;
        }
        run.polls++;
        double wall = now_s() - run.t0;
        int done =
            s.kind == REST ? wall >= s.seconds : video[1][1].ch == '7' && video[1][2].ch == '7';
        if (done) {
            double cpu = cpu_s() - run.c0;
            if (s.kind == REST) {
                printf("%-56s %6.3f%% of a core (%.2f s, %ld polls)\n", s.label, 100.0 * cpu / wall,
                       wall, run.polls);
                printf("BENCH|librarian %s|0.5 %% of a core|%.3f %%|%.2f\n", s.label,
                       100.0 * cpu / wall, 100.0 * cpu / wall / 0.5);
            } else {
                printf("%-56s %7.1f ms (the clock's rate: %.1f ms; cpu %.1f ms, %ld polls)\n",
                       s.label, wall * 1e3, scroll_due_ms(76), cpu * 1e3, run.polls);
                printf("BENCH|librarian %s|-|%.1f ms|-\n", s.label, wall * 1e3);
            }
            finish_step();
            return 0;
        }
        sleep_us(wait_us);
        return 0;
    }
    case END:
        sleep_us(wait_us);
        return 0;
    }
    return 0;
}

void nothing() {}
void no_bell() {}
int no_shell(const char *) { return -1; }

const Backend bench_backend = {
    "bench", nothing, bench_poll, no_bell, no_shell, nothing,
    nullptr, nullptr, nullptr,    nullptr, nullptr,
};

}  // namespace

int main() {
    char dir[] = "/tmp/tonrix-bench-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) return 1;
    FILE *fp = fopen("bench-src.bnk", "wb");
    if (!fp) return 1;
    fputs(" 0\n99\n", fp);
    for (int v = 0; v < 100; v++) {
        char rec[64] = {};
        snprintf(rec, 32, "Voice %02d", v);
        for (int i = 32; i < 64; i++) rec[i] = (char)(0x40 | ((v + i) & 15));
        fwrite(rec, 1, sizeof rec, fp);
    }
    fclose(fp);

    platform_set_backend(&bench_backend);
    video_reset();
    mouse_driver_install(1);
    program_start(START_DEVICES);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    run_librarian();
    platform_set_backend(&null_backend);

    unlink("bench-src.bnk");
    unlink("bench-dst.bnk");
    if (chdir("/") == 0) rmdir(dir);
    return 0;
}
