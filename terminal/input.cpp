// The terminal backend's input: the bytes of standard input go through the key decoder
// (terminal/key_decoder.h) to PC key codes and mouse reports; ncurses' own key reading is
// not used.
#include <poll.h>
#include <sys/epoll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "terminal/terminal_state.h"

// The epoll set over standard input, made on the first call. Returns its descriptor, or
// -1 when standard input cannot be watched that way (poll is used instead).
static int input_watch() {
    if (!term.input_watch_made) {
        term.input_watch_made = 1;
        term.input_watch = epoll_create1(EPOLL_CLOEXEC);
        struct epoll_event e = {};
        e.events = EPOLLIN;
        e.data.fd = STDIN_FILENO;
        if (term.input_watch >= 0 && epoll_ctl(term.input_watch, EPOLL_CTL_ADD, STDIN_FILENO, &e)) {
            close(term.input_watch);
            term.input_watch = -1;
        }
    }
    return term.input_watch;
}

// Waits up to `t` (nullptr: without end) for standard input, or for fd when not -1.
// Returns 1 when standard input is readable, else 0.
static int wait_stdin(const struct timespec *t, int fd) {
    int watch = fd < 0 ? input_watch() : -1;
    if (watch >= 0) {
        struct epoll_event e;
        return epoll_pwait2(watch, &e, 1, t, nullptr) > 0;
    }
    struct pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {fd, POLLIN, 0}};
    return ppoll(p, fd >= 0 ? 2 : 1, t, nullptr) > 0 && p[0].revents;
}

// The byte source of the key decoder: standard input, waiting up to timeout_ms.
static int tty_next(void *, int timeout_ms) {
    if (term.input_pos < term.input_len) return term.input[term.input_pos++];
    struct timespec t = {(time_t)(timeout_ms / 1000), (long)(timeout_ms % 1000) * 1000000L};
    if (!wait_stdin(timeout_ms < 0 ? nullptr : &t, -1)) return -1;
    ssize_t got = read(STDIN_FILENO, term.input, sizeof term.input);
    if (got <= 0) {
        if (got == 0 || (errno != EINTR && errno != EAGAIN)) term_hung_up = 1;
        return -1;
    }
    term.input_len = (int)got;
    term.input_pos = 0;
    return term.input[term.input_pos++];
}

void term_input_reset() {
    term.input_len = term.input_pos = 0;
    key_decoder_init(&term.decoder, ByteSource{tty_next, nullptr}, term.utf8);
}

void term_discard_input() {
    tcflush(STDIN_FILENO, TCIFLUSH);
    term_input_reset();
}

// The answer to the SGR-Pixels query: use pixels where the terminal knows the mode and
// says how large a cell is.
static void take_mode_report(const KeyEvent &e) {
    if (e.code != MODE_SGR_PIXELS || !term.mouse) return;
    if (term.geometry.cell_w <= 0 || term.geometry.cell_h <= 0) return;
    if (e.value == 1 || e.value == 2) {
        term_write_raw(pixels_on);
        term.geometry.pixels = 1;
    } else if (e.value == 3) {
        term.geometry.pixels = 1;
    }
}

// The answer to the cell size query: the cell size for pixel reports from now on, also
// after a resize.
static void take_cell_size(const KeyEvent &e) {
    if (e.code <= 0 || e.value <= 0) return;
    term.told_w = e.code;
    term.told_h = e.value;
    if (term.cell_w > 0 && term.cell_h > 0) {
        term.cell_w = term.geometry.cell_w = e.code;
        term.cell_h = term.geometry.cell_h = e.value;
    }
}

// Hands one decoded event to the platform. Returns the number of events pushed.
static int deliver(const KeyEvent &e) {
    switch (e.kind) {
    case KEY_EVENT_KEY:
        if (term.too_small) return 0;  // nothing can be seen: the keys would act blind
        input_push_key(e.code);
        return 1;
    case KEY_EVENT_EXTENDED:
        if (term.too_small) return 0;
        input_push_extended(e.code);
        return 1;
    case KEY_EVENT_MOUSE: {
        MouseReport r;
        if (!term.mouse || !mouse_report_from_event(&term.tracker, &e, &term.geometry, &r))
            return 0;
        // Nothing can be seen while the terminal is too small, so the pointer neither moves
        // nor clicks; but a button let go ends what it held (a drag).
        if (term.too_small && !mouse_report_release(&term.last_mouse, &r, &r)) return 0;
        r.t_us = clock_us();
        term.last_mouse = r;
        input_push_mouse(r);
        return 1;
    }
    case KEY_EVENT_MODE:
        take_mode_report(e);
        return 0;
    case KEY_EVENT_CELL_SIZE:
        take_cell_size(e);
        return 0;
    default:
        return 0;
    }
}

int term_poll(uint64_t wait_us) {
    if (!term.open) return 0;
    term_check_signals();
    uint64_t ms = (wait_us + 999) / 1000;
    int timeout = ms > (uint64_t)MAX_WAIT_MS ? (int)MAX_WAIT_MS : (int)ms;
    int events = 0;
    KeyEvent e;
    if (key_decode(&term.decoder, timeout, &e)) {
        events += deliver(e);
        for (int i = 0; i < EVENTS_PER_POLL && key_decode(&term.decoder, 0, &e); i++)
            events += deliver(e);
    }
    term_check_signals();
    return events;
}

int term_wait_input(uint64_t wait_us, int fd) {
    if (!term.open) return 0;
    if (term.input_pos < term.input_len) return term_poll(0);  // bytes already read wait
    struct timespec t = {(time_t)(wait_us / 1000000u), (long)(wait_us % 1000000u) * 1000L};
    if (wait_stdin(&t, fd)) return term_poll(0);
    term_check_signals();  // a signal may have ended the wait
    return 0;
}
