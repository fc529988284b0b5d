// The real program on a real terminal (tmux at 80 x 25): a terminal made too small and
// then large again, and the signals that end a program, which must give the terminal
// back as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/files.h"

namespace {

// What a person sees of a screen captured with its colours (capture-pane -e): one line
// per row, each cell as its glyph, its background and other attributes, and its
// foreground unless it is blank, where the foreground does not show.
std::string visible(const std::string &captured) {
    std::string out;
    int fg = 39, bg = 49, other = 0;
    for (size_t i = 0; i < captured.size();) {
        unsigned char c = (unsigned char)captured[i];
        if (c == 0x1B && i + 1 < captured.size() && captured[i + 1] == '[') {
            size_t end = captured.find('m', i);
            if (end == std::string::npos) break;
            std::string params = captured.substr(i + 2, end - i - 2);
            if (params.empty()) params = "0";
            std::stringstream ps(params);
            std::string p;
            while (std::getline(ps, p, ';')) {
                int v = atoi(p.c_str());
                if (v == 0)
                    fg = 39, bg = 49, other = 0;
                else if ((v >= 30 && v <= 39) || (v >= 90 && v <= 97))
                    fg = v;
                else if ((v >= 40 && v <= 49) || (v >= 100 && v <= 107))
                    bg = v;
                else if (v < 30)
                    other |= 1 << v;
            }
            i = end + 1;
            continue;
        }
        if (c == '\n') {
            out += '\n';
            i++;
            continue;
        }
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        std::string glyph = captured.substr(i, len);
        out += glyph + "[" + std::to_string(bg) + "," + std::to_string(other) +
               (glyph == " " ? "" : "," + std::to_string(fg)) + "]";
        i += len;
    }
    return out;
}

// One tmux server of our own, with one window, running `command` through sh.
class Tmux {
public:
    explicit Tmux(const std::string &dir) : socket_(dir + "/tmux.sock") {}
    ~Tmux() { run("kill-server"); }

    // Runs a tmux command and returns what it printed.
    std::string run(const std::string &args) {
        std::string cmd = "tmux -S '" + socket_ + "' " + args + " 2>/dev/null";
        std::string out;
        if (FILE *p = popen(cmd.c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
            pclose(p);
        }
        return out;
    }
    bool start(const std::string &command) {
        std::string quoted = "'";
        for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        quoted += "'";
        run("-f /dev/null new-session -d -s t -x 80 -y 25 " + quoted);
        run("set-option -g window-size manual");
        return !run("list-sessions").empty();
    }
    std::string screen() { return run("capture-pane -p -t t"); }
    // The screen with its colours, as escape sequences.
    std::string screen_with_colours() { return visible(run("capture-pane -p -e -t t")); }
    std::string flag(const char *format) {
        std::string s = run(std::string("display-message -p -t t '") + format + "'");
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    }
    void keys(const std::string &k) { run("send-keys -t t " + k); }
    void resize(int cols, int rows) {
        run("resize-window -t t -x " + std::to_string(cols) + " -y " + std::to_string(rows));
    }
    // Waits (up to 10 s, looking every 20 ms) until the screen shows `text`.
    bool wait_for(const std::string &text) {
        for (int i = 0; i < 500; i++) {
            if (screen().find(text) != std::string::npos) return true;
            usleep(20000);
        }
        return false;
    }

private:
    std::string socket_;
};

// Waits (up to 10 s) until the file at `path` is not empty.
bool wait_file(const std::string &path) {
    for (int i = 0; i < 500; i++) {
        std::error_code ec;
        if (std::filesystem::file_size(path, ec) > 0 && !ec) return true;
        usleep(20000);
    }
    return false;
}

class Terminal : public testing::Test {
protected:
    void SetUp() override {
        if (system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
        char d[] = "/tmp/tonrix-term-XXXXXX";
        ASSERT_NE(mkdtemp(d), nullptr);
        dir = d;
        tmux = new Tmux(dir);
        program = std::string(TONRIX_BINARY_DIR) + "/tonrix";
        ASSERT_TRUE(std::filesystem::exists(program)) << program;
    }
    void TearDown() override {
        delete tmux;
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    // Starts the program in tmux: the terminal's settings are written before and after
    // it, its process id to `pid`, its exit status to `status`. `options` (shell words)
    // follow the program's name; `env` (NAME=value words) comes before it. Waits for
    // `shows` on the screen.
    void start(const std::string &options = "", const std::string &env = "",
               const std::string &shows = "MAIN MENU") {
        std::string d = "'" + dir + "'";
        std::string script = "cd " + d + " && stty -a > before; " + env +
                             " sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' '" + program +
                             "' --synth-memory sixtrak.mem " + options +
                             "; echo $? > status; stty -a > after; exec sleep 600";
        ASSERT_TRUE(tmux->start(script));
        ASSERT_TRUE(tmux->wait_for(shows)) << tmux->screen();
        ASSERT_TRUE(wait_file(dir + "/pid"));
    }
    pid_t pid() { return (pid_t)atoi(read_file(dir + "/pid").c_str()); }

    // After the program ended: the terminal is as it was before it started.
    void expect_terminal_given_back() {
        ASSERT_TRUE(wait_file(dir + "/after")) << tmux->screen();
        EXPECT_EQ(read_file(dir + "/after"), read_file(dir + "/before")) << "stty -a differs";
        EXPECT_EQ(tmux->flag("#{alternate_on}"), "0") << "still on the alternate screen";
        EXPECT_EQ(tmux->flag("#{mouse_any_flag}#{mouse_button_flag}#{mouse_standard_flag}"
                             "#{mouse_sgr_flag}"),
                  "0000")
            << "mouse reporting left on";
        EXPECT_EQ(tmux->flag("#{cursor_flag}"), "1") << "the cursor left hidden";
        EXPECT_EQ(tmux->screen().find("MAIN MENU"), std::string::npos);
    }

    std::string dir, program;
    Tmux *tmux = nullptr;
};

}  // namespace

// Made smaller than 80 x 25 in either direction, the terminal shows why the screen is
// gone; made large enough again, it shows the screen exactly as it was, and the program
// goes on where it was.
TEST_F(Terminal, ATooSmallTerminalSaysSoAndTheScreenComesBackWhole) {
    start();
    tmux->keys("Down Down");
    // The highlight (yellow on cyan) reaches the third item.
    std::string highlighted;
    for (char c : std::string("Edit Synth"))
        highlighted += std::string(1, c) + (c == ' ' ? "[46,0]" : "[46,0,93]");
    for (int i = 0; i < 500 && tmux->screen_with_colours().find(highlighted) == std::string::npos;
         i++)
        usleep(20000);
    ASSERT_NE(tmux->screen_with_colours().find(highlighted), std::string::npos);
    const std::string before = tmux->screen_with_colours();
    const int sizes[][2] = {{70, 20}, {79, 25}, {80, 24}};
    for (const auto &size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
        tmux->resize(size[0], size[1]);
        EXPECT_TRUE(tmux->wait_for("needs a terminal of at least 80 x 25")) << tmux->screen();
        EXPECT_TRUE(tmux->wait_for("This one is " + std::to_string(size[0]) + " x " +
                                   std::to_string(size[1])));
        tmux->resize(80, 25);
        EXPECT_TRUE(tmux->wait_for("MAIN MENU")) << tmux->screen();
        for (int i = 0; i < 50 && tmux->screen_with_colours() != before; i++) usleep(20000);
        EXPECT_EQ(tmux->screen_with_colours(), before);
    }
    // The program went on where it was: Enter runs the item highlighted before (Edit Synth).
    tmux->keys("Enter");
    EXPECT_TRUE(tmux->wait_for("Enter the number of the voice")) << tmux->screen();
    ASSERT_EQ(kill(pid(), SIGTERM), 0);
    expect_terminal_given_back();
}

// SIGTERM and SIGHUP end the program wherever it is, with 128 + the signal's number, and
// give the terminal back: its settings, the normal screen, the cursor, no mouse reports.
TEST_F(Terminal, EndingSignalsGiveTheTerminalBack) {
    struct Case {
        int sig;
        const char *keys;  // where the program is when the signal comes
        const char *shows;
    };
    const Case cases[] = {
        {SIGTERM, "", "MAIN MENU"},
        {SIGHUP, "", "MAIN MENU"},
        {SIGTERM, "Down Down Down Enter", "Enter the name of the source file"},
        {SIGHUP, "Down Down Enter", "Enter the number of the voice"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "signal " << c.sig << " at \"" << c.shows << "\"");
        TearDown();
        SetUp();
        start();
        if (*c.keys) tmux->keys(c.keys);
        ASSERT_TRUE(tmux->wait_for(c.shows)) << tmux->screen();
        ASSERT_EQ(kill(pid(), c.sig), 0);
        expect_terminal_given_back();
        EXPECT_EQ(read_file(dir + "/status"), std::to_string(128 + c.sig) + "\n");
    }
}

// Save Synth makes no file while the voices come, so a signal that ends the program in
// the middle of the fetch leaves nothing under the name nor beside it: SIGTERM and SIGHUP,
// which give the terminal back, and SIGKILL, which nothing can catch.
TEST_F(Terminal, AnEndingSignalInSaveSynthsFetchLeavesNoFile) {
    auto beside = [this] {
        std::string names;
        for (const auto &e : std::filesystem::directory_iterator(dir))
            if (e.path().filename().string().rfind("bank.bnk", 0) == 0)
                names += e.path().filename().string() + " ";
        return names;
    };
    for (int sig : {SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(testing::Message() << "signal " << sig);
        TearDown();
        SetUp();
        start("", "TONRIX_SIXTRAK_SWITCHES=slow=40");  // 100 voices take 4 s at least
        tmux->keys("Down Enter");                      // Save Synth
        ASSERT_TRUE(tmux->wait_for("voices to be saved")) << tmux->screen();
        tmux->keys("Enter Enter");
        ASSERT_TRUE(tmux->wait_for("Enter the name of the source file")) << tmux->screen();
        tmux->keys("bank.bnk Enter");
        ASSERT_TRUE(tmux->wait_for(" of 100")) << tmux->screen();
        EXPECT_EQ(beside(), "") << "a file while the voices come";
        ASSERT_EQ(kill(pid(), sig), 0);
        if (sig != SIGKILL) expect_terminal_given_back();
        ASSERT_TRUE(wait_file(dir + "/status"));
        EXPECT_EQ(read_file(dir + "/status"), std::to_string(128 + sig) + "\n");
        EXPECT_EQ(beside(), "");
    }
}

// A test note that sounds in an editor when a signal ends the program is released on the
// way out: the instrument hears its Note Off last.
TEST_F(Terminal, AnEndingSignalReleasesTheTestNote) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(testing::Message() << "signal " << sig);
        TearDown();
        SetUp();
        const std::string log = dir + "/instrument.log";
        start("--audio none", "TONRIX_SIXTRAK_LOG='" + log + "'");
        tmux->keys("Down Down Enter");  // Edit Synth
        ASSERT_TRUE(tmux->wait_for("Enter the number of the voice")) << tmux->screen();
        tmux->keys("1 Enter");
        ASSERT_TRUE(tmux->wait_for("OSCILLATOR")) << tmux->screen();
        tmux->keys("Space");
        for (int i = 0; i < 500 && read_file(log).find("90 3C 64") == std::string::npos; i++)
            usleep(20000);
        ASSERT_NE(read_file(log).find("90 3C 64"), std::string::npos) << read_file(log);
        ASSERT_EQ(kill(pid(), sig), 0);
        expect_terminal_given_back();
        std::string heard = read_file(log);
        size_t on = heard.rfind("90 3C 64");
        EXPECT_NE(heard.find("80 3C 00", on), std::string::npos) << heard;
    }
}

// What child programs say while the screen is up (here a print command that fails) goes
// to the log file, never over the screen; the user is told the printer is not ready.
TEST_F(Terminal, WhatChildProgramsSayGoesToTheLog) {
    start("--printer '|echo printer-complaint >&2; exit 1'", "XDG_STATE_HOME='" + dir + "/state'");
    tmux->keys("Down Down Enter");  // Edit Synth
    ASSERT_TRUE(tmux->wait_for("Enter the number of the voice")) << tmux->screen();
    tmux->keys("1 Enter");
    ASSERT_TRUE(tmux->wait_for("OSCILLATOR")) << tmux->screen();
    tmux->keys("Escape");
    ASSERT_TRUE(tmux->wait_for("EDIT MENU")) << tmux->screen();
    tmux->keys("Down Enter");  // Print Patch
    ASSERT_TRUE(tmux->wait_for("Enter the name of the patch")) << tmux->screen();
    tmux->keys("Enter");
    ASSERT_TRUE(tmux->wait_for("The printer is not ready.")) << tmux->screen();
    EXPECT_EQ(tmux->screen().find("printer-complaint"), std::string::npos) << tmux->screen();
    EXPECT_NE(read_file(dir + "/state/tonrix/tonrix.log").find("printer-complaint\n"),
              std::string::npos);
    ASSERT_EQ(kill(pid(), SIGTERM), 0);
    expect_terminal_given_back();
}

// A log that is no regular file (here a FIFO nobody reads, which an open would wait on for
// ever) is never written to: the screen opens and the program works as usual.
TEST_F(Terminal, ALogThatIsNoRegularFileIsLeftAlone) {
    std::filesystem::create_directories(dir + "/state/tonrix");
    ASSERT_EQ(mkfifo((dir + "/state/tonrix/tonrix.log").c_str(), 0644), 0);
    start("", "XDG_STATE_HOME='" + dir + "/state'");
    tmux->keys("Escape");
    ASSERT_TRUE(tmux->wait_for("Do you really want to quit?")) << tmux->screen();
    tmux->keys("y");
    expect_terminal_given_back();
    EXPECT_EQ(read_file(dir + "/status"), "0\n");
}

// Every terminfo string is written with its padding processed: on each of these terminal
// types the main menu shows exactly as on the others, with no "$<n>" padding among it.
TEST_F(Terminal, TheScreenIsTheSameOnEachTerminalType) {
    const char *types[] = {"xterm-256color", "vt100", "vt220", "linux", "screen", "tmux-256color"};
    std::string reference;
    for (const char *type : types) {
        SCOPED_TRACE(type);
        TearDown();
        SetUp();
        // Without a mouse, which some of these types do not report: a message box first.
        start("--no-mouse", std::string("TERM=") + type, "You cannot edit synth voices");
        tmux->keys("x");
        ASSERT_TRUE(tmux->wait_for("  Quit  ")) << tmux->screen();
        std::string shown = tmux->screen();
        EXPECT_EQ(shown.find("$<"), std::string::npos) << shown;
        // A terminal whose last cell would scroll the screen leaves that cell out.
        size_t last = shown.find_last_not_of("\n ");
        if (last != std::string::npos) shown.erase(last);
        if (reference.empty()) reference = shown;
        EXPECT_EQ(shown, reference);
        ASSERT_EQ(kill(pid(), SIGTERM), 0);
        expect_terminal_given_back();
    }
}

// The hardware cursor is visible from the start: here during the start-up message box
// shown without a mouse.
TEST_F(Terminal, TheCursorIsVisibleAtStart) {
    start("--no-mouse", "", "You cannot edit synth voices without a mouse");
    EXPECT_EQ(tmux->flag("#{cursor_flag}"), "1");
    ASSERT_EQ(kill(pid(), SIGTERM), 0);
    expect_terminal_given_back();
}

// Ctrl-C and Ctrl-\ are keys like any other, not signals: the program goes on, and ends
// only through the quit question, with status 0.
TEST_F(Terminal, CtrlCAndCtrlBackslashAreKeys) {
    for (const char *key : {"C-c", "'C-\\'"}) {
        SCOPED_TRACE(key);
        TearDown();
        SetUp();
        start();
        tmux->keys(key);
        tmux->keys(key);
        tmux->keys("Escape");
        ASSERT_TRUE(tmux->wait_for("Do you really want to quit?")) << tmux->screen();
        tmux->keys("y");
        expect_terminal_given_back();
        EXPECT_EQ(read_file(dir + "/status"), "0\n");
    }
}

// Stopped from outside and continued, the program draws its screen again whole, whatever
// was written over it meanwhile.
TEST_F(Terminal, AfterAStopTheScreenIsDrawnAgainWhole) {
    start();
    const std::string before = tmux->screen_with_colours();
    ASSERT_EQ(kill(pid(), SIGTSTP), 0);
    std::string tty = tmux->flag("#{pane_tty}");
    ASSERT_FALSE(tty.empty());
    {
        std::ofstream out(tty);
        out << "\x1b[0m\x1b[2J\x1b[HWRITTEN OVER" << std::flush;
    }
    EXPECT_TRUE(tmux->wait_for("WRITTEN OVER"));
    ASSERT_EQ(kill(pid(), SIGCONT), 0);
    EXPECT_TRUE(tmux->wait_for("MAIN MENU")) << tmux->screen();
    // Up to 5 s for tmux to show the redraw: a loaded machine can be slow to schedule it.
    for (int i = 0; i < 250 && tmux->screen_with_colours() != before; i++) usleep(20000);
    EXPECT_EQ(tmux->screen_with_colours(), before);
    ASSERT_EQ(kill(pid(), SIGTERM), 0);
    expect_terminal_given_back();
}

// The message for a terminal too small is wrapped to its width, whole down to 20 x 5.
TEST_F(Terminal, TheTooSmallMessageIsReadableWholeDownTo20x5) {
    start();
    const int sizes[][2] = {{20, 5}, {26, 6}, {44, 8}, {79, 24}};
    for (const auto &size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
        std::string message = "TONRIX needs a terminal of at least 80 x 25. This one is " +
                              std::to_string(size[0]) + " x " + std::to_string(size[1]) +
                              ": please make it larger.";
        tmux->resize(size[0], size[1]);
        std::string words;
        for (int i = 0; i < 500 && words != message; i++) {
            std::stringstream in(tmux->screen());
            std::string w;
            words.clear();
            while (in >> w) words += (words.empty() ? "" : " ") + w;
            if (words != message) usleep(20000);
        }
        EXPECT_EQ(words, message) << tmux->screen();
    }
    tmux->resize(80, 25);
    EXPECT_TRUE(tmux->wait_for("MAIN MENU")) << tmux->screen();
    ASSERT_EQ(kill(pid(), SIGTERM), 0);
    expect_terminal_given_back();
}

// Keys typed ahead around the DOS shell are dropped: those that came in one burst with the
// choice, and those typed after the shell's exit, never act in the menu afterwards.
TEST_F(Terminal, KeysTypedAheadAroundTheShellAreDropped) {
    struct Case {
        const char *with_choice;  // sent with the DOS Shell choice
        const char *with_exit;    // sent with the shell's exit
    };
    const Case cases[] = {
        // From the DOS Shell item, either would run Edit Synth after the shell.
        {"Up Up Enter", ""},
        {"", "Up Up Enter"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.with_choice << " | " << c.with_exit);
        TearDown();
        SetUp();
        start("", "SHELL=/bin/sh");
        tmux->keys(std::string("Down Down Down Down Enter ") + c.with_choice);
        ASSERT_TRUE(tmux->wait_for("DOS window - type EXIT")) << tmux->screen();
        tmux->keys(std::string("exit Enter ") + c.with_exit);
        ASSERT_TRUE(tmux->wait_for("MAIN MENU")) << tmux->screen();
        tmux->keys("Escape");
        EXPECT_TRUE(tmux->wait_for("Do you really want to quit?")) << tmux->screen();
        EXPECT_EQ(tmux->screen().find("Enter the number of the voice"), std::string::npos);
        tmux->keys("y");
        expect_terminal_given_back();
    }
}

// What runs from the DOS shell gets the signals a shell's programs expect: the program's
// own indifference to a reader going away is not passed on, so a pipeline's writer ends
// quietly when its reader has gone (here a shell that sends itself SIGPIPE dies of it).
TEST_F(Terminal, TheDosShellsProgramsEndOnABrokenPipe) {
    start("", "SHELL=/bin/sh");
    std::ofstream(dir + "/pipe.sh") << "kill -PIPE $$\necho survived\n";
    tmux->keys("Down Down Down Down Enter");
    ASSERT_TRUE(tmux->wait_for("DOS window - type EXIT")) << tmux->screen();
    tmux->keys("-l 'sh pipe.sh > piped; echo $? >> piped'");
    tmux->keys("Enter");
    ASSERT_TRUE(wait_file(dir + "/piped"));
    tmux->keys("-l exit");
    tmux->keys("Enter");
    ASSERT_TRUE(tmux->wait_for("MAIN MENU")) << tmux->screen();
    EXPECT_EQ(read_file(dir + "/piped"), std::to_string(128 + SIGPIPE) + "\n");
    ASSERT_EQ(kill(pid(), SIGTERM), 0);
    expect_terminal_given_back();
}

// A terminal type this system does not know is named, with what to try instead, before
// anything starts; the status is 1.
TEST_F(Terminal, AnUnknownTerminalTypeIsNamed) {
    start("", "TERM=foot-extra", "cannot use this terminal");
    ASSERT_TRUE(wait_file(dir + "/status")) << tmux->screen();
    std::string shown = tmux->screen();
    shown.erase(std::remove(shown.begin(), shown.end(), '\n'), shown.end());  // wrapped lines
    EXPECT_NE(shown.find("tonrix: cannot use this terminal: TERM=foot-extra is not known here "
                         "(try TERM=xterm-256color)"),
              std::string::npos)
        << shown;
    EXPECT_EQ(read_file(dir + "/status"), "1\n");
}

// A locale whose name says UTF-8 but that is not installed here (as ssh passes one on) is
// drawn as C.UTF-8 would be: in Unicode, not in ASCII look-alikes.
TEST_F(Terminal, AUtf8LocaleThatIsNotInstalledStillDrawsInUnicode) {
    start("", "LANG=xx_XX.UTF-8 LC_ALL=xx_XX.UTF-8");
    EXPECT_NE(tmux->screen().find("\u250c\u2500\u2500MAIN MENU"), std::string::npos)
        << tmux->screen();
    ASSERT_EQ(kill(pid(), SIGTERM), 0);
    expect_terminal_given_back();
}

// The terminal window closes while a test note sounds, the program started from an
// interactive shell: the hang-up comes from the terminal and once more from the shell,
// and the note is released all the same (the instrument hears its Note Off last).
TEST_F(Terminal, ClosingTheTerminalReleasesTheTestNote) {
    if (system("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "bash is not installed";
    for (int run = 0; run < 3; run++) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        TearDown();
        SetUp();
        const std::string log = dir + "/instrument.log";
        ASSERT_TRUE(tmux->start("cd '" + dir + "' && exec bash --norc --noprofile -i"));
        tmux->keys("'TONRIX_SIXTRAK_LOG=instrument.log " + program +
                   " --audio none --synth-memory sixtrak.mem & echo $! > pid; fg' Enter");
        ASSERT_TRUE(tmux->wait_for("MAIN MENU")) << tmux->screen();
        tmux->keys("Down Down Enter");  // Edit Synth
        ASSERT_TRUE(tmux->wait_for("Enter the number of the voice")) << tmux->screen();
        tmux->keys("1 Enter");
        ASSERT_TRUE(tmux->wait_for("OSCILLATOR")) << tmux->screen();
        tmux->keys("Space");
        for (int i = 0; i < 500 && read_file(log).find("90 3C 64") == std::string::npos; i++)
            usleep(20000);
        ASSERT_NE(read_file(log).find("90 3C 64"), std::string::npos) << read_file(log);
        pid_t p = pid();
        ASSERT_GT(p, 0);
        tmux->run("kill-server");  // the terminal goes away
        int i = 0;
        for (; i < 500 && kill(p, 0) == 0; i++) usleep(20000);
        ASSERT_LT(i, 500) << "the program runs on without its terminal";
        std::string heard = read_file(log);
        size_t on = heard.rfind("90 3C 64");
        EXPECT_NE(heard.find("80 3C 00", on), std::string::npos) << heard;
    }
}

// A build's program run from another folder finds the screen files beside itself; when a
// screen file is nowhere, the message box says so as ever, and at the end standard error
// names every folder it was looked for in and TONRIX_DATA_DIR.
TEST_F(Terminal, TheScreensBesideTheProgramAndWhereALostOneWasLookedFor) {
    const std::string bin = dir + "/bin";
    std::filesystem::create_directory(bin);
    std::filesystem::copy_file(program, bin + "/tonrix");
    program = bin + "/tonrix";
    std::string title = "  SCREENS BESIDE THE PROGRAM\n";
    for (int i = 1; i < 22; i++) title += "\n";
    write_file(bin + "/title.scn", title);
    start("", "TONRIX_DATA_DIR=", "SCREENS BESIDE THE PROGRAM");
    tmux->keys("Escape");
    ASSERT_TRUE(tmux->wait_for("really want to quit"));
    tmux->keys("y");
    ASSERT_TRUE(wait_file(dir + "/status"));
    EXPECT_EQ(read_file(dir + "/status"), "0\n");
    std::filesystem::remove(dir + "/status");
    delete tmux;  // a terminal of its own for the second run
    tmux = new Tmux(dir);

    std::filesystem::remove(bin + "/title.scn");
    start("2> err", "TONRIX_DATA_DIR=", "The file TITLE.SCN cannot be found");
    tmux->keys("x");
    ASSERT_TRUE(tmux->wait_for("MAIN MENU"));
    tmux->keys("Escape");
    ASSERT_TRUE(tmux->wait_for("really want to quit"));
    tmux->keys("y");
    ASSERT_TRUE(wait_file(dir + "/status"));
    const std::string err = read_file(dir + "/err");
    const std::string looked = "tonrix: TITLE.SCN was not found; looked in " + bin + ", " + dir +
                               ", " + dir + "/bin/../share/tonrix, ";
    EXPECT_TRUE(err.rfind(looked, 0) == 0 || err.find("\n" + looked) != std::string::npos) << err;
    EXPECT_NE(err.find("\ntonrix: set TONRIX_DATA_DIR to the folder that holds the screen files "
                       "(it is not set)\n"),
              std::string::npos)
        << err;
}
