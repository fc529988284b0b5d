// Benchmarks of the program on a terminal: build/tonrix runs on a pseudo-terminal of
// 80 x 25 (TERM=xterm-256color) and this program plays the terminal.
//
//   start to menu    from the start of the process to "MAIN MENU" on the terminal
//                    (median of 5 starts; it includes the MIDI flush's one time-out)
//   idle CPU         processor time used while the main menu waits, over 10 s
//   resting states   processor time and wake-ups a second (voluntary context switches
//                    of all the process's threads) while each kind of waiting loop waits
//                    with nothing happening: menus, a message box, prompts, both editors,
//                    the librarian; 4 s each
//   drag held still  processor time and wake-ups a second while the left button is held
//                    still on a value in the editor in synth (every pass of the drag
//                    loop sends the value and drains MIDI input), over 10 s
//   bytes per key    bytes written to the terminal for one Down key in the main menu
//   peak RSS         the process's largest resident set, at its end
//
// usage: bench_terminal [path/to/tonrix]   (default: tonrix beside this program)
#include <dirent.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static double now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

struct Run {
    pid_t pid = -1;
    int fd = -1;
    std::string out;
    double t_start = 0;
};

static std::string program, work_dir;

static int start(Run &r, const char *option = nullptr) {
    struct winsize ws = {25, 80, 0, 0};
    std::string memory = work_dir + "/sixtrak.mem";
    r.t_start = now_ms();
    r.pid = forkpty(&r.fd, nullptr, nullptr, &ws);
    if (r.pid < 0) return -1;
    if (r.pid == 0) {
        if (chdir(work_dir.c_str()) != 0) _exit(126);
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        unsetenv("LC_ALL");
        // No sound: an audio server's cycles are not the program's waiting.
        execl(program.c_str(), program.c_str(), "--synth-memory", memory.c_str(), "--audio", "none",
              option, (char *)nullptr);
        _exit(127);
    }
    return 0;
}

// Reads what the program writes for up to timeout_ms. Returns the number of bytes.
static size_t drain(Run &r, int timeout_ms) {
    char buf[65536];
    size_t total = 0;
    pollfd p = {r.fd, POLLIN, 0};
    while (poll(&p, 1, timeout_ms) > 0) {
        ssize_t n = read(r.fd, buf, sizeof buf);
        if (n <= 0) break;
        r.out.append(buf, (size_t)n);
        total += (size_t)n;
    }
    return total;
}

// Reads until `text` has appeared or 5 s have passed. Returns the time it appeared, or -1.
static double wait_for(Run &r, const char *text) {
    double limit = now_ms() + 5000;
    char buf[65536];
    pollfd p = {r.fd, POLLIN, 0};
    while (now_ms() < limit) {
        if (r.out.find(text) != std::string::npos) return now_ms();
        if (poll(&p, 1, 50) <= 0) continue;
        ssize_t n = read(r.fd, buf, sizeof buf);
        if (n <= 0) return -1;
        r.out.append(buf, (size_t)n);
    }
    return -1;
}

static void send(Run &r, const char *bytes) {
    if (write(r.fd, bytes, strlen(bytes)) < 0) perror("write");
}

// Quits through the quit question. Returns the peak RSS in kB, or -1.
static long quit(Run &r) {
    send(r, "\x1b");
    drain(r, 200);
    send(r, "y");
    rusage ru = {};
    int status = 0;
    double limit = now_ms() + 5000;
    while (now_ms() < limit) {
        drain(r, 20);
        pid_t w = wait4(r.pid, &status, WNOHANG, &ru);
        if (w == r.pid) {
            close(r.fd);
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ru.ru_maxrss : -1;
        }
    }
    kill(r.pid, SIGKILL);
    waitpid(r.pid, &status, 0);
    close(r.fd);
    return -1;
}

// The processor time used so far by process pid, in seconds: from the scheduler's
// nanosecond count when the kernel keeps it, else from the clock ticks.
static double cpu_seconds(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/schedstat", (int)pid);
    if (FILE *fp = fopen(path, "r")) {
        unsigned long long ns = 0;
        int got = fscanf(fp, "%llu", &ns);
        fclose(fp);
        if (got == 1) return (double)ns / 1e9;
    }
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    FILE *fp = fopen(path, "r");
    if (!fp) return -1;
    char line[4096];
    size_t n = fread(line, 1, sizeof line - 1, fp);
    fclose(fp);
    line[n] = 0;
    const char *p = strrchr(line, ')');
    if (!p) return -1;
    unsigned long utime = 0, stime = 0;
    // fields after the command: state ppid pgrp session tty tpgid flags minflt cminflt
    // majflt cmajflt utime stime
    if (sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return -1;
    return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

// The processor time (s) and voluntary context switches of all threads of process pid,
// from each thread's scheduler figures. Returns 0, or -1.
static int thread_totals(pid_t pid, double *cpu_s, long *switches) {
    char path[128];
    snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
    DIR *d = opendir(path);
    if (!d) return -1;
    *cpu_s = 0;
    *switches = 0;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        char f[300];
        snprintf(f, sizeof f, "/proc/%d/task/%s/schedstat", (int)pid, e->d_name);
        if (FILE *fp = fopen(f, "r")) {
            unsigned long long ns = 0;
            if (fscanf(fp, "%llu", &ns) == 1) *cpu_s += (double)ns / 1e9;
            fclose(fp);
        }
        snprintf(f, sizeof f, "/proc/%d/task/%s/status", (int)pid, e->d_name);
        if (FILE *fp = fopen(f, "r")) {
            char line[256];
            long v;
            while (fgets(line, sizeof line, fp))
                if (sscanf(line, "voluntary_ctxt_switches: %ld", &v) == 1) *switches += v;
            fclose(fp);
        }
    }
    closedir(d);
    return 0;
}

// One resting state: how to reach it from the previous one, and what shows once there.
struct RestingState {
    const char *name;
    const char *keys;   // sent to reach it
    const char *shows;  // sent to the terminal once there; "": the output falls quiet
};

// The resting figures of one state, measured over `ms`.
struct Resting {
    double cpu_pct, wakeups;
};

static int measure_resting(Run &r, const RestingState &st, int ms, Resting *out) {
    size_t from = r.out.size();
    if (*st.keys) send(r, st.keys);
    double limit = now_ms() + 5000;
    while (*st.shows && r.out.find(st.shows, from) == std::string::npos) {
        if (now_ms() > limit) {
            fprintf(stderr, "bench: \"%s\" never showed for %s\n", st.shows, st.name);
            return -1;
        }
        drain(r, 50);
    }
    drain(r, 500);  // whatever follows the drawing
    double c0, c1;
    long w0, w1;
    if (thread_totals(r.pid, &c0, &w0) != 0) return -1;
    double t0 = now_ms();
    drain(r, ms);
    double t1 = now_ms();
    if (thread_totals(r.pid, &c1, &w1) != 0) return -1;
    double secs = (t1 - t0) / 1000.0;
    out->cpu_pct = (c1 - c0) / secs * 100.0;
    out->wakeups = (double)(w1 - w0) / secs;
    return 0;
}

// A drag held still on Filt Cutoff Freq in the editor in synth: the left button goes down
// on the value's first screen cell (window row 3, column 49: cell 50 of row 4, 1-based in
// the report) and stays down, the mouse unmoved, for `ms`; then it is let go.
static int measure_drag_hold(Run &r, int ms, Resting *out) {
    send(r, "\x1b[<0;51;5M");
    drain(r, 300);  // the name line and the first passes
    double c0, c1;
    long w0, w1;
    if (thread_totals(r.pid, &c0, &w0) != 0) return -1;
    double t0 = now_ms();
    drain(r, ms);
    double t1 = now_ms();
    if (thread_totals(r.pid, &c1, &w1) != 0) return -1;
    send(r, "\x1b[<0;51;5m");
    drain(r, 300);
    double secs = (t1 - t0) / 1000.0;
    out->cpu_pct = (c1 - c0) / secs * 100.0;
    out->wakeups = (double)(w1 - w0) / secs;
    return 0;
}

static const char bank_file[] = "bank.bnk";

// A bank of voices 0 to 4 in the work directory, for the disk editor and the librarian.
static int write_bank() {
    std::string path = work_dir + "/" + bank_file;
    FILE *fp = fopen(path.c_str(), "wb");
    if (!fp) return -1;
    fputs(" 0\n 4\n", fp);
    for (int v = 0; v < 5; v++) {
        char name[32] = {};
        snprintf(name, sizeof name, "VOICE %d", v);
        fwrite(name, 1, sizeof name, fp);
        for (int i = 0; i < 32; i++) fputc(0x40 | ((v + 3 * i) & 15), fp);
    }
    return fclose(fp) == 0 ? 0 : -1;
}

int main(int argc, char **argv) {
    if (argc > 1) {
        program = argv[1];
    } else {
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return 1;
        self[n] = 0;
        std::string s(self);
        program = s.substr(0, s.rfind('/')) + "/tonrix";
    }
    char dir[] = "/tmp/tonrix-bench-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    work_dir = dir;

    // Start to menu: the first start makes the emulated instrument's memory file.
    std::vector<double> starts;
    long rss = 0;
    for (int i = 0; i < 6; i++) {
        Run r;
        if (start(r) != 0) return 1;
        double t = wait_for(r, "MAIN MENU");
        if (t < 0) {
            fprintf(stderr, "bench: no main menu from %s\n", program.c_str());
            return 1;
        }
        if (i > 0) starts.push_back(t - r.t_start);
        drain(r, 200);
        long k = quit(r);
        rss = std::max(rss, k);
    }
    std::sort(starts.begin(), starts.end());

    Run r;
    if (start(r) != 0 || wait_for(r, "MAIN MENU") < 0) return 1;
    drain(r, 500);

    // Idle: 10 s of the menu waiting for a key.
    double c0 = cpu_seconds(r.pid), t0 = now_ms();
    drain(r, 10000);
    double c1 = cpu_seconds(r.pid), t1 = now_ms();
    double idle_pct = (c1 - c0) / ((t1 - t0) / 1000.0) * 100.0;

    // Bytes for each Down key, through the wrap-around and back to the first item.
    std::vector<size_t> bytes;
    for (int i = 0; i < 14; i++) {
        send(r, "\x1b[B");
        bytes.push_back(drain(r, 150));
    }
    long k = quit(r);
    rss = std::max(rss, k);

    // The resting states, one run without a mouse for the start-up message box, one with.
    static const RestingState no_mouse_states[] = {
        {"message box", "", "You cannot edit synth voices"},
    };
    static const RestingState states[] = {
        {"main menu", "", "MAIN MENU"},
        {"number prompt", "\x1b[B\x1b[B\r", "Enter the number of the voice"},
        {"editor in synth", "1\r", ""},  // the panel's labels go out in pieces
        {"EDIT MENU", "\x1b", "EDIT MENU"},
        {"string prompt", "\x1b[A\r\x1b[B\x1b[B\x1b[B\r", "Enter the name of the source file"},
        {"editor on disk", "bank.bnk\r1\r", ""},
        {"librarian", "\x1b\x1b[A\r\x1b[B\x1b[B\x1b[B\x1b[B\x1b[B\rbank.bnk\rnew.bnk\r", ""},
        // the pointer moved onto a source entry: the movement stays pending as it rests
        {"librarian, the pointer moved", "\x1b[<35;21;13M", ""},
    };
    enum { RESTING_MS = 4000, DRAG_HOLD_MS = 10000 };
    Resting hold = {};
    const size_t resting_count = 1 + sizeof states / sizeof states[0];
    Resting resting[resting_count];
    const char *resting_names[resting_count];
    if (write_bank() != 0) return 1;
    {
        Run m;
        if (start(m, "--no-mouse") != 0) return 1;
        if (measure_resting(m, no_mouse_states[0], RESTING_MS, &resting[0]) != 0) return 1;
        resting_names[0] = no_mouse_states[0].name;
        send(m, "x");
        drain(m, 200);
        quit(m);
    }
    {
        Run m;
        if (start(m) != 0) return 1;
        for (size_t i = 0; i + 1 < resting_count; i++) {
            if (measure_resting(m, states[i], RESTING_MS, &resting[i + 1]) != 0) return 1;
            resting_names[i + 1] = states[i].name;
            if (strcmp(states[i].name, "editor in synth") == 0 &&
                measure_drag_hold(m, DRAG_HOLD_MS, &hold) != 0)
                return 1;
        }
        kill(m.pid, SIGTERM);
        int status;
        waitpid(m.pid, &status, 0);
        close(m.fd);
    }
    size_t total = 0;
    for (size_t b : bytes) total += b;

    printf(
        "start to menu: median %.1f ms (min %.1f, max %.1f; includes the MIDI flush's time-out)\n",
        starts[starts.size() / 2], starts.front(), starts.back());
    printf("idle CPU at the main menu: %.3f%% of a core over %.1f s\n", idle_pct,
           (t1 - t0) / 1000.0);
    printf("bytes per Down key in the main menu: mean %.1f (min %zu, max %zu, %zu keys)\n",
           (double)total / (double)bytes.size(), *std::min_element(bytes.begin(), bytes.end()),
           *std::max_element(bytes.begin(), bytes.end()), bytes.size());
    printf("peak RSS: %ld kB\n", rss);
    for (size_t i = 0; i < resting_count; i++)
        printf("resting in the %s: %.3f%% of a core, %.1f wake-ups a second\n", resting_names[i],
               resting[i].cpu_pct, resting[i].wakeups);
    // The table's lines. Start-up waits out one MIDI flush time-out (5 ms) by design.
    double start_ms = starts[starts.size() / 2] - 5.0;
    double mean_bytes = (double)total / (double)bytes.size();
    printf("BENCH|start to menu, less the flush time-out (median)|30 ms|%.1f ms|%.2f\n", start_ms,
           start_ms / 30.0);
    printf("BENCH|idle CPU at the main menu, over 10 s|0.5 %% of a core|%.3f %%|%.2f\n", idle_pct,
           idle_pct / 0.5);
    printf("BENCH|terminal bytes per menu keystroke (mean of %zu)|40 B|%.1f B (max %zu)|%.2f\n",
           bytes.size(), mean_bytes, *std::max_element(bytes.begin(), bytes.end()),
           mean_bytes / 40.0);
    printf("BENCH|peak RSS|8 MB|%.1f MB|%.2f\n", rss / 1024.0, rss / 1024.0 / 8.0);
    printf("drag held still in the editor in synth: %.3f%% of a core, %.1f wake-ups a second\n",
           hold.cpu_pct, hold.wakeups);
    printf("BENCH|CPU of a drag held still, over 10 s|1 %% of a core|%.3f %%|%.2f\n", hold.cpu_pct,
           hold.cpu_pct / 1.0);
    printf("BENCH|wake-ups a second of a drag held still|400 /s|%.1f /s|%.2f\n", hold.wakeups,
           hold.wakeups / 400.0);
    for (size_t i = 0; i < resting_count; i++) {
        printf("BENCH|CPU resting in the %s|0.1 %% of a core|%.3f %%|%.2f\n", resting_names[i],
               resting[i].cpu_pct, resting[i].cpu_pct / 0.1);
        printf("BENCH|wake-ups a second resting in the %s|10 /s|%.1f /s|%.2f\n", resting_names[i],
               resting[i].wakeups, resting[i].wakeups / 10.0);
    }

    std::string cleanup = "rm -rf '" + work_dir + "'";
    if (system(cleanup.c_str()) != 0) return 1;
    return 0;
}
