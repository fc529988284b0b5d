// The terminal backend on ncursesw: opening and closing the terminal, and the backend
// the platform calls. ncurses gives the terminal's description (terminfo), the terminal
// modes and the way back to the shell's terminal; the screen itself is written by the
// renderer.
#include <langinfo.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "terminal/terminal_state.h"

TerminalState term;

// A terminfo string capability, or nullptr when the terminal has none.
static const char *capability(const char *name) {
    char *s = tigetstr(name);
    if (s == nullptr || s == (char *)-1 || !*s) return nullptr;
    return s;
}

// ---------------------------------------------------------------------------------------
// Opening and closing.
// ---------------------------------------------------------------------------------------
void terminal_close() {
    if (!term.open) return;
    term.open = 0;
    if (term.mouse) term_out_str(mouse_off);
    term_out_cap(term.caps.sgr0);
    // Without an alternate screen to leave, the program's screen is at least not left
    // standing under the shell's prompt.
    if (!term.caps.smcup) term_out_cap(term.caps.clear);
    term_restore_cursor_shape();
    term_out_cap(term.caps.cnorm);
    term_out_flush();
    endwin();
    term_stderr_back();
    term_signals_restore();
}

static void term_shutdown() { terminal_close(); }

static void read_caps() {
    Caps &k = term.caps;
    k.cup = capability("cup");
    k.cuf = capability("cuf");
    k.cub = capability("cub");
    k.cuf1 = capability("cuf1");
    k.cub1 = capability("cub1");
    k.cud1 = capability("cud1");
    k.cr = capability("cr");
    k.sgr0 = capability("sgr0");
    k.setaf = capability("setaf");
    k.setab = capability("setab");
    k.bold = capability("bold");
    k.blink = capability("blink");
    k.rev = capability("rev");
    k.civis = capability("civis");
    k.cnorm = capability("cnorm");
    k.clear = capability("clear");
    k.smcup = capability("smcup");
    k.bel = capability("bel");
    k.cursor_style = capability("Ss");
    k.auto_margin_scrolls = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
}

// Why the last terminal_open failed.
static char refusal[256];

const char *terminal_refusal() { return refusal; }

// 1 when a locale name says UTF-8 (UTF-8, utf8, any case).
static int names_utf8(const char *name) {
    if (!name) return 0;
    for (const char *p = name; *p; p++)
        if (strncasecmp(p, "utf-8", 5) == 0 || strncasecmp(p, "utf8", 4) == 0) return 1;
    return 0;
}

// The character type of the user's locale. A locale whose name says UTF-8 but that is not
// installed here (ssh passes the name on to a host that lacks it) is taken as C.UTF-8, so
// the screen still draws in Unicode.
static void take_locale() {
    if (setlocale(LC_CTYPE, "")) return;
    static const char *const vars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    const char *name = nullptr;
    for (const char *var : vars) {
        name = getenv(var);
        if (name && *name) break;
    }
    if (names_utf8(name)) setlocale(LC_CTYPE, "C.UTF-8");
}

// 1 when the terminal's colour numbers from 8 up are RGB values (a direct-colour entry).
static int direct_colour() {
    if (tigetflag("RGB") > 0 || tigetnum("RGB") > 0) return 1;
    const char *rgb = tigetstr("RGB");
    if (rgb && rgb != (char *)-1) return 1;
    return tigetnum("colors") > 256;
}

int terminal_open(int want_mouse) {
    if (term.open) return 0;
    refusal[0] = 0;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        snprintf(refusal, sizeof refusal, "standard input and output must be a terminal");
        return -1;
    }
    take_locale();
    term.utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    // The terminal's description is looked up first: a newterm that cannot find one
    // leaves memory of its own behind.
    const char *name = getenv("TERM");
    int found = 0;
    if (!name || !*name) {
        snprintf(refusal, sizeof refusal, "TERM is not set (try TERM=xterm-256color)");
        return -1;
    }
    if (setupterm(nullptr, STDOUT_FILENO, &found) != OK || found != 1) {
        snprintf(refusal, sizeof refusal, "TERM=%.100s is not known here (try TERM=xterm-256color)",
                 name);
        return -1;
    }
    del_curterm(cur_term);
    cur_term = nullptr;

    term_signals_install();  // before ncurses starts, so that it keeps ours

    term.screen = newterm(nullptr, stdout, stdin);
    if (!term.screen) {
        term_signals_restore();
        snprintf(refusal, sizeof refusal, "the terminal cannot be set up (TERM=%.100s)", name);
        return -1;
    }
    set_term(term.screen);
    read_caps();
    if (!term.caps.cup) {
        endwin();
        term_signals_restore();
        snprintf(refusal, sizeof refusal,
                 "TERM=%.100s cannot move the cursor (try TERM=xterm-256color)", name);
        return -1;
    }
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);
    // The terminal is the PC's keyboard: no key raises a signal (Ctrl-C, Ctrl-\ and Ctrl-Z
    // are keys like any other) and there is no output flow control (Ctrl-S is a key too).
    struct termios t;
    term.newline_returns = 1;
    if (tcgetattr(STDIN_FILENO, &t) == 0) {
        t.c_lflag &= ~(tcflag_t)ISIG;
        t.c_cc[VSUSP] = _POSIX_VDISABLE;
        t.c_iflag &= ~(tcflag_t)IXON;
        tcsetattr(STDIN_FILENO, TCSANOW, &t);
        term.newline_returns = (t.c_oflag & OPOST) && (t.c_oflag & ONLCR);
    }
    def_prog_mode();
    refresh();  // ncurses enters the terminal's full-screen mode

    term.colours = has_colors() && term.caps.setaf && term.caps.setab;
    term.fg_count = term.bg_count = 8;
    if (term.colours && tigetnum("colors") >= 16) term.fg_count = term.bg_count = 16;
    term.direct_colour = term.colours && direct_colour();
    term.out_len = 0;
    term.geometry = MouseGeometry{0, 0, 0};
    term.told_w = term.told_h = 0;
    term_read_size();
    term_invalidate();
    term_input_reset();
    term.tracker = MouseTracker{0};
    term_signals_clear();

    term.mouse = 0;
    if (want_mouse && capability("kmous")) {
        term_out_str(mouse_on);
        term.mouse = 1;
        if (term.cell_w > 0 && term.cell_h > 0) {
            term_out_str(pixels_query);
            term_out_str(cell_size_query);
        }
        term_out_flush();
    }
    term.open = 1;
    term_stderr_to_log();
    static int at_exit_set;
    if (!at_exit_set) {
        atexit(terminal_close);
        at_exit_set = 1;
    }
    return 0;
}

int terminal_mouse_present() { return term.open && term.mouse; }

const Backend terminal_backend = {
    "terminal", term_present, term_poll, term_bell, term_run_shell,  term_shutdown,
    nullptr,    nullptr,      nullptr,   nullptr,   term_wait_input,
};
