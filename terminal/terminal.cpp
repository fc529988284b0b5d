// The terminal backend on ncursesw: opening and closing the terminal, and the backend
// the platform calls. ncurses gives the terminal's description (terminfo), the terminal
// modes and the way back to the shell's terminal; the screen itself is written by the
// renderer.
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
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

int terminal_open(int want_mouse) {
    if (term.open) return 0;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return -1;
    setlocale(LC_CTYPE, "");
    term.utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    term_signals_install();  // before ncurses starts, so that it keeps ours

    term.screen = newterm(nullptr, stdout, stdin);
    if (!term.screen) {
        term_signals_restore();
        return -1;
    }
    set_term(term.screen);
    read_caps();
    if (!term.caps.cup) {
        endwin();
        term_signals_restore();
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
    term.out_len = 0;
    term.geometry = MouseGeometry{0, 0, 0};
    term_read_size();
    term_invalidate();
    term_input_reset();
    term.tracker = MouseTracker{0};
    term_signals_clear();

    term.mouse = 0;
    if (want_mouse && capability("kmous")) {
        term_out_str(mouse_on);
        term.mouse = 1;
        if (term.cell_w > 0 && term.cell_h > 0) term_out_str(pixels_query);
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
    "terminal",    term_present, term_poll, term_bell, term_run_shell,
    term_shutdown, nullptr,      nullptr,   nullptr,   nullptr,
};
