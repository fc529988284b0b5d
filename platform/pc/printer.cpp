// The printer stream (PRN): a file appended to, or a command given the sheet on its
// standard input.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/pc/pc.h"

enum {
    PRN_DEST_SIZE = 1024,
    PRN_WAIT_MS = 1000,     // how long printing may hold the program
    PRN_STEP_US = 5000,     // how often a print command is looked at meanwhile
    PRN_CHILDREN_MAX = 16,  // print commands left running at once
    PRN_LOOK_US = 100000,   // how often those are looked at for their end
};

// The printer's state: where the stream goes, and the print commands left running.
static struct {
    char dest[PRN_DEST_SIZE];          // "|command" or a file name
    pid_t children[PRN_CHILDREN_MAX];  // print commands still running, to be reaped
    int child_count;
} printer = {
    .dest = "tonrix.prn",
    .children = {},
    .child_count = 0,
};

// ---------------------------------------------------------------------------------------
// ---------------------------------------------------------------------------------------
// Printer: a file appended to, or a command given the sheet on its standard input.
//
// Printing never holds the screen for more than PRN_WAIT_MS: a printer file is opened
// without blocking (a FIFO without a reader is not ready), and a print command reads the
// sheet from a file of its own, so that nothing of ours waits on its pipe. A command still
// running after that time is taken as printing and reaped later.
// ---------------------------------------------------------------------------------------
static uint64_t real_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

const char *prn_destination() { return printer.dest; }

void prn_select(const char *dest) {
    const char *d = dest ? dest : "tonrix.prn";
    snprintf(printer.dest, sizeof printer.dest, "%s", d);
}

// Takes back the print commands that have ended since they were left running.
static void prn_reap() {
    int kept = 0;
    for (int i = 0; i < printer.child_count; i++) {
        pid_t pid = printer.children[i];
        if (waitpid(pid, nullptr, WNOHANG) == 0) printer.children[kept++] = pid;
    }
    printer.child_count = kept;
}

// Writes all of bytes to fd, waiting for a slow reader until `deadline` (real_ms). Returns
// 0, or -1.
static int write_all_until(int fd, const unsigned char *bytes, size_t n, uint64_t deadline) {
    while (n > 0) {
        ssize_t w = write(fd, bytes, n);
        if (w > 0) {
            bytes += w;
            n -= (size_t)w;
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w == 0 || errno != EAGAIN) return -1;
        uint64_t now = real_ms();
        if (now >= deadline) return -1;
        pollfd p = {fd, POLLOUT, 0};
        poll(&p, 1, (int)(deadline - now));
    }
    return 0;
}

// Appends the sheet to the file `path`. A regular file that cannot take all of it is cut
// back to its length before. Returns 0, or -1.
static int prn_to_file(const char *path, const void *bytes, size_t n) {
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat st;
    off_t before = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
    int ok = write_all_until(fd, (const unsigned char *)bytes, n, real_ms() + PRN_WAIT_MS) == 0;
    if (!ok && before >= 0 && ftruncate(fd, before) != 0) {
        // nothing more can be done for the file
    }
    if (close(fd) != 0) ok = 0;
    return ok ? 0 : -1;
}

// Runs `command` through the shell with the sheet as its standard input; its output goes
// where the program's standard error goes. Returns 0 when it ended well or still runs
// after PRN_WAIT_MS, -1 when it could not start, failed or was killed in that time.
static int prn_to_command(const char *command, const void *bytes, size_t n) {
    int fd = memfd_create("tonrix-sheet", MFD_CLOEXEC);
    if (fd < 0) return -1;
    int r = -1;
    pid_t pid;
    if (write_all_until(fd, (const unsigned char *)bytes, n, real_ms()) != 0 ||
        lseek(fd, 0, SEEK_SET) != 0)
        goto done;
    if (printer.child_count == PRN_CHILDREN_MAX) goto done;  // that many still printing
    pid = fork();
    if (pid < 0) goto done;
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);  // ignored here, not in the command
        dup2(fd, STDIN_FILENO);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execl("/bin/sh", "sh", "-c", command, (char *)nullptr);
        _exit(127);
    }
    {
        uint64_t deadline = real_ms() + PRN_WAIT_MS;
        int st = 0;
        for (;;) {
            pid_t w = waitpid(pid, &st, WNOHANG);
            if (w == pid) {
                r = WIFEXITED(st) && WEXITSTATUS(st) == 0 ? 0 : -1;
                break;
            }
            if (w < 0 && errno != EINTR) break;
            if (real_ms() >= deadline) {
                printer.children[printer.child_count++] = pid;
                r = 0;
                break;
            }
            timespec step = {0, PRN_STEP_US * 1000L};
            nanosleep(&step, nullptr);
        }
    }
done:
    close(fd);
    return r;
}

void prn_take_ended() {
    if (printer.child_count == 0) return;
    prn_reap();
    // While one still prints, a resting program looks again soon.
    if (printer.child_count > 0) platform_wake_at(clock_us() + PRN_LOOK_US);
}

int prn_write(const void *bytes, size_t n) {
    signal(SIGPIPE, SIG_IGN);  // a reader that goes away is a failed write, not our end
    prn_reap();
    const char *d = printer.dest;
    return d[0] == '|' ? prn_to_command(d + 1, bytes, n) : prn_to_file(d, bytes, n);
}
