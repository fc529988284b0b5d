// The terminal backend's signals. The handlers only set flags; the input wait sees them: a
// resize redraws, a stop and continue takes the terminal back, an ending signal ends the
// program through dos_exit, which gives the terminal back.
#include "terminal/terminal_state.h"

static volatile sig_atomic_t ending_signal;  // SIGINT, SIGTERM, SIGHUP or SIGQUIT came
static volatile sig_atomic_t resized;        // SIGWINCH came
static volatile sig_atomic_t continued;      // SIGCONT came: the process was stopped
int term_hung_up;                            // the terminal's input ended

static const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

static void on_ending_signal(int sig) { ending_signal = sig; }
static void on_resize(int) { resized = 1; }
static void on_continue(int) { continued = 1; }

static void set_signal(int sig, void (*handler)(int)) {
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a signal ends the input wait at once
    sigaction(sig, &sa, nullptr);
}

void term_signals_install() {
    for (int sig : ending_signals) sigaction(sig, nullptr, &term.old_actions[sig]);
    sigaction(SIGWINCH, nullptr, &term.old_actions[SIGWINCH]);
    sigaction(SIGCONT, nullptr, &term.old_actions[SIGCONT]);
    for (int sig : ending_signals) set_signal(sig, on_ending_signal);
    set_signal(SIGWINCH, on_resize);  // before ncurses starts, so that it keeps ours
    set_signal(SIGCONT, on_continue);
}

void term_signals_restore() {
    for (int sig : ending_signals) sigaction(sig, &term.old_actions[sig], nullptr);
    sigaction(SIGWINCH, &term.old_actions[SIGWINCH], nullptr);
    sigaction(SIGCONT, &term.old_actions[SIGCONT], nullptr);
}

void term_signals_clear() {
    ending_signal = 0;
    resized = 0;
    continued = 0;
    term_hung_up = 0;
}

// After a resize: ncurses takes the new size and everything is drawn again.
static void apply_resize() {
    resized = 0;
    term_read_size();
    // A new font changes the cell size: the terminal is asked again.
    if (term.mouse && term.cell_w > 0 && term.cell_h > 0) term_write_raw(cell_size_query);
    if (term.rows != LINES || term.cols != COLS) resize_term(term.rows, term.cols);
    term_invalidate();
    term_present();
}

// After the process was stopped and continued: whoever had the terminal meanwhile may have
// changed its modes and what it shows, so both are set again and everything is drawn.
static void apply_continue() {
    continued = 0;
    reset_prog_mode();
    term_out_cap(term.caps.smcup);
    term_out_mouse_modes();
    term_out_flush();
    apply_resize();
}

// Acts on the flags the signal handlers set. An ending signal or a lost terminal ends the
// program with 128 + the signal number.
void term_check_signals() {
    if (ending_signal) dos_exit(128 + ending_signal);
    if (term_hung_up) dos_exit(128 + SIGHUP);
    if (continued) apply_continue();
    if (resized) apply_resize();
}
