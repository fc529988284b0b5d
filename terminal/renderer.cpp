// The terminal backend's renderer.
//
// The screen is written by the backend itself, not by ncurses: video[] is compared with
// what the terminal shows, cell by cell, and only the cells that look different are sent,
// with the shortest cursor motion and only the colour changes that are needed, so that
// moving a menu highlight costs a few dozen bytes. Code page 437 bytes show as their
// Unicode glyphs in a UTF-8 locale and as ASCII look-alikes otherwise; the attribute byte
// gives the 16 PC colours, the blink bit a bright background (or blink, on terminals of 8
// colours). The hardware cursor is shown where and as the program set it, the mouse
// pointer as its cell with the colours inverted.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/pc/cp437.h"

#include "terminal/terminal_state.h"

// ANSI colour numbers of the PC's eight base colours (black, blue, green, cyan, red,
// magenta, brown, light grey).
static const int pc_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// ---------------------------------------------------------------------------------------
// Output buffer: everything for the terminal goes through it, in order.
// ---------------------------------------------------------------------------------------
void term_out_flush() {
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
        if (term.out_len == OUTPUT_BUFFER) term_out_flush();
        size_t room = (size_t)(OUTPUT_BUFFER - term.out_len);
        size_t k = n < room ? n : room;
        memcpy(term.out + term.out_len, s, k);
        term.out_len += (int)k;
        s += k;
        n -= k;
    }
}

void term_out_str(const char *s) {
    if (s) out_bytes(s, strlen(s));
}

// A terminfo string: its padding ($<n>) is processed, never written as text.
static int out_putc(int c) {
    char b = (char)c;
    out_bytes(&b, 1);
    return c;
}

void term_out_cap(const char *s) {
    if (s) tputs(s, 1, out_putc);
}

// Writes s and sends it at once.
void term_write_raw(const char *s) {
    term_out_str(s);
    term_out_flush();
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

enum { BORDER_MAX = 100 };  // the widest inner border looked for, in pixels

void term_cell_size(int xpixel, int ypixel, int cols, int rows, int *w, int *h) {
    *w = *h = 0;
    if (cols <= 0 || rows <= 0 || xpixel <= 0 || ypixel <= 0) return;
    for (int b = 0; b <= BORDER_MAX && 2 * b < xpixel && 2 * b < ypixel; b++) {
        if ((xpixel - 2 * b) % cols == 0 && (ypixel - 2 * b) % rows == 0) {
            *w = (xpixel - 2 * b) / cols;
            *h = (ypixel - 2 * b) / rows;
            return;
        }
    }
    *w = xpixel / cols;
    *h = ypixel / rows;
}

void term_read_size() {
    struct winsize ws = {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        term.rows = ws.ws_row;
        term.cols = ws.ws_col;
        term_cell_size(ws.ws_xpixel, ws.ws_ypixel, ws.ws_col, ws.ws_row, &term.cell_w,
                       &term.cell_h);
        if (term.cell_w > 0 && term.cell_h > 0 && term.told_w > 0 && term.told_h > 0) {
            term.cell_w = term.told_w;
            term.cell_h = term.told_h;
        }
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
void term_invalidate() {
    for (auto &row : term.shadow)
        for (auto &cell : row) cell = SHADOW_UNKNOWN;
    term.need_clear = 1;
    term.cur_row = term.cur_col = -1;
    term.rendition_known = 0;
    term.cursor = CURSOR_UNKNOWN;
}

// The modes the program works in: mouse reports (in pixels when the terminal gave them).
void term_out_mouse_modes() {
    if (!term.mouse) return;
    term_out_str(mouse_on);
    if (term.geometry.pixels) term_out_str(pixels_on);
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

// Sets colour n (0-15) with capability `cap`. On a direct-colour terminal the numbers
// from 8 up are RGB values there, so the bright ones go as the 16-colour sequences (SGR
// bright_base + n - 8).
static void set_colour(const char *cap, int bright_base, int n) {
    if (term.direct_colour && n >= 8) {
        char sgr[16];
        snprintf(sgr, sizeof sgr, "\x1b[%dm", bright_base + n - 8);
        term_out_str(sgr);
        return;
    }
    term_out_cap(tiparm(cap, n));
}

// Puts rendition `want` in force, sending only what changes.
static void set_rendition(const Rendition &want) {
    Rendition &cur = term.rendition;
    if (term.rendition_known && cur.fg == want.fg && cur.bg == want.bg && cur.bold == want.bold &&
        cur.blink == want.blink && cur.reverse == want.reverse)
        return;
    if (!term.rendition_known || (cur.bold && !want.bold) || (cur.blink && !want.blink) ||
        (cur.reverse && !want.reverse)) {
        term_out_cap(term.caps.sgr0);
        cur = Rendition{-1, -1, 0, 0, 0};
        term.rendition_known = 1;
    }
    if (want.bold && !cur.bold) term_out_cap(term.caps.bold);
    if (want.blink && !cur.blink) term_out_cap(term.caps.blink);
    if (want.reverse && !cur.reverse) term_out_cap(term.caps.rev);
    if (want.fg >= 0 && want.fg != cur.fg && term.caps.setaf)
        set_colour(term.caps.setaf, 90, want.fg);
    if (want.bg >= 0 && want.bg != cur.bg && term.caps.setab)
        set_colour(term.caps.setab, 100, want.bg);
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

void term_move_to(int row, int col) {
    char m[MOVE_SIZE];
    plan_move(row, col, m);
    term_out_cap(m);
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
    term_out_cap(term.caps.sgr0);
    term_out_cap(term.caps.clear);
    if (term.cursor != CURSOR_HIDDEN) term_out_cap(term.caps.civis);
    int r = (term.rows - n) / 2;
    if (r < 0) r = 0;
    for (int i = 0; i < n; i++) {
        if (term.caps.cup) term_out_cap(tiparm(term.caps.cup, r + i, 0));
        out_bytes(text[i] + starts[i], (size_t)lens[i]);
    }
    term_out_flush();
    term_invalidate();  // the screen is to be drawn anew once the terminal is large enough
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
        term_out_cap(term.caps.civis);
    } else {
        if (term.cursor == CURSOR_HIDDEN || term.cursor == CURSOR_UNKNOWN)
            term_out_cap(term.caps.cnorm);
        // DECSCUSR 3: a blinking underline, as the PC's cursor; 1: a blinking block
        if (term.caps.cursor_style) {
            term_out_cap(tiparm(term.caps.cursor_style, want == CURSOR_BLOCK ? 1 : 3));
            term.shape_changed = 1;
        }
    }
    term.cursor = want;
}

// Gives the terminal back its own cursor shape (DECSCUSR 0), when the program set one.
void term_restore_cursor_shape() {
    if (!term.shape_changed) return;
    term_out_cap(tiparm(term.caps.cursor_style, 0));
    term.shape_changed = 0;
}

void term_present() {
    if (!term.open) return;
    if (term.too_small) {
        present_too_small();
        return;
    }
    if (term.need_clear) {
        term_out_cap(term.caps.sgr0);
        term_out_cap(term.caps.clear);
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
                term_out_cap(m);
            }
            term.cur_row = r;
            term.cur_col = c;
            put_cell(c, ch, attr);
        }
    }
    int want = wanted_cursor();
    if (want != CURSOR_HIDDEN) term_move_to(hw_cursor.row, hw_cursor.col);
    show_cursor(want);
    term_out_flush();
}

void term_bell() {
    if (!term.open) return;
    if (term.caps.bel)
        term_out_cap(term.caps.bel);
    else
        term_out_str("\a");
    term_out_flush();
}
