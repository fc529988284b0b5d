// The terminal backend on a pseudo-terminal: this test plays the terminal (xterm, 80 x 25,
// cells of 10 x 16 pixels) while a child process runs the backend with a small loop that
// reports each key code and each mouse event back through a pipe.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "terminal/terminal.h"

namespace {

int report_fd = -1;                         // the child's end of the pipe
int child_cursor_hidden = 0;                // the child hides the hardware cursor before it draws
int child_reports_buttons = 0;              // the child reports the buttons held as they change
const char *child_term = "xterm-256color";  // the child's TERM
std::string child_terminfo;                 // the child's TERMINFO, when not empty

void report(const char *text) {
    if (write(report_fd, text, strlen(text)) < 0) _exit(4);
}

void child_handler(uint16_t mask, uint16_t buttons, uint16_t x, uint16_t y) {
    char buf[64];
    snprintf(buf, sizeof buf, "M%d,%d,%d,%d ", mask, buttons, x, y);
    report(buf);
}

// The child: the backend on the pseudo-terminal, a cell of text, and the key loop. Ends
// at 'q', or as a signal makes it. With child_reports_buttons, each change of the buttons
// the driver holds down is reported too, as it comes.
[[noreturn]] void child_main() {
    setenv("TERM", child_term, 1);
    if (!child_terminfo.empty()) setenv("TERMINFO", child_terminfo.c_str(), 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    if (terminal_open(1) != 0) _exit(3);
    platform_set_backend(&terminal_backend);
    mouse_driver_install(terminal_mouse_present());
    video_reset();
    if (child_cursor_hidden) hw_cursor.visible = 0;
    video[0][0] = {'A', 0x1F};
    video[0][1] = {'B', 0x1F};
    video[0][2] = {0x82, 0x4E};  // é
    MouseRegs r = {0, 0, 0, 0};
    mouse_int33(&r);
    r = {12, 0, 0x0B, 0};
    mouse_int33(&r, child_handler);
    report("READY ");
    for (int held = 0;;) {
        while (child_reports_buttons && !con_kbhit()) {
            MouseRegs status = {3, 0, 0, 0};
            mouse_int33(&status);
            if ((status.bx & 3) == held) continue;
            held = status.bx & 3;
            char buf[16];
            snprintf(buf, sizeof buf, "B%d ", held);
            report(buf);
        }
        int k = con_getch();
        char buf[16];
        snprintf(buf, sizeof buf, "K%d ", k);
        report(buf);
        if (k == 'q') break;
    }
    terminal_close();
    _exit(0);
}

double now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// The terminal's side of the run.
struct Terminal {
    pid_t pid = -1;
    int pty = -1, pipe_in = -1;
    std::string screen, reports;  // all output so far; all reports so far

    void start(struct winsize ws = {25, 80, 800, 400}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        fflush(nullptr);
        pid = forkpty(&pty, nullptr, nullptr, &ws);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            report_fd = fds[1];
            child_main();
        }
        close(fds[1]);
        pipe_in = fds[0];
    }

    bool pty_done = false, pipe_done = false;

    // Reads output and reports until `text` is in the one chosen from offset `from` on, or
    // 5 s have passed, or the child has closed both.
    bool wait_for(const std::string &text, size_t from = 0, bool in_reports = false) {
        double limit = now_ms() + 5000;
        std::string &where = in_reports ? reports : screen;
        while (where.find(text, from) == std::string::npos) {
            if (now_ms() > limit || (pty_done && pipe_done)) return false;
            pollfd p[2] = {{pty_done ? -1 : pty, POLLIN, 0}, {pipe_done ? -1 : pipe_in, POLLIN, 0}};
            if (poll(p, 2, 100) <= 0) continue;
            char buf[8192];
            if (p[0].revents) {
                ssize_t n = read(pty, buf, sizeof buf);
                if (n > 0)
                    screen.append(buf, (size_t)n);
                else
                    pty_done = true;
            }
            if (p[1].revents) {
                ssize_t n = read(pipe_in, buf, sizeof buf);
                if (n > 0)
                    reports.append(buf, (size_t)n);
                else
                    pipe_done = true;
            }
        }
        return true;
    }

    bool wait_report(const std::string &text, size_t from = 0) {
        return wait_for(text, from, true);
    }

    void type(const char *bytes) {
        ASSERT_EQ(write(pty, bytes, strlen(bytes)), (ssize_t)strlen(bytes));
    }

    // Waits for the child to end; returns its exit status, or -1.
    int finish() {
        double limit = now_ms() + 5000;
        int status = 0;
        while (now_ms() < limit) {
            wait_for("\x01never");  // drains what is left, until the child is gone
            pid_t w = waitpid(pid, &status, WNOHANG);
            if (w == pid) break;
        }
        close(pty);
        close(pipe_in);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

}  // namespace

TEST(TerminalBackend, DrawsTakesKeysAndPixelMouseReportsAndRestoresAtTheEnd) {
    Terminal t;
    t.start();
    ASSERT_TRUE(t.wait_report("READY"));
    ASSERT_TRUE(t.wait_for("\x1b[?1003h")) << "any-motion reporting";
    ASSERT_TRUE(t.wait_for("\x1b[?1006h")) << "SGR reports";
    ASSERT_TRUE(t.wait_for("\x1b[?1016$p")) << "the pixel mode query";
    ASSERT_TRUE(t.wait_for("AB\x1b[93m\x1b[41m\xc3\xa9")) << "cells, colours and a glyph";

    t.type("\x1b[?1016;2$y");  // this terminal knows SGR-Pixels
    ASSERT_TRUE(t.wait_for("\x1b[?1016h"));

    struct {
        const char *input, *expected;
    } cases[] = {
        {"x", "K120 "},
        {"\x1b[A", "K0 K72 "},
        {"\x1bOB", "K0 K80 "},
        {"\x1bx", "K0 K45 "},
        {"\r", "K13 "},
        {"\x1b[200~", ""},  // swallowed: nothing comes of it
        {"\x1b", "K27 "},   // alone: it comes once its time-out has passed
        {"\x1b[<0;105;45M", "M1,0,83,22 M2,1,83,22 "},  // pixel 104, 44 of cells 10 x 16:
                                                        // the move, then the press
        {"\x1b[<0;105;45m", ""},                        // releases are not reported
        {"\x1b[<35;215;93M", "M1,0,171,46 "},
        {"\x1b[<35;215;-40M", "M1,0,171,0 "},  // above the window: held on the top row
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "input " << testing::PrintToString(c.input));
        size_t before = t.reports.size();
        t.type(c.input);
        // what it gave has come (an Esc alone only once its time-out passed), then a marker
        if (*c.expected) {
            ASSERT_TRUE(t.wait_report(std::string(c.expected), before));
        }
        t.type("z");
        ASSERT_TRUE(t.wait_report("K122 ", before));
        EXPECT_EQ(t.reports.substr(before), std::string(c.expected) + "K122 ");
    }

    size_t end_of_run = t.screen.size();
    t.type("q");
    EXPECT_EQ(t.finish(), 0);
    std::string after = t.screen.substr(end_of_run);
    EXPECT_NE(after.find("\x1b[?1003l"), std::string::npos) << "mouse reporting off";
    EXPECT_NE(after.find("\x1b[?1016l"), std::string::npos) << "pixel reports off";
    EXPECT_NE(after.find("\x1b[?1049l"), std::string::npos) << "alternate screen left";
    EXPECT_NE(after.find("\x1b[?25h"), std::string::npos) << "cursor shown";
}

TEST(TerminalBackend, ATooSmallTerminalShowsAMessageUntilItGrows) {
    Terminal t;
    t.start();
    ASSERT_TRUE(t.wait_report("READY"));
    ASSERT_TRUE(t.wait_for("AB"));
    struct winsize small = {20, 60, 600, 320};
    ASSERT_EQ(ioctl(t.pty, TIOCSWINSZ, &small), 0);
    ASSERT_TRUE(t.wait_for("at least 80 x 25"));
    ASSERT_TRUE(t.wait_for("This one is 60 x 20"));
    size_t drawn = t.screen.size();
    struct winsize big = {30, 100, 1000, 480};
    ASSERT_EQ(ioctl(t.pty, TIOCSWINSZ, &big), 0);
    EXPECT_TRUE(t.wait_for("AB", drawn)) << "drawn again in full";
    t.type("q");
    EXPECT_EQ(t.finish(), 0);
}

// While the terminal is too small nothing is clicked or moved, but a button let go is: a
// drag held when the window shrank ends where the pointer was, and no press comes through.
TEST(TerminalBackend, AReleaseWhileTooSmallEndsWhatTheButtonHeld) {
    child_reports_buttons = 1;
    Terminal t;
    t.start();
    child_reports_buttons = 0;
    ASSERT_TRUE(t.wait_report("READY"));
    ASSERT_TRUE(t.wait_for("AB"));
    t.type("\x1b[<0;11;6M");  // the left button down on cell 10, 5
    ASSERT_TRUE(t.wait_report("M2,1,80,40 B1 "));
    struct winsize small = {20, 60, 600, 320};
    ASSERT_EQ(ioctl(t.pty, TIOCSWINSZ, &small), 0);
    ASSERT_TRUE(t.wait_for("This one is 60 x 20"));
    size_t before = t.reports.size();
    t.type("\x1b[<32;30;10M");  // moved with the button held: not seen
    t.type("\x1b[<2;31;10M");   // the right button: no press while too small
    t.type("\x1b[<0;30;10m");   // the left let go
    ASSERT_TRUE(t.wait_report("B0 ", before)) << t.reports.substr(before);
    size_t drawn = t.screen.size();
    struct winsize big = {25, 80, 800, 400};
    ASSERT_EQ(ioctl(t.pty, TIOCSWINSZ, &big), 0);
    ASSERT_TRUE(t.wait_for("AB", drawn)) << "drawn again in full";
    t.type("z");
    ASSERT_TRUE(t.wait_report("K122 ", before));
    EXPECT_EQ(t.reports.substr(before), "B0 K122 ") << "the release alone came through";
    t.type("q");
    EXPECT_EQ(t.finish(), 0);
}

TEST(TerminalBackend, AnEndingSignalRestoresTheTerminal) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        Terminal t;
        t.start();
        ASSERT_TRUE(t.wait_report("READY"));
        ASSERT_TRUE(t.wait_for("AB"));
        size_t end_of_run = t.screen.size();
        kill(t.pid, sig);
        EXPECT_EQ(t.finish(), 128 + sig);
        std::string after = t.screen.substr(end_of_run);
        EXPECT_NE(after.find("\x1b[?1003l"), std::string::npos) << "mouse reporting off";
        EXPECT_NE(after.find("\x1b[?1049l"), std::string::npos) << "alternate screen left";
    }
}

// The cursor's shape is given back to the terminal's own (DECSCUSR 0) at the end only when
// the program set one, that is, when it showed the cursor; never a fixed shape of its own.
TEST(TerminalBackend, TheCursorShapeIsGivenBackOnlyWhenItWasSet) {
    for (int hidden : {0, 1}) {
        SCOPED_TRACE(hidden ? "the cursor never shown" : "the cursor shown");
        child_cursor_hidden = hidden;
        Terminal t;
        t.start();
        child_cursor_hidden = 0;
        ASSERT_TRUE(t.wait_report("READY"));
        ASSERT_TRUE(t.wait_for("AB"));
        size_t end_of_run = t.screen.size();
        t.type("q");
        EXPECT_EQ(t.finish(), 0);
        std::string after = t.screen.substr(end_of_run);
        EXPECT_EQ(t.screen.find("\x1b[2 q"), std::string::npos);
        EXPECT_EQ(after.find("\x1b[0 q") != std::string::npos, !hidden);
        EXPECT_EQ(t.screen.find(" q") != std::string::npos, !hidden) << "a shape was set";
    }
}

// The cell size that pixel reports are taken in: the one the terminal tells (CSI 16 t)
// when it answers, else the window's pixel size less an inner border on each side, which
// xterm counts in it. A report on the last row lands there.
TEST(TerminalBackend, PixelReportsLandOnTheirRowInAWindowWithABorder) {
    struct Case {
        const char *how;
        struct winsize ws;
        const char *answer;  // to the cell size query
    } cases[] = {
        {"cells of 10 x 16 and a border of 13, no answer", {25, 80, 826, 426}, ""},
        {"no whole cells in the window's size, the terminal tells",
         {25, 80, 830, 431},
         "\x1b[6;16;10t"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        Terminal t;
        t.start(c.ws);
        ASSERT_TRUE(t.wait_report("READY"));
        ASSERT_TRUE(t.wait_for("\x1b[16t")) << "the cell size query";
        t.type(c.answer);
        t.type("\x1b[?1016;2$y");
        ASSERT_TRUE(t.wait_for("\x1b[?1016h"));
        size_t before = t.reports.size();
        t.type("\x1b[<35;406;393M");  // pixel 405, 392: column 40, row 24 of 10 x 16
        ASSERT_TRUE(t.wait_report("M1,", before));
        t.type("z");
        ASSERT_TRUE(t.wait_report("K122 ", before));
        EXPECT_EQ(t.reports.substr(before), "M1,0,324,196 K122 ");
        t.type("q");
        EXPECT_EQ(t.finish(), 0);
    }
}

// On a direct-colour terminal (xterm-direct) colour numbers from 8 up are RGB values: the
// bright colours go as the 16-colour sequences, never as the near-black RGB 0:0:11.
TEST(TerminalBackend, BrightColoursOnADirectColourTerminal) {
    char dir[] = "/tmp/tonrix-terminfo-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string source = std::string(dir) + "/direct.src";
    FILE *fp = fopen(source.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    fputs(
        "xterm-direct|xterm with direct colours,\n"
        "\tRGB, colors#0x1000000, pairs#0x10000,\n"
        "\tsetab=\\E[%?%p1%{8}%<%t4%p1%d%e48\\:2\\:\\:%p1%{65536}%/%d\\:%p1%{256}%/"
        "%{255}%&%d\\:%p1%{255}%&%d%;m,\n"
        "\tsetaf=\\E[%?%p1%{8}%<%t3%p1%d%e38\\:2\\:\\:%p1%{65536}%/%d\\:%p1%{256}%/"
        "%{255}%&%d\\:%p1%{255}%&%d%;m,\n"
        "\tsetb@, setf@, use=xterm-256color,\n",
        fp);
    fclose(fp);
    std::string tic = "tic -x -o '" + std::string(dir) + "' '" + source + "' 2>/dev/null";
    if (system(tic.c_str()) != 0) {
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "tic cannot build a terminal description here";
    }
    child_term = "xterm-direct";
    child_terminfo = dir;
    Terminal t;
    t.start();
    child_term = "xterm-256color";
    child_terminfo.clear();
    ASSERT_TRUE(t.wait_report("READY"));
    // A and B bright white on blue, then the yellow é on red
    EXPECT_TRUE(t.wait_for("\x1b[97m\x1b[44mAB\x1b[93m\x1b[41m\xc3\xa9")) << t.screen;
    EXPECT_EQ(t.screen.find("38:2"), std::string::npos);
    t.type("q");
    EXPECT_EQ(t.finish(), 0);
    std::filesystem::remove_all(dir);
}
