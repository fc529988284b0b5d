// Terminal output of a drag: how many bytes the terminal backend writes for each step of
// a value being dragged in the editor in synth, measured on a pseudo-terminal of 80 x 25
// (TERM=xterm-256color, UTF-8, mouse reports by cell).
//
// A child process runs the editor on the pseudo-terminal; this process plays the user: it
// takes voice 0, presses the left button on "Filt Cutoff Freq" and moves the pointer one
// cell at a time, slowly (each move is one value step), reading everything the terminal is
// sent. The figure is the bytes written between the moves, per step; the press and the
// release are reported apart.
//
// Usage: bench_drag_terminal [steps]   (default 40); BENCH_DUMP=file keeps the bytes.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/editor.h"
#include "midi/midi.h"
#include "platform/pc/mpu401.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "terminal/terminal.h"
#include "ui/mouse.h"
#include "ui/ui.h"
#include "voice/voice.h"

namespace {

enum { QUIET_MS = 200 };

// The value dragged: "Filt Cutoff Freq". Its first screen cell is one right of and one
// below its window position; terminal cells count from 1.
const PanelPlace &cutoff = panel_places[19];
const int CUTOFF_COL = cutoff.col + 2, CUTOFF_ROW = cutoff.row + 2;

// Runs the editor on the terminal that is standard input and output. Never returns.
[[noreturn]] void child(const char *dir) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    if (chdir(dir) != 0) _exit(3);
    if (mpu_attach_sixtrak("sixtrak.mem", 1) != 0) _exit(4);
    if (terminal_open(1) != 0) _exit(5);
    platform_set_backend(&terminal_backend);
    mouse_driver_install(terminal_mouse_present());
    program_start(START_DEVICES);
    set_colors(PAL_NORMAL, PAL_NORMAL);
    for (;;) edit_synth_voice();
}

// Where the bytes of each stage are written when BENCH_DUMP names a file, else nullptr.
FILE *dump;

// Reads what the terminal is sent until nothing comes for QUIET_MS. Returns the count.
long drain(int fd, const char *stage) {
    long total = 0;
    char buf[65536];
    if (dump) fprintf(dump, "\n--- %s\n", stage);
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, QUIET_MS);
        if (r <= 0) return total;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return total;
        if (dump) fwrite(buf, 1, (size_t)n, dump);
        total += n;
    }
}

void send(int fd, const std::string &s) {
    if (write(fd, s.data(), s.size()) != (ssize_t)s.size()) perror("write");
}

// An SGR mouse report: button code, 1-based column and row, press (M) or release (m).
std::string sgr(int code, int col, int row, char kind) {
    char buf[32];
    snprintf(buf, sizeof buf, "\x1b[<%d;%d;%d%c", code, col, row, kind);
    return buf;
}

}  // namespace

int main(int argc, char **argv) {
    int steps = argc > 1 ? atoi(argv[1]) : 40;
    if (steps < 2) steps = 2;
    const char *dump_name = getenv("BENCH_DUMP");
    if (dump_name) dump = fopen(dump_name, "wb");

    char dir[] = "/tmp/tonrix-bench-XXXXXX";
    if (!mkdtemp(dir)) return 1;

    winsize ws = {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) {
        perror("forkpty");
        return 1;
    }
    if (pid == 0) child(dir);

    long start = drain(master, "start");  // the edit window and the voice prompt
    send(master, "\r");                   // voice 0
    long shown = drain(master, "voice shown");
    send(master, sgr(35, CUTOFF_COL, CUTOFF_ROW, 'M'));  // the pointer onto the value
    drain(master, "pointer");
    send(master, sgr(0, CUTOFF_COL, CUTOFF_ROW, 'M'));  // the left button goes down
    long press = drain(master, "press");
    long moves = 0;
    for (int k = 0; k < steps; k++) {
        int row = CUTOFF_ROW + (k % 2 == 0 ? 1 : 0);  // down a cell, back up, and so on
        send(master, sgr(32, CUTOFF_COL, row, 'M'));
        moves += drain(master, "step");
    }
    send(master, sgr(0, CUTOFF_COL, CUTOFF_ROW, 'm'));
    long release = drain(master, "release");

    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    char path[64];
    snprintf(path, sizeof path, "%s/sixtrak.mem", dir);
    unlink(path);
    rmdir(dir);

    if (start == 0 || shown == 0) {
        fprintf(stderr, "bench_drag_terminal: the editor did not draw (child status %d)\n", status);
        return 1;
    }
    printf("terminal bytes: first screen %ld, voice shown %ld, press %ld, release %ld\n", start,
           shown, press, release);
    printf("drag: %d steps, %ld bytes, %.1f bytes per step\n", steps, moves, (double)moves / steps);
    printf("BENCH|terminal bytes per drag step (mean of %d)|40 B|%.1f B|%.2f\n", steps,
           (double)moves / steps, (double)moves / steps / 40.0);
    return 0;
}
