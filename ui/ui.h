// The window toolkit: overlapping text windows with saved backgrounds, border titles, a
// pop-up menu, a message box and entry fields, on the 80 x 25 video memory of the platform.
//
// Screen rows are 0-24 and columns 0-79. A window is (top, left, bottom, right), all
// inclusive; positions inside a window count from 0 inside its border, and a row or
// column beyond the last interior one is taken as the last one. Handles are 0-24.
#pragma once

enum { WIN_MAX = 25 };

// Current colours (both 0x07 at start), copied into each window win_open makes.
void set_colors(int text, int border);
// Sets both current attributes to attr and returns it; -1 changes nothing and returns the
// current text attribute.
int text_attr(int attr);

// Opens a window on top, saving what it covers; border 0 none, 1 single, 2 double
// horizontal and single vertical, 3 double. Returns the handle, or -1 when 25 are open.
int win_open(int top, int left, int bottom, int right, int border);
void win_close(int h);
void win_close_all();
void win_activate(int h);
void win_gotoxy(int h, int row, int col);
// Writes s at the cursor: \n, \r, \t and \f are acted on, every other byte is its glyph.
// Returns 0, or -1 when h is not open (every operation ignores a handle that is not open,
// such as the -1 of a window that could not be opened).
int win_puts(int h, const char *s);
int win_puts_at(int h, int row, int col, const char *s);
// Formats into an 80-byte buffer (a longer result is cut) and writes it as win_puts does.
int win_printf(int h, const char *format, ...) __attribute__((format(printf, 2, 3)));
int win_printf_at(int h, int row, int col, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
void win_title(int h, const char *text, int placement);
void win_scroll(int h, int direction, int lines);
void win_clear_line(int h, int row);
void win_set_colors(int h, int text, int border);

void set_menu_colors(int normal, int highlight);
// Returns the chosen index, or -1 for Esc or when the window cannot be opened.
int popup_menu(int top, int left, int count, const char *const *items, const char *title,
               int border);
// Waits for a key and takes all of it (both codes of an extended key); returns at once
// when its window cannot be opened.
void message_box(const char *text, int hit_key);
// Tells the user of a failure: a message box in yellow on red (0x4E) that waits for a
// key, then the normal colours (0x1F) current again.
void failure_box(const char *text);
int ask_yes_no(int h, int row, int col, int default_answer);
int input_number(int h, int row, int col, int width, int *out, int default_value);
void input_string(int h, int row, int col, int width, char *dest, const char *default_text);
// Returns 0 for Enter, 27 for Esc, or the exit key's scan code.
int edit_string(int h, int row, int col, int width, char *dest, const char *current);

void beep();
void cursor_on();
void cursor_off();
// Row in the high byte, column in the low byte.
unsigned save_cursor();
void restore_cursor(unsigned position);

// For tests and the platform: the handle on top, or -1 when none is open.
int win_top();

// Writes text centred into h's bottom border (as win_title placement 0 does in the top
// one), in h's border attribute. Nothing on a window without a border.
void win_footer(int h, const char *text);
// Writes s padded with spaces to `width` cells at interior (row, col) of h (clamped as
// win_gotoxy clamps) in attribute attr, every byte as its glyph, leaving out cells past
// the interior's last column; no cursor moves. Returns 0, or -1 when h is not open. The
// menu and the entry fields draw with it.
int win_write_cells(int h, int row, int col, int width, const char *s, int attr);
// For tests: forgets every window without touching the screen (call it after
// harness_begin) and sets the current colours, the menu colours and the remembered cursor
// position back to their start values.
void ui_reset();
