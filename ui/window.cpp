// The window toolkit's windows: the stack of overlapping windows on video memory, their
// borders, titles, cursors and text output, the current colours and the hardware cursor.
//
// Every window keeps its own cells (border and interior, as they would show with nothing
// over it). The screen is always the desktop (what it showed before the first window was
// opened) with the windows painted over it from the bottom of the stack to the top. Before
// the stack changes, whatever is on the screen is first taken back into the window (or the
// desktop) that shows at each cell, so that writes made straight into video memory are kept
// as part of the window they fell on.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "ui/ui.h"

namespace {

// Border styles and their code page 437 glyphs.
enum Border { BORDER_NONE, BORDER_SINGLE, BORDER_DOUBLE_TOP, BORDER_DOUBLE, BORDER_COUNT };
enum Glyph { G_TOP_LEFT, G_TOP_RIGHT, G_BOTTOM_LEFT, G_BOTTOM_RIGHT, G_HORIZ, G_VERT, G_COUNT };

const unsigned char border_glyphs[][G_COUNT] = {
    {' ', ' ', ' ', ' ', ' ', ' '},
    {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3},
    {0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3},
    {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA},
};
static_assert(sizeof border_glyphs / sizeof border_glyphs[0] == BORDER_COUNT);

struct Window {
    int open;
    int top, left, bottom, right;               // screen rectangle, inclusive
    int border;                                 // a Border
    int text, frame;                            // text and border attributes
    int row, col;                               // cursor, in interior coordinates
    VideoCell cells[SCREEN_ROWS][SCREEN_COLS];  // own cells, [r - top][c - left]
};

// Toolkit state: the windows by handle, the stack, the desktop under them, which window
// shows at each screen cell, the current colours and the remembered cursor position.
struct Toolkit {
    Window win[WIN_MAX];
    int stack[WIN_MAX];  // handles, bottom first
    int depth;
    VideoCell desktop[SCREEN_ROWS][SCREEN_COLS];
    signed char owner[SCREEN_ROWS][SCREEN_COLS];  // handle shown at the cell, -1 desktop
    int text, frame;
    unsigned saved_cursor;
};

Toolkit tk = {
    .win = {},
    .stack = {},
    .depth = 0,
    .desktop = {},
    .owner = {},
    .text = PAL_FIELD,  // the toolkit's start colours
    .frame = PAL_FIELD,
    .saved_cursor = 0,
};

int valid(int h) { return h >= 0 && h < WIN_MAX && tk.win[h].open; }

int on_top(int h) { return tk.depth > 0 && tk.stack[tk.depth - 1] == h; }

int edge(const Window &w) { return w.border != BORDER_NONE ? 1 : 0; }
int last_row(const Window &w) { return w.bottom - w.top - 2 * edge(w); }
int last_col(const Window &w) { return w.right - w.left - 2 * edge(w); }

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Sets the cell at screen (r, c), which lies inside window h, in h's own cells and, where
// h shows, on the screen.
void put_cell(int h, int r, int c, unsigned char ch, int attr) {
    Window &w = tk.win[h];
    VideoCell cell = {ch, (unsigned char)attr};
    w.cells[r - w.top][c - w.left] = cell;
    if (tk.owner[r][c] == h) video[r][c] = cell;
}

// Works out which window shows at each cell from the stack.
void compute_owner() {
    memset(tk.owner, -1, sizeof tk.owner);
    for (int i = 0; i < tk.depth; i++) {
        const Window &w = tk.win[tk.stack[i]];
        for (int r = w.top; r <= w.bottom; r++)
            for (int c = w.left; c <= w.right; c++) tk.owner[r][c] = (signed char)tk.stack[i];
    }
}

// Takes what the screen shows back into the window or desktop that shows at each cell.
void take_screen() {
    for (int r = 0; r < SCREEN_ROWS; r++)
        for (int c = 0; c < SCREEN_COLS; c++) {
            int h = tk.owner[r][c];
            if (h < 0)
                tk.desktop[r][c] = video[r][c];
            else
                tk.win[h].cells[r - tk.win[h].top][c - tk.win[h].left] = video[r][c];
        }
}

// Takes what the screen shows of window h back into its cells.
void take_window(int h) {
    Window &w = tk.win[h];
    for (int r = w.top; r <= w.bottom; r++)
        for (int c = w.left; c <= w.right; c++)
            if (tk.owner[r][c] == h) w.cells[r - w.top][c - w.left] = video[r][c];
}

// Paints the screen anew from the desktop and the stack.
void compose() {
    for (int r = 0; r < SCREEN_ROWS; r++)
        for (int c = 0; c < SCREEN_COLS; c++) {
            int h = tk.owner[r][c];
            video[r][c] =
                h < 0 ? tk.desktop[r][c] : tk.win[h].cells[r - tk.win[h].top][c - tk.win[h].left];
        }
}

// Puts the hardware cursor at window h's cursor.
void place_cursor(int h) {
    const Window &w = tk.win[h];
    hw_cursor.row = w.top + edge(w) + w.row;
    hw_cursor.col = w.left + edge(w) + w.col;
}

// Brings h to the top of the stack and repaints the screen; nothing when it is there.
void raise(int h) {
    if (on_top(h)) return;
    take_screen();
    int i = 0;
    while (tk.stack[i] != h) i++;
    for (; i < tk.depth - 1; i++) tk.stack[i] = tk.stack[i + 1];
    tk.stack[tk.depth - 1] = h;
    compute_owner();
    compose();
}

// Blanks interior rows first..last of h in its text attribute.
void blank_rows(int h, int first, int last) {
    Window &w = tk.win[h];
    int e = edge(w);
    for (int r = first; r <= last; r++)
        for (int c = 0; c <= last_col(w); c++)
            put_cell(h, w.top + e + r, w.left + e + c, ' ', w.text);
}

// Moves interior rows of h by `lines` (up when up is 1, else down) and blanks the rows that
// come in; lines of 0, or as many as the interior has, blank it all.
void scroll_rows(int h, int up, int lines) {
    Window &w = tk.win[h];
    int e = edge(w), rows = last_row(w) + 1;
    take_window(h);
    if (lines == 0 || lines >= rows) {
        blank_rows(h, 0, rows - 1);
        return;
    }
    for (int i = 0; i < rows - lines; i++) {
        int to = up ? i : rows - 1 - i;
        int from = up ? i + lines : rows - 1 - i - lines;
        for (int c = 0; c <= last_col(w); c++) {
            VideoCell cell = w.cells[e + from][e + c];
            put_cell(h, w.top + e + to, w.left + e + c, cell.ch, cell.attr);
        }
    }
    if (up)
        blank_rows(h, rows - lines, rows - 1);
    else
        blank_rows(h, 0, lines - 1);
}

// Moves the cursor of h to the start of the next row, scrolling up on the last row.
void next_row(int h) {
    Window &w = tk.win[h];
    w.col = 0;
    if (w.row < last_row(w))
        w.row++;
    else
        scroll_rows(h, 1, 1);
}

// Writes one byte at the cursor of h, acting on \n, \r, \t and \f.
void put_byte(int h, unsigned char ch) {
    Window &w = tk.win[h];
    int e = edge(w);
    switch (ch) {
    case '\n':
        next_row(h);
        break;
    case '\r':
        w.col = 0;
        break;
    case '\t':
        w.col = w.col + 8 > last_col(w) ? 0 : w.col + 8;
        break;
    case '\f':
        blank_rows(h, 0, last_row(w));
        w.row = w.col = 0;
        break;
    default:
        put_cell(h, w.top + e + w.row, w.left + e + w.col, ch, w.text);
        if (++w.col > last_col(w)) next_row(h);
        break;
    }
}

// Writes s into border row r (top or bottom) of h from screen column `start`, in the
// border attribute, keeping off the corners.
void put_border_text(int h, int r, int start, const char *s) {
    const Window &w = tk.win[h];
    for (int i = 0; s[i]; i++) {
        int c = start + i;
        if (c > w.left && c < w.right) put_cell(h, r, c, (unsigned char)s[i], w.frame);
    }
}

// Screen column where s starts when centred in a border of h.
int centred_start(int h, const char *s) {
    const Window &w = tk.win[h];
    return w.left + (last_col(w) + 3 - (int)strlen(s)) / 2;
}

}  // namespace

// Sets the current text and border attributes that win_open gives new windows.
void set_colors(int text, int border) {
    tk.text = text & 0xFF;
    tk.frame = border & 0xFF;
}

// Sets both current attributes to attr and returns it; -1 only returns the current text
// attribute.
int text_attr(int attr) {
    if (attr == -1) return tk.text;
    tk.text = tk.frame = attr & 0xFF;
    return tk.text;
}

// Opens a window on top of the stack with the current colours and puts the hardware
// cursor at its (0, 0). Returns the handle, or -1 when 25 windows are open, the border
// style is unknown, or the rectangle is off the screen or too small to have an interior.
int win_open(int top, int left, int bottom, int right, int border) {
    if (border < 0 || border >= BORDER_COUNT) return -1;
    int e = border != BORDER_NONE ? 1 : 0;
    if (top < 0 || left < 0 || bottom >= SCREEN_ROWS || right >= SCREEN_COLS) return -1;
    if (bottom - top < 2 * e || right - left < 2 * e) return -1;
    int h = 0;
    while (h < WIN_MAX && tk.win[h].open) h++;
    if (h == WIN_MAX) return -1;

    if (tk.depth == 0)
        memcpy(tk.desktop, video, sizeof video);
    else
        take_screen();
    Window &w = tk.win[h];
    w.open = 1;
    w.top = top, w.left = left, w.bottom = bottom, w.right = right;
    w.border = border;
    w.text = tk.text, w.frame = tk.frame;
    w.row = w.col = 0;
    tk.stack[tk.depth++] = h;
    compute_owner();

    const unsigned char *g = border_glyphs[border];
    for (int r = top; r <= bottom; r++)
        for (int c = left; c <= right; c++) {
            int on_edge = e && (r == top || r == bottom || c == left || c == right);
            unsigned char ch = ' ';
            if (on_edge) {
                if (r == top)
                    ch = c == left ? g[G_TOP_LEFT] : c == right ? g[G_TOP_RIGHT] : g[G_HORIZ];
                else if (r == bottom)
                    ch = c == left ? g[G_BOTTOM_LEFT] : c == right ? g[G_BOTTOM_RIGHT] : g[G_HORIZ];
                else
                    ch = g[G_VERT];
            }
            put_cell(h, r, c, ch, on_edge ? w.frame : w.text);
        }
    place_cursor(h);
    return h;
}

// Takes h off the stack and gives back what it covered. When h was on top, the hardware
// cursor goes to the cursor of the window beneath, or to (0, 0) when none is left.
void win_close(int h) {
    if (!valid(h)) return;
    int was_top = on_top(h);
    take_screen();
    int i = 0;
    while (tk.stack[i] != h) i++;
    for (; i < tk.depth - 1; i++) tk.stack[i] = tk.stack[i + 1];
    tk.depth--;
    tk.win[h].open = 0;
    compute_owner();
    compose();
    if (!was_top) return;
    if (tk.depth > 0) {
        place_cursor(tk.stack[tk.depth - 1]);
    } else {
        hw_cursor.row = 0;
        hw_cursor.col = 0;
    }
}

// Closes the top window until none is open.
void win_close_all() {
    while (tk.depth > 0) win_close(tk.stack[tk.depth - 1]);
}

// Brings h to the top, redrawn over the windows that covered it, with the hardware cursor
// at its cursor. Nothing happens when h is on top already.
void win_activate(int h) {
    if (!valid(h) || on_top(h)) return;
    raise(h);
    place_cursor(h);
}

// Brings h to the top and sets its cursor, each coordinate clamped to the interior; the
// hardware cursor follows.
void win_gotoxy(int h, int row, int col) {
    if (!valid(h)) return;
    raise(h);
    Window &w = tk.win[h];
    w.row = clamp(row, 0, last_row(w));
    w.col = clamp(col, 0, last_col(w));
    place_cursor(h);
}

// Writes s at h's cursor after bringing h to top; the hardware cursor follows. Returns 0,
// or -1 when h is not open.
int win_puts(int h, const char *s) {
    if (!valid(h)) return -1;
    raise(h);
    take_window(h);
    for (; s && *s; s++) put_byte(h, (unsigned char)*s);
    place_cursor(h);
    return 0;
}

// win_gotoxy, then win_puts. Returns 0, or -1 when h is not open.
int win_puts_at(int h, int row, int col, const char *s) {
    if (!valid(h)) return -1;
    win_gotoxy(h, row, col);
    return win_puts(h, s);
}

// Formats into an 80-byte buffer, cutting a longer result at 79 characters, and writes it
// as win_puts does. Returns 0, or -1 when h is not open.
int win_printf(int h, const char *format, ...) {
    char buf[80];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return win_puts(h, buf);
}

// The same after win_gotoxy(h, row, col). Returns 0, or -1 when h is not open.
int win_printf_at(int h, int row, int col, const char *format, ...) {
    if (!valid(h)) return -1;
    char buf[80];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    win_gotoxy(h, row, col);
    return win_puts(h, buf);
}

// Writes text into h's top border in its border attribute after bringing h to top:
// placement 0 centred, 1 from left + 2, 2 ending at right - 3. Nothing at all (h is not
// even brought to top) without a border; nothing written for another placement; text
// never covers the corners.
void win_title(int h, const char *text, int placement) {
    if (!valid(h) || !text || tk.win[h].border == BORDER_NONE) return;
    raise(h);
    const Window &w = tk.win[h];
    int start;
    switch (placement) {
    case 0:
        start = centred_start(h, text);
        break;
    case 1:
        start = w.left + 2;
        break;
    case 2:
        start = w.right - 2 - (int)strlen(text);
        break;
    default:
        return;
    }
    put_border_text(h, w.top, start, text);
}

// Writes text centred into h's bottom border in its border attribute. Nothing without a
// border.
void win_footer(int h, const char *text) {
    if (!valid(h) || !text || tk.win[h].border == BORDER_NONE) return;
    put_border_text(h, tk.win[h].bottom, centred_start(h, text), text);
}

// Writes text into h's bottom border from interior column `col` in its border attribute,
// keeping off the corners. Nothing without a border.
void win_footer_at(int h, int col, const char *text) {
    if (!valid(h) || !text || tk.win[h].border == BORDER_NONE) return;
    put_border_text(h, tk.win[h].bottom, tk.win[h].left + 1 + col, text);
}

// Puts the bottom border's line glyph back, in the border attribute, over `width` cells
// from interior column `col`, keeping off the corners. Nothing without a border.
void win_footer_erase(int h, int col, int width) {
    if (!valid(h) || tk.win[h].border == BORDER_NONE) return;
    const Window &w = tk.win[h];
    unsigned char line = border_glyphs[w.border][G_HORIZ];
    for (int i = 0; i < width; i++) {
        int c = w.left + 1 + col + i;
        if (c > w.left && c < w.right) put_cell(h, w.bottom, c, line, w.frame);
    }
}

// Brings h to top and scrolls its interior `lines` rows, up for direction 0 and down for
// 1; lines of 0 clears the interior. The cursor stays where it is.
void win_scroll(int h, int direction, int lines) {
    if (!valid(h) || lines < 0 || (direction != 0 && direction != 1)) return;
    raise(h);
    scroll_rows(h, direction == 0, lines);
}

// Blanks interior row `row` (clamped) of h and puts its cursor at the row's start.
void win_clear_line(int h, int row) {
    if (!valid(h)) return;
    Window &w = tk.win[h];
    w.row = clamp(row, 0, last_row(w));
    w.col = 0;
    blank_rows(h, w.row, w.row);
    if (on_top(h)) place_cursor(h);
}

// Sets h's attributes for what is written from now on.
void win_set_colors(int h, int text, int border) {
    if (!valid(h)) return;
    tk.win[h].text = text & 0xFF;
    tk.win[h].frame = border & 0xFF;
}

// Writes s padded with spaces to `width` cells at interior (row, col) of h, clamped as
// win_gotoxy clamps, in attr; every byte is its glyph, the cells past the interior's last
// column are left out, and no cursor moves. Returns 0, or -1 when h is not open.
int win_write_cells(int h, int row, int col, int width, const char *s, int attr) {
    if (!valid(h)) return -1;
    const Window &w = tk.win[h];
    int e = edge(w);
    row = clamp(row, 0, last_row(w));
    col = clamp(col, 0, last_col(w));
    size_t len = s ? strlen(s) : 0;
    for (int i = 0; i < width && col + i <= last_col(w); i++) {
        unsigned char ch = (size_t)i < len ? (unsigned char)s[i] : ' ';
        put_cell(h, w.top + e + row, w.left + e + col + i, ch, attr & 0xFF);
    }
    return 0;
}

// The handle on top, or -1 when no window is open.
int win_top() { return tk.depth > 0 ? tk.stack[tk.depth - 1] : -1; }

// Forgets every window without touching the screen and sets the colours, the menu
// colours and the remembered cursor position back to their start values.
void ui_reset() {
    for (Window &w : tk.win) w.open = 0;
    tk.depth = 0;
    compute_owner();
    tk.text = tk.frame = 0x07;
    tk.saved_cursor = 0;
    set_menu_colors(0x0F, 0x1F);
}

// Sounds the error signal.
void beep() { con_bell(); }

// Gives the hardware cursor its normal shape, scan lines 6 to 7, and shows it.
void cursor_on() {
    hw_cursor.start = 6;
    hw_cursor.end = 7;
    hw_cursor.visible = 1;
}

// Hides the hardware cursor until a shape is set again.
void cursor_off() { hw_cursor.visible = 0; }

// Returns the hardware cursor position (row in the high byte, column in the low byte) and
// remembers it.
unsigned save_cursor() {
    tk.saved_cursor = ((unsigned)(hw_cursor.row & 0xFF) << 8) | (unsigned)(hw_cursor.col & 0xFF);
    return tk.saved_cursor;
}

// Moves the hardware cursor to `position` (row high byte, column low byte), kept on the
// screen; 0 means the position save_cursor remembered.
void restore_cursor(unsigned position) {
    if (position == 0) position = tk.saved_cursor;
    hw_cursor.row = clamp((int)((position >> 8) & 0xFF), 0, SCREEN_ROWS - 1);
    hw_cursor.col = clamp((int)(position & 0xFF), 0, SCREEN_COLS - 1);
}
