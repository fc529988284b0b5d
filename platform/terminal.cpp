// The terminal backend on ncursesw.
//
// ncurses gives the terminal's description (terminfo), the terminal modes and the way
// back to the shell's terminal. The screen itself is written by this backend: video[] is
// compared with what the terminal shows, cell by cell, and only the cells that look
// different are sent, with the shortest cursor motion and only the colour changes that
// are needed, so that moving a menu highlight costs a few dozen bytes. Code page 437
// bytes show as their Unicode glyphs in a UTF-8 locale and as ASCII look-alikes
// otherwise; the attribute byte gives the 16 PC colours, the blink bit a bright
// background (or blink, on terminals of 8 colours). The hardware cursor is shown where
// and as the program set it, the mouse pointer as its cell with the colours inverted.
//
// Input: the bytes of standard input go through the key decoder (platform/key_decoder.h)
// to PC key codes and mouse reports; ncurses' own key reading is not used.
//
// Signals only set flags. The input wait sees them: a resize redraws, an ending signal
// ends the program through dos_exit, which gives the terminal back.
#include "platform/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "sixtrak/sixtrak.h"

// ncurses last: its macros (KEY_ENTER and others) must not meet the platform's names.
#include <curses.h>
#include <term.h>

enum {
    INPUT_BUFFER = 4096,
    OUTPUT_BUFFER = 65536,
    EVENTS_PER_POLL = 512,  // input decoded in one poll at most, so output keeps up
    MAX_WAIT_MS = 1000,
    SHADOW_UNKNOWN = 0xFFFFFFFFu,
    CURSOR_UNKNOWN = -1,
    CURSOR_HIDDEN = 0,
    CURSOR_NORMAL = 1,
    CURSOR_BLOCK = 2,
    GAP_MAX = 4,  // unchanged cells rewritten rather than moved over
    MOVE_SIZE = 64,
    PATH_SIZE = 4096,
};

static const char mouse_on[] = "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h";
static const char mouse_off[] = "\x1b[?1016l\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l";
static const char pixels_query[] = "\x1b[?1016$p";
static const char pixels_on[] = "\x1b[?1016h";
enum { MODE_SGR_PIXELS = 1016 };

// ANSI colour numbers of the PC's eight base colours (black, blue, green, cyan, red,
// magenta, brown, light grey).
static const int pc_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// How a cell is rendered: colours (ANSI numbers, -1 for the terminal's default) and the
// attributes a terminal without enough colours needs.
struct Rendition {
    int fg, bg;
    int bold, blink, reverse;
};

// The terminal's capabilities the backend writes with (nullptr when it has none).
struct Caps {
    const char *cup, *cuf, *cub, *cuf1, *cub1, *cud1, *cr;
    const char *sgr0, *setaf, *setab, *bold, *blink, *rev;
    const char *civis, *cnorm, *clear, *smcup, *bel;
    const char *cursor_style;  // DECSCUSR (Ss)
    int auto_margin_scrolls;   // writing the last cell scrolls (am, no xenl)
};

// The backend's state.
static struct {
    int open;
    SCREEN *screen;
    Caps caps;
    int utf8;                // the locale is UTF-8: glyphs in Unicode
    int colours;             // the terminal has colours
    int fg_count, bg_count;  // 16 or 8 foreground and background colours
    int newline_returns;     // a line feed also goes to column 0 (ONLCR)
    int rows, cols;          // the terminal's size
    int too_small;           // below 80 x 25: a message is shown instead
    int mouse;               // mouse reporting is on
    MouseGeometry geometry;  // cells or pixels, and the cell size in pixels
    int cell_w, cell_h;      // the cell size from the terminal, 0 when it does not say
    // What the terminal shows: each cell's look, the cursor, the rendition in force.
    uint32_t shadow[SCREEN_ROWS][SCREEN_COLS];
    int need_clear;        // the terminal's contents are unknown: clear first
    int cur_row, cur_col;  // -1 when unknown
    Rendition rendition;
    int rendition_known;
    int cursor;         // CURSOR_* as shown
    int shape_changed;  // the cursor's shape was set since the terminal's own
    char out[OUTPUT_BUFFER];
    int out_len;
    KeyDecoder decoder;
    MouseTracker tracker;
    unsigned char input[INPUT_BUFFER];
    int input_len, input_pos;
    struct sigaction old_actions[NSIG];
} term;

static volatile sig_atomic_t ending_signal;  // SIGINT, SIGTERM, SIGHUP or SIGQUIT came
static volatile sig_atomic_t resized;        // SIGWINCH came
static volatile sig_atomic_t continued;      // SIGCONT came: the process was stopped
static int hung_up;                          // the terminal's input ended

static const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

static void on_ending_signal(int sig) { ending_signal = sig; }
static void on_resize(int) { resized = 1; }
static void on_continue(int) { continued = 1; }

// A terminfo string capability, or nullptr when the terminal has none.
static const char *capability(const char *name) {
    char *s = tigetstr(name);
    if (s == nullptr || s == (char *)-1 || !*s) return nullptr;
    return s;
}

static void set_signal(int sig, void (*handler)(int)) {
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a signal ends the input wait at once
    sigaction(sig, &sa, nullptr);
}

// ---------------------------------------------------------------------------------------
// Standard error while the screen is up goes to the log file, so that what print commands
// and the MIDI libraries say is kept and never written over the screen.
// ---------------------------------------------------------------------------------------
static int saved_stderr = -1;  // the terminal's standard error while it is redirected

static void stderr_to_log() {
    if (saved_stderr >= 0) return;
    char path[PATH_SIZE];
    int fd = -1;
    if (state_file_path("tonrix.log", path, sizeof path) == 0 && make_parent_dirs(path) == 0)
        fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    // Only a regular file is a log: a FIFO or a device there would take what is written
    // elsewhere, or hold the program up.
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        fd = -1;
    }
    if (fd >= 0) fcntl(fd, F_SETFL, O_APPEND);                 // blocking again, as children expect
    if (fd < 0) fd = open("/dev/null", O_WRONLY | O_CLOEXEC);  // never the terminal
    if (fd < 0) return;
    fflush(stderr);
    saved_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved_stderr >= 0) dup2(fd, STDERR_FILENO);
    close(fd);
}

static void stderr_back() {
    if (saved_stderr < 0) return;
    fflush(stderr);
    dup2(saved_stderr, STDERR_FILENO);
    close(saved_stderr);
    saved_stderr = -1;
}

// ---------------------------------------------------------------------------------------
// Output buffer: everything for the terminal goes through it, in order.
// ---------------------------------------------------------------------------------------
static void out_flush() {
    const char *p = term.out;
    size_t n = (size_t)term.out_len;
    while (n > 0) {
        ssize_t w = write(STDOUT_FILENO, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            break;  // the terminal is gone: what is left cannot be shown anyway
        }
        p += w;
        n -= (size_t)w;
    }
    term.out_len = 0;
}

static void out_bytes(const char *s, size_t n) {
    while (n > 0) {
        if (term.out_len == OUTPUT_BUFFER) out_flush();
        size_t room = (size_t)(OUTPUT_BUFFER - term.out_len);
        size_t k = n < room ? n : room;
        memcpy(term.out + term.out_len, s, k);
        term.out_len += (int)k;
        s += k;
        n -= k;
    }
}

static void out_str(const char *s) {
    if (s) out_bytes(s, strlen(s));
}

// A terminfo string: its padding ($<n>) is processed, never written as text.
static int out_putc(int c) {
    char b = (char)c;
    out_bytes(&b, 1);
    return c;
}

static void out_cap(const char *s) {
    if (s) tputs(s, 1, out_putc);
}

// Writes s and sends it at once.
static void write_raw(const char *s) {
    out_str(s);
    out_flush();
}

// Code point u in UTF-8 (u below 0x10000).
static void out_utf8(uint32_t u) {
    char b[3];
    if (u < 0x80) {
        b[0] = (char)u;
        out_bytes(b, 1);
    } else if (u < 0x800) {
        b[0] = (char)(0xC0 | (u >> 6));
        b[1] = (char)(0x80 | (u & 0x3F));
        out_bytes(b, 2);
    } else {
        b[0] = (char)(0xE0 | (u >> 12));
        b[1] = (char)(0x80 | ((u >> 6) & 0x3F));
        b[2] = (char)(0x80 | (u & 0x3F));
        out_bytes(b, 3);
    }
}

// ---------------------------------------------------------------------------------------
// Input.
// ---------------------------------------------------------------------------------------

// The byte source of the key decoder: standard input, waiting up to timeout_ms.
static int tty_next(void *, int timeout_ms) {
    if (term.input_pos < term.input_len) return term.input[term.input_pos++];
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return -1;
    ssize_t got = read(STDIN_FILENO, term.input, sizeof term.input);
    if (got <= 0) {
        if (got == 0 || (errno != EINTR && errno != EAGAIN)) hung_up = 1;
        return -1;
    }
    term.input_len = (int)got;
    term.input_pos = 0;
    return term.input[term.input_pos++];
}

// Reads the terminal's size and, in pixels, the size of a cell (0 when not told).
static void read_size() {
    struct winsize ws = {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        term.rows = ws.ws_row;
        term.cols = ws.ws_col;
        term.cell_w = ws.ws_xpixel / ws.ws_col;
        term.cell_h = ws.ws_ypixel / ws.ws_row;
    } else {
        term.rows = LINES;
        term.cols = COLS;
        term.cell_w = term.cell_h = 0;
    }
    if (term.cell_w > 0 && term.cell_h > 0) {
        term.geometry.cell_w = term.cell_w;
        term.geometry.cell_h = term.cell_h;
    }
    term.too_small = term.rows < SCREEN_ROWS || term.cols < SCREEN_COLS;
}

// Forgets what the terminal shows, so that the next present clears it and draws
// everything.
static void invalidate() {
    for (auto &row : term.shadow)
        for (auto &cell : row) cell = SHADOW_UNKNOWN;
    term.need_clear = 1;
    term.cur_row = term.cur_col = -1;
    term.rendition_known = 0;
    term.cursor = CURSOR_UNKNOWN;
}

static void term_present();

// After a resize: ncurses takes the new size and everything is drawn again.
static void apply_resize() {
    resized = 0;
    read_size();
    if (term.rows != LINES || term.cols != COLS) resize_term(term.rows, term.cols);
    invalidate();
    term_present();
}

// The answer to the SGR-Pixels query: use pixels where the terminal knows the mode and
// says how large a cell is.
static void take_mode_report(const KeyEvent &e) {
    if (e.code != MODE_SGR_PIXELS || !term.mouse) return;
    if (term.geometry.cell_w <= 0 || term.geometry.cell_h <= 0) return;
    if (e.value == 1 || e.value == 2) {
        write_raw(pixels_on);
        term.geometry.pixels = 1;
    } else if (e.value == 3) {
        term.geometry.pixels = 1;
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
        if (!term.mouse || term.too_small ||
            !mouse_report_from_event(&term.tracker, &e, &term.geometry, &r))
            return 0;
        r.t_us = clock_us();
        input_push_mouse(r);
        return 1;
    }
    case KEY_EVENT_MODE:
        take_mode_report(e);
        return 0;
    default:
        return 0;
    }
}

// The modes the program works in: mouse reports (in pixels when the terminal gave them).
static void out_mouse_modes() {
    if (!term.mouse) return;
    out_str(mouse_on);
    if (term.geometry.pixels) out_str(pixels_on);
}

// After the process was stopped and continued: whoever had the terminal meanwhile may have
// changed its modes and what it shows, so both are set again and everything is drawn.
static void apply_continue() {
    continued = 0;
    reset_prog_mode();
    out_cap(term.caps.smcup);
    out_mouse_modes();
    out_flush();
    apply_resize();
}

// Acts on the flags the signal handlers set. An ending signal or a lost terminal ends the
// program with 128 + the signal number.
static void check_flags() {
    if (ending_signal) dos_exit(128 + ending_signal);
    if (hung_up) dos_exit(128 + SIGHUP);
    if (continued) apply_continue();
    if (resized) apply_resize();
}

static int term_poll(uint64_t wait_us) {
    if (!term.open) return 0;
    check_flags();
    uint64_t ms = (wait_us + 999) / 1000;
    int timeout = ms > (uint64_t)MAX_WAIT_MS ? (int)MAX_WAIT_MS : (int)ms;
    int events = 0;
    KeyEvent e;
    if (key_decode(&term.decoder, timeout, &e)) {
        events += deliver(e);
        for (int i = 0; i < EVENTS_PER_POLL && key_decode(&term.decoder, 0, &e); i++)
            events += deliver(e);
    }
    check_flags();
    return events;
}

// ---------------------------------------------------------------------------------------
// Output.
// ---------------------------------------------------------------------------------------

// How a cell looks, as a key: two cells with the same key look the same. A blank shows
// only its background.
static uint32_t cell_look(unsigned char ch, unsigned char attr) {
    if (cp437_is_blank(ch) && term.colours) {
        unsigned bg_bits = term.bg_count == 16 ? 0xF0u : 0x70u;
        return 0x20u | ((attr & bg_bits) << 8);
    }
    return ch | (uint32_t)attr << 8;
}

// The rendition of a PC attribute byte on this terminal.
static Rendition rendition_of(unsigned char attr) {
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07, blink = attr & 0x80;
    Rendition r = {-1, -1, 0, 0, 0};
    if (!term.colours) {
        r.reverse = bg > (fg & 7);
        r.bold = (fg & 8) != 0;
        r.blink = blink != 0;
        return r;
    }
    r.fg = pc_to_ansi[fg & 7];
    if (fg & 8) {
        if (term.fg_count == 16)
            r.fg += 8;
        else
            r.bold = 1;
    }
    r.bg = pc_to_ansi[bg];
    if (blink) {
        if (term.bg_count == 16)
            r.bg += 8;
        else
            r.blink = 1;
    }
    return r;
}

// Puts rendition `want` in force, sending only what changes.
static void set_rendition(const Rendition &want) {
    Rendition &cur = term.rendition;
    if (term.rendition_known && cur.fg == want.fg && cur.bg == want.bg && cur.bold == want.bold &&
        cur.blink == want.blink && cur.reverse == want.reverse)
        return;
    if (!term.rendition_known || (cur.bold && !want.bold) || (cur.blink && !want.blink) ||
        (cur.reverse && !want.reverse)) {
        out_cap(term.caps.sgr0);
        cur = Rendition{-1, -1, 0, 0, 0};
        term.rendition_known = 1;
    }
    if (want.bold && !cur.bold) out_cap(term.caps.bold);
    if (want.blink && !cur.blink) out_cap(term.caps.blink);
    if (want.reverse && !cur.reverse) out_cap(term.caps.rev);
    if (want.fg >= 0 && want.fg != cur.fg && term.caps.setaf)
        out_cap(tiparm(term.caps.setaf, want.fg));
    if (want.bg >= 0 && want.bg != cur.bg && term.caps.setab)
        out_cap(tiparm(term.caps.setab, want.bg));
    cur = want;
}

// Appends to `buf` (of MOVE_SIZE) the motion along the row from column `from` to `to`.
// Returns 0, or -1 when the terminal has none.
static int horizontal_motion(char *buf, int from, int to) {
    const Caps &k = term.caps;
    size_t len = strlen(buf);
    const char *m = nullptr;
    if (to == from) return 0;
    if (to == 0 && k.cr)
        m = k.cr;
    else if (to == from + 1 && k.cuf1)
        m = k.cuf1;
    else if (to > from && k.cuf)
        m = tiparm(k.cuf, to - from);
    else if (to == from - 1 && k.cub1)
        m = k.cub1;
    else if (to < from && k.cub)
        m = tiparm(k.cub, from - to);
    if (!m || len + strlen(m) >= MOVE_SIZE) return -1;
    strcat(buf, m);
    return 0;
}

// Fills `best` (of MOVE_SIZE) with the shortest way to move the cursor to (row, col):
// addressed, along the row, or a line feed and along the next row.
static void plan_move(int row, int col, char *best) {
    best[0] = 0;
    if (term.cur_row == row && term.cur_col == col) return;
    const char *cup = term.caps.cup ? tiparm(term.caps.cup, row, col) : nullptr;
    if (cup && strlen(cup) < MOVE_SIZE) strcpy(best, cup);
    if (term.cur_row < 0 || term.cur_col < 0) return;
    char m[MOVE_SIZE] = "";
    if (term.cur_row == row && horizontal_motion(m, term.cur_col, col) == 0 &&
        (!best[0] || strlen(m) < strlen(best)))
        strcpy(best, m);
    const char *lf = term.caps.cud1;
    if (row == term.cur_row + 1 && lf && strcmp(lf, "\n") == 0) {
        char n[MOVE_SIZE] = "\n";
        int from = term.newline_returns ? 0 : term.cur_col;
        if (horizontal_motion(n, from, col) == 0 && (!best[0] || strlen(n) < strlen(best)))
            strcpy(best, n);
    }
}

static void move_to(int row, int col) {
    char m[MOVE_SIZE];
    plan_move(row, col, m);
    out_cap(m);
    term.cur_row = row;
    term.cur_col = col;
}

// The glyph of byte ch on this terminal.
static uint32_t glyph(unsigned char ch) {
    if (cp437_is_blank(ch)) return ' ';
    return term.utf8 ? cp437_to_unicode(ch) : (uint32_t)(unsigned char)cp437_to_ascii(ch);
}

static uint32_t glyph_size(uint32_t u) { return u < 0x80 ? 1 : u < 0x800 ? 2 : 3; }

// The attribute a cell is to show with: the pointer's cell inverted.
static unsigned char shown_attr(int row, int col, int prow, int pcol) {
    unsigned char attr = video[row][col].attr;
    if (row == prow && col == pcol) attr = (unsigned char)((attr & 0x77) ^ 0x77);
    return attr;
}

// 1 when the cells of `row` from `from` up to `to` (not included) can be written again in
// the rendition in force without looking any different, and that costs less than moving.
static int gap_rewritable(int row, int from, int to, int prow, int pcol, size_t move_cost) {
    if (!term.rendition_known || to - from > GAP_MAX) return 0;
    size_t cost = 0;
    for (int c = from; c < to; c++) {
        unsigned char ch = video[row][c].ch, attr = shown_attr(row, c, prow, pcol);
        if (term.shadow[row][c] != cell_look(ch, attr)) return 0;
        Rendition r = rendition_of(attr);
        const Rendition &cur = term.rendition;
        int same_bg = r.bg == cur.bg && r.reverse == cur.reverse;
        if (cp437_is_blank(ch)
                ? !same_bg
                : !(same_bg && r.fg == cur.fg && r.bold == cur.bold && r.blink == cur.blink))
            return 0;
        cost += glyph_size(glyph(ch));
    }
    return cost < move_cost;
}

// Writes one cell where the cursor stands, and advances the cursor.
static void put_cell(int col, unsigned char ch, unsigned char attr) {
    set_rendition(rendition_of(attr));
    out_utf8(glyph(ch));
    if (col + 1 >= term.cols)
        term.cur_row = term.cur_col = -1;  // at the right margin the cursor is uncertain
    else
        term.cur_col = col + 1;
}

// Breaks `text` into lines of at most `width` characters at its spaces (a word longer than
// a line is cut), giving each line's start and length. Returns how many lines it takes;
// only the first `max` are given.
static int wrap_text(const char *text, int width, int *starts, int *lens, int max) {
    int n = 0, at = 0, len = (int)strlen(text);
    while (at < len) {
        while (at < len && text[at] == ' ') at++;
        if (at >= len) break;
        int end = at + width < len ? at + width : len;
        if (end < len && text[end] != ' ') {  // back to the last space within the line
            int b = end;
            while (b > at && text[b] != ' ') b--;
            if (b > at) end = b;
        }
        int e = end;
        while (e > at && text[e - 1] == ' ') e--;
        if (n < max) {
            starts[n] = at;
            lens[n] = e - at;
        }
        n++;
        at = end;
    }
    return n;
}

enum { TOO_SMALL_LINES = 64 };

// The message shown instead of the screen while the terminal is too small: wrapped to the
// terminal's width, in two paragraphs when they fit, else in one, centred in height.
static void present_too_small() {
    char need[96], have[96], both[200];
    snprintf(need, sizeof need, "TONRIX needs a terminal of at least %d x %d.", SCREEN_COLS,
             SCREEN_ROWS);
    snprintf(have, sizeof have, "This one is %d x %d: please make it larger.", term.cols,
             term.rows);
    snprintf(both, sizeof both, "%s %s", need, have);
    const char *text[TOO_SMALL_LINES];
    int starts[TOO_SMALL_LINES], lens[TOO_SMALL_LINES];
    int width = term.cols > 0 ? term.cols : 1;
    int n1 = wrap_text(need, width, starts, lens, TOO_SMALL_LINES);
    int n = n1;
    if (n1 < TOO_SMALL_LINES)
        n += wrap_text(have, width, starts + n1, lens + n1, TOO_SMALL_LINES - n1);
    for (int i = 0; i < n && i < TOO_SMALL_LINES; i++) text[i] = i < n1 ? need : have;
    if (n > term.rows) {
        n = wrap_text(both, width, starts, lens, TOO_SMALL_LINES);
        for (int i = 0; i < n && i < TOO_SMALL_LINES; i++) text[i] = both;
    }
    if (n > term.rows) n = term.rows;  // smaller than the message: its beginning
    if (n > TOO_SMALL_LINES) n = TOO_SMALL_LINES;
    out_cap(term.caps.sgr0);
    out_cap(term.caps.clear);
    if (term.cursor != CURSOR_HIDDEN) out_cap(term.caps.civis);
    int r = (term.rows - n) / 2;
    if (r < 0) r = 0;
    for (int i = 0; i < n; i++) {
        if (term.caps.cup) out_cap(tiparm(term.caps.cup, r + i, 0));
        out_bytes(text[i] + starts[i], (size_t)lens[i]);
    }
    out_flush();
    invalidate();  // the screen is to be drawn anew once the terminal is large enough
    term.cursor = CURSOR_HIDDEN;
}

// The cursor the program asked for, as a CURSOR_* value.
static int wanted_cursor() {
    const HardwareCursor &c = hw_cursor;
    if (!c.visible || c.row < 0 || c.row >= SCREEN_ROWS || c.col < 0 || c.col >= SCREEN_COLS)
        return CURSOR_HIDDEN;
    return c.start <= 4 ? CURSOR_BLOCK : CURSOR_NORMAL;
}

// Shows the cursor as `want` (it already stands where it belongs).
static void show_cursor(int want) {
    if (want == term.cursor) return;
    if (want == CURSOR_HIDDEN) {
        out_cap(term.caps.civis);
    } else {
        if (term.cursor == CURSOR_HIDDEN || term.cursor == CURSOR_UNKNOWN) out_cap(term.caps.cnorm);
        // DECSCUSR 3: a blinking underline, as the PC's cursor; 1: a blinking block
        if (term.caps.cursor_style) {
            out_cap(tiparm(term.caps.cursor_style, want == CURSOR_BLOCK ? 1 : 3));
            term.shape_changed = 1;
        }
    }
    term.cursor = want;
}

// Gives the terminal back its own cursor shape (DECSCUSR 0), when the program set one.
static void restore_cursor_shape() {
    if (!term.shape_changed) return;
    out_cap(tiparm(term.caps.cursor_style, 0));
    term.shape_changed = 0;
}

static void term_present() {
    if (!term.open) return;
    if (term.too_small) {
        present_too_small();
        return;
    }
    if (term.need_clear) {
        out_cap(term.caps.sgr0);
        out_cap(term.caps.clear);
        term.rendition_known = 0;
        term.cur_row = term.cur_col = 0;  // clear homes the cursor
        term.need_clear = 0;
    }
    int prow = -1, pcol = -1;
    if (!mouse_pointer_cell(&prow, &pcol)) prow = pcol = -1;
    int last_cell_scrolls =
        term.caps.auto_margin_scrolls && term.rows == SCREEN_ROWS && term.cols == SCREEN_COLS;
    for (int r = 0; r < SCREEN_ROWS; r++) {
        for (int c = 0; c < SCREEN_COLS; c++) {
            unsigned char ch = video[r][c].ch, attr = shown_attr(r, c, prow, pcol);
            uint32_t look = cell_look(ch, attr);
            if (term.shadow[r][c] == look) continue;
            term.shadow[r][c] = look;
            if (last_cell_scrolls && r == SCREEN_ROWS - 1 && c == SCREEN_COLS - 1) continue;
            char m[MOVE_SIZE];
            plan_move(r, c, m);
            int from = term.cur_col;
            if (m[0] && term.cur_row == r && from >= 0 && from < c &&
                gap_rewritable(r, from, c, prow, pcol, strlen(m))) {
                for (int g = from; g < c; g++) out_utf8(glyph(video[r][g].ch));
            } else {
                out_cap(m);
            }
            term.cur_row = r;
            term.cur_col = c;
            put_cell(c, ch, attr);
        }
    }
    int want = wanted_cursor();
    if (want != CURSOR_HIDDEN) move_to(hw_cursor.row, hw_cursor.col);
    show_cursor(want);
    out_flush();
}

static void term_bell() {
    if (!term.open) return;
    if (term.caps.bel)
        out_cap(term.caps.bel);
    else
        out_str("\a");
    out_flush();
}

// ---------------------------------------------------------------------------------------
// The command processor.
// ---------------------------------------------------------------------------------------

// Writes `text` to the file `path`. Returns 0, or -1.
static int write_file(const char *path, const char *text) {
    FILE *fp = fopen(path, "w");
    if (!fp) return -1;
    int ok = fputs(text, fp) >= 0;
    if (fclose(fp) != 0) ok = 0;
    return ok ? 0 : -1;
}

// Runs argv[0] in a child with the extra environment entries (NAME=value, nullptr ends),
// waiting for it as system() does. Returns its exit status, or -1 when it could not run
// or was killed.
static int spawn_and_wait(char *const argv[], char *const extra_env[]) {
    struct sigaction ignore = {}, old_int, old_quit;
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    pid_t pid = fork();
    if (pid == 0) {
        // SIGPIPE too: the program ignores it for itself, and ignored signals outlive exec.
        static const int defaults[] = {SIGINT,  SIGQUIT, SIGTERM, SIGHUP, SIGWINCH,
                                       SIGTSTP, SIGTTOU, SIGTTIN, SIGPIPE};
        for (int sig : defaults) signal(sig, SIG_DFL);
        for (int i = 0; extra_env && extra_env[i]; i++) putenv(extra_env[i]);
        execv(argv[0], argv);
        _exit(127);
    }
    int status = -1;
    if (pid > 0) {
        int st = 0;
        pid_t w;
        while ((w = waitpid(pid, &st, 0)) < 0 && errno == EINTR) {
        }
        if (w == pid && WIFEXITED(st)) status = WEXITSTATUS(st);
        if (status == 127) status = -1;
    }
    // An interactive shell may have left the terminal to another process group.
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(STDIN_FILENO, getpgrp());
    signal(SIGTTOU, SIG_DFL);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    return status;
}

// The user's shell: $SHELL when it names a program that can run, else /bin/sh.
static const char *user_shell() {
    const char *s = getenv("SHELL");
    if (s && s[0] == '/' && access(s, X_OK) == 0) return s;
    return "/bin/sh";
}

// Runs the user's interactive shell so that EXIT, as the DOS prompt took it, returns as
// well as exit: bash, zsh and POSIX shells get an alias from a start-up file made for the
// run (after the user's own), fish a function. Returns the shell's exit status, or -1.
static int run_interactive_shell() {
    const char *shell = user_shell();
    const char *base = strrchr(shell, '/');
    base = base ? base + 1 : shell;

    const char *tmp = getenv("TMPDIR");
    char dir[PATH_SIZE];
    snprintf(dir, sizeof dir, "%s/tonrix-shell-XXXXXX", tmp && *tmp ? tmp : "/tmp");
    int have_dir = mkdtemp(dir) != nullptr;
    char rc[PATH_SIZE + 32], rc2[PATH_SIZE + 32];
    rc[0] = rc2[0] = 0;
    static char env_a[PATH_SIZE + 64], env_b[PATH_SIZE + 64];
    char *extra_env[3] = {nullptr, nullptr, nullptr};
    char *argv[6] = {(char *)shell, nullptr, nullptr, nullptr, nullptr, nullptr};
    char interactive[] = "-i", rcfile[] = "--rcfile", init[] = "-C";
    char fish_exit[] = "function EXIT; exit $argv; end";

    if (strcmp(base, "fish") == 0) {
        argv[1] = interactive;
        argv[2] = init;
        argv[3] = fish_exit;
    } else if (have_dir && strcmp(base, "bash") == 0) {
        snprintf(rc, sizeof rc, "%s/bashrc", dir);
        if (write_file(rc, "[ -f ~/.bashrc ] && . ~/.bashrc\nalias EXIT=exit\n") == 0) {
            argv[1] = rcfile;
            argv[2] = rc;
            argv[3] = interactive;
        } else {
            argv[1] = interactive;
        }
    } else if (have_dir && strcmp(base, "zsh") == 0) {
        snprintf(rc, sizeof rc, "%s/.zshenv", dir);
        snprintf(rc2, sizeof rc2, "%s/.zshrc", dir);
        write_file(rc,
                   "_tonrix_z=\"${TONRIX_USER_ZDOTDIR:-$HOME}\"\n"
                   "[ -f \"$_tonrix_z/.zshenv\" ] && . \"$_tonrix_z/.zshenv\"\n");
        write_file(rc2,
                   "[ -f \"$_tonrix_z/.zshrc\" ] && . \"$_tonrix_z/.zshrc\"\n"
                   "if [ -n \"$TONRIX_USER_ZDOTDIR\" ]; then ZDOTDIR=\"$TONRIX_USER_ZDOTDIR\";"
                   " else unset ZDOTDIR; fi\n"
                   "unset _tonrix_z TONRIX_USER_ZDOTDIR\nalias EXIT=exit\n");
        snprintf(env_a, sizeof env_a, "ZDOTDIR=%s", dir);
        const char *z = getenv("ZDOTDIR");
        snprintf(env_b, sizeof env_b, "TONRIX_USER_ZDOTDIR=%s", z ? z : "");
        extra_env[0] = env_a;
        extra_env[1] = env_b;
        argv[1] = interactive;
    } else {
        if (have_dir) {
            snprintf(rc, sizeof rc, "%s/envrc", dir);
            if (write_file(rc,
                           "[ -n \"$TONRIX_USER_ENV\" ] && [ -f \"$TONRIX_USER_ENV\" ] &&"
                           " . \"$TONRIX_USER_ENV\"\nunset TONRIX_USER_ENV\n"
                           "alias EXIT=exit\n") == 0) {
                const char *e = getenv("ENV");
                snprintf(env_a, sizeof env_a, "ENV=%s", rc);
                snprintf(env_b, sizeof env_b, "TONRIX_USER_ENV=%s", e ? e : "");
                extra_env[0] = env_a;
                extra_env[1] = env_b;
            }
        }
        argv[1] = interactive;
    }
    int status = spawn_and_wait(argv, extra_env);
    if (rc[0]) unlink(rc);
    if (rc2[0]) unlink(rc2);
    if (have_dir) rmdir(dir);
    return status;
}

// Drops the input that waits: what the terminal holds, what was read and not yet decoded.
static void discard_input() {
    tcflush(STDIN_FILENO, TCIFLUSH);
    term.input_len = term.input_pos = 0;
    key_decoder_init(&term.decoder, ByteSource{tty_next, nullptr}, term.utf8);
}

// Shows the user's shell on the program's screen: the window the program drew stays in
// view and the shell starts at the hardware cursor. Afterwards the terminal is taken
// back and the screen drawn again in full.
static int term_run_shell(const char *command) {
    if (!term.open) return -1;
    term_present();
    if (term.mouse) out_str(mouse_off);
    if (!term.too_small) {  // the shell starts where the cursor stands, shown or not
        int row = hw_cursor.row, col = hw_cursor.col;
        if (row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS) {
            row = SCREEN_ROWS - 1;
            col = 0;
        }
        move_to(row, col);
    }
    out_cap(term.caps.sgr0);
    out_cap(term.caps.cnorm);
    restore_cursor_shape();
    out_flush();
    def_prog_mode();
    reset_shell_mode();
    stderr_back();
    discard_input();

    int status;
    if (command == nullptr || !*command || strcasecmp(command, "command") == 0) {
        status = run_interactive_shell();
    } else {
        char sh[] = "/bin/sh", c[] = "-c";
        char *argv[] = {sh, c, (char *)command, nullptr};
        status = spawn_and_wait(argv, nullptr);
    }

    discard_input();
    stderr_to_log();
    reset_prog_mode();
    // A program run from the shell may have left the alternate screen or the modes.
    out_cap(term.caps.smcup);
    out_mouse_modes();
    out_flush();
    read_size();
    if (term.rows != LINES || term.cols != COLS) resize_term(term.rows, term.cols);
    invalidate();
    return status;
}

// ---------------------------------------------------------------------------------------
// Opening and closing.
// ---------------------------------------------------------------------------------------
void terminal_close() {
    if (!term.open) return;
    term.open = 0;
    if (term.mouse) out_str(mouse_off);
    out_cap(term.caps.sgr0);
    // Without an alternate screen to leave, the program's screen is at least not left
    // standing under the shell's prompt.
    if (!term.caps.smcup) out_cap(term.caps.clear);
    restore_cursor_shape();
    out_cap(term.caps.cnorm);
    out_flush();
    endwin();
    stderr_back();
    for (int sig : ending_signals) sigaction(sig, &term.old_actions[sig], nullptr);
    sigaction(SIGWINCH, &term.old_actions[SIGWINCH], nullptr);
    sigaction(SIGCONT, &term.old_actions[SIGCONT], nullptr);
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

static void restore_signals() {
    for (int sig : ending_signals) sigaction(sig, &term.old_actions[sig], nullptr);
    sigaction(SIGWINCH, &term.old_actions[SIGWINCH], nullptr);
    sigaction(SIGCONT, &term.old_actions[SIGCONT], nullptr);
}

int terminal_open(int want_mouse) {
    if (term.open) return 0;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return -1;
    setlocale(LC_CTYPE, "");
    term.utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    for (int sig : ending_signals) sigaction(sig, nullptr, &term.old_actions[sig]);
    sigaction(SIGWINCH, nullptr, &term.old_actions[SIGWINCH]);
    sigaction(SIGCONT, nullptr, &term.old_actions[SIGCONT]);
    for (int sig : ending_signals) set_signal(sig, on_ending_signal);
    set_signal(SIGWINCH, on_resize);  // before ncurses starts, so that it keeps ours
    set_signal(SIGCONT, on_continue);

    term.screen = newterm(nullptr, stdout, stdin);
    if (!term.screen) {
        restore_signals();
        return -1;
    }
    set_term(term.screen);
    read_caps();
    if (!term.caps.cup) {
        endwin();
        restore_signals();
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
    read_size();
    invalidate();
    term.input_len = term.input_pos = 0;
    key_decoder_init(&term.decoder, ByteSource{tty_next, nullptr}, term.utf8);
    term.tracker = MouseTracker{0};
    ending_signal = 0;
    resized = 0;
    continued = 0;
    hung_up = 0;

    term.mouse = 0;
    if (want_mouse && capability("kmous")) {
        out_str(mouse_on);
        term.mouse = 1;
        if (term.cell_w > 0 && term.cell_h > 0) out_str(pixels_query);
        out_flush();
    }
    term.open = 1;
    stderr_to_log();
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
