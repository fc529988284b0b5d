// The window toolkit: overlapping text windows with saved backgrounds, border titles, a
// pop-up menu, a message box and entry fields, on the 80 x 25 video memory of the platform.
//
// ui/ holds everything the commands share to meet the user: the toolkit, the palette,
// every prompt (their shape, the bank file name prompts, the voice number prompt and the
// save range prompt), the full-screen command's window (ui/command.cpp), the screen text
// files (ui/screen_file.h), whole keys (ui/keys.h), the mouse interface with the
// keyboard standing in for it (ui/mouse.h), and the help window and hint lines from a
// screen's table of keys (ui/help.h). It uses the platform alone.
//
// Screen rows are 0-24 and columns 0-79. A window is (top, left, bottom, right), all
// inclusive; positions inside a window count from 0 inside its border, and a row or
// column beyond the last interior one is taken as the last one. Handles are 0-24.
#pragma once

#include "ui/keys.h"

struct HelpTable;

enum { WIN_MAX = 25 };

// The program's colour attributes, PC text attribute bytes: bits 0-3 the foreground (bit 3
// bright), bits 4-6 the background, bit 7 blink. Every window, menu and dialog takes its
// colours from here.
enum Palette {
    PAL_FIELD = 0x07,           // light grey on black: entry fields, the toolkit's start colours
    PAL_DOS = 0x0F,             // bright white on black: the DOS window
    PAL_TITLE = 0x1E,           // yellow on blue: the title screen, the edit screen's text
    PAL_NORMAL = 0x1F,          // bright white on blue: command windows, the resting colours
    PAL_MENU = 0x30,            // black on cyan: menu items and the command menus' windows
    PAL_MENU_HIGHLIGHT = 0x3E,  // yellow on cyan: the highlighted menu item
    PAL_MESSAGE = 0x4E,         // yellow on red: message boxes and the quit window
    PAL_PROMPT = 0x71,          // blue on light grey: the commands' prompt dialogs
    PAL_CHANGED = 0x1A,         // light green on blue: an edited value that differs from the
                                // voice as it was taken up
    PAL_COMPARE = 0x1B,         // light cyan on blue: the values while the voice as it was
                                // taken up is shown (compare)
    PAL_LIBRARY_NAME = 0x17,    // light grey on blue: a voice's name from the voice library,
                                // where its file's is blank
    PAL_LOCKED = 0x1C,          // light red on blue: the mark of a value locked against
                                // variations, and a locked value's column head
};

// Current colours (both 0x07 at start), copied into each window win_open makes. The
// resting colours are PAL_NORMAL: whatever makes other colours current for its windows (a
// prompt, a message box, a command) makes PAL_NORMAL current again on each of its ways out.
// The one exception is a command ended from its own command menu (Quit Edit, Quit Lib
// Edit), which leaves that menu's PAL_MENU current: the main menu that follows draws its
// frame in it. The main menu itself sets no colours between commands.
void set_colors(int text, int border);
// Sets both current attributes to attr and returns it; -1 changes nothing and returns the
// current text attribute.
int text_attr(int attr);

// Opens a window on top, saving what it covers; border 0 none, 1 single, 2 double
// horizontal and single vertical, 3 double. Returns the handle, or -1 when 25 are open.
int win_open(int top, int left, int bottom, int right, int border);
// Takes h off the stack and gives back what it covered; the hardware cursor goes to the
// new top window's cursor, or to (0, 0) when none is left.
void win_close(int h);
// Closes every window, top first: the screen is then as it was before the first opened.
void win_close_all();
// Brings h to the top, redrawn over what covered it, with the hardware cursor at its
// cursor; nothing when h is on top already.
void win_activate(int h);
// Brings h to the top and sets its cursor to (row, col), each clamped to the interior.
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
// Writes text into h's top border in its border attribute: placement 0 centred, 1 from
// left + 2, 2 ending at right - 3. Nothing on a window without a border.
void win_title(int h, const char *text, int placement);
// Scrolls h's interior `lines` rows, up for direction 0 and down for 1, blank rows coming
// in; 0 lines clears the interior.
void win_scroll(int h, int direction, int lines);
// Blanks interior row `row` of h and puts its cursor at the row's start.
void win_clear_line(int h, int row);
// Sets h's attributes for what is written afterwards; the screen does not change.
void win_set_colors(int h, int text, int border);

// Sets the attributes of menu items and of the highlighted one (0x0F and 0x1F at start).
void set_menu_colors(int normal, int highlight);
// Returns the chosen index (by the keys or a left click on an item), or -1 for Esc or
// when the window cannot be opened. F1 and ? show `help` (nullptr: none) and go on.
int popup_menu(int top, int left, int count, const char *const *items, const char *title,
               int border, const HelpTable *help = nullptr);
// The same menu, also ended by one of the ordinary keys of `keys` (letters in either
// case): returns count + k for keys[k], without changing the items.
int popup_menu_keys(int top, int left, int count, const char *const *items, const char *title,
                    int border, const HelpTable *help, const char *keys);
// Waits for a key and takes all of it (both codes of an extended key); returns at once
// when its window cannot be opened.
void message_box(const char *text, int hit_key);
// Tells the user of a failure: a message box in PAL_MESSAGE that waits for a key, then
// PAL_NORMAL current again.
void failure_box(const char *text);
// A notice for the screen that comes next: a command that ends says what it did (the
// librarian's Save Patches), and the main menu shows it under itself while it waits.
// notice_set keeps a copy of text (cut to 72 characters; nullptr forgets it); notice_take
// returns the notice kept and forgets it, or nullptr when none is.
void notice_set(const char *text);
const char *notice_take();
// Asks a question of one or two lines (second: nullptr for none, each at most 72
// characters) in a message box's colours, centred on its longer line: Y or y answers 1;
// N, n, Enter or Esc 0; any other key rings the error signal and the question waits on.
// PAL_NORMAL is current afterwards.
int ask_yes_no_box(const char *first, const char *second = nullptr);
// Asks yes or no in a 3-cell field at (row, col) of h: Y/y gives 1, N/n 0, Enter the
// default; other keys ring the error signal. Returns the answer.
int ask_yes_no(int h, int row, int col, int default_answer);
// Reads a number of at most `width` digits in a field showing default_value. Returns the
// typed number, or default_value when none was typed (stored into *out when given). No
// range check: callers check.
int input_number(int h, int row, int col, int width, int *out, int default_value);
// The same field, but Esc leaves it: returns 0 with the number (or default_value) in *out,
// or -1 for Esc, *out untouched.
int input_number_or_esc(int h, int row, int col, int width, int *out, int default_value);
// Reads a number of at most `width` digits in a field at (row, col) of h, its first digit
// `first` already typed (an entry opened by typing); Esc cancels. Returns 0 with the
// number in *out, or -1 for Esc, for an entry left empty, or when `first` is no digit.
// No range check: callers check.
int input_number_typed(int h, int row, int col, int width, int first, int *out);
// Reads at most `width` printable characters in a field showing default_text; dest (room
// for width + 1) receives them, or default_text when nothing was typed.
void input_string(int h, int row, int col, int width, char *dest, const char *default_text);
// Edits `current` in a field of `width` cells; dest (may be current) receives the text
// however the entry ends. Returns 0 for Enter, KEY_ESC (27) for Esc, or the exit key's scan
// code.
int edit_string(int h, int row, int col, int width, char *dest, const char *current);

// Sounds the error signal; nothing else changes.
void beep();
// The normal cursor shape (scan lines 6 to 7), visible; and the cursor hidden.
void cursor_on();
void cursor_off();
// Remembers the hardware cursor position and returns it: row in the high byte, column in
// the low byte.
unsigned save_cursor();
// Moves the hardware cursor to `position` (as save_cursor gives it); 0 means the position
// save_cursor remembered.
void restore_cursor(unsigned position);

// Prompt dialogs. Every prompt of the program has one shape: PAL_PROMPT made current, a
// window with border 2, up to two lines of text from column 2, an entry field on the
// window's last interior row, the window closed and PAL_NORMAL current again; a number out
// of range opens the same prompt again, without a message.

// The window of a prompt and its two lines.
struct PromptBox {
    int top, left, bottom, right;  // screen rectangle, inclusive
    const char *lines[2] = {};     // written with win_puts_at (so "\n" acts) from column 2
                                   // of rows line_row and line_row + 1; nullptr: no line
    int line_row = 0;
    int esc_leaves = 0;  // 1: Esc in a field leaves the prompt (prompt_numbers: KEY_ESC)
};

// One two-digit number field of a number prompt, on the window's row 3 (its last row).
struct NumberField {
    int col;                      // the field's column
    int *value;                   // receives the number typed (or the offered one)
    const int *offered;           // the number shown in the field; may be `value` itself, so that
                                  // a rejected number is offered again as typed
    int lo, hi;                   // the accepted range, inclusive
    const char *label = nullptr;  // written at (3, label_col) before the fields
    int label_col = 0;
};

// Makes PAL_PROMPT current, opens box's window (border 2) and writes its lines. Returns
// the handle, or -1 when the window cannot be opened (the lines are then not written).
int prompt_open(const PromptBox &box);
// Closes the prompt window h and makes PAL_NORMAL current.
void prompt_close(int h);
// Asks in box's window for count (1 or 2) numbers, field by field in order, until each
// lies in its own range and, with two, the first is not above the second; the window is
// opened anew for each try. Returns 0; KEY_ESC when box.esc_leaves is 1 and Esc left a
// field (the window closed, each value as it was before that field); -1 when count is not
// 1 or 2.
int prompt_numbers(const PromptBox &box, NumberField *fields, int count);

enum { FILE_NAME_SIZE = 32 };
// The name last typed at ask_source_file, by any command (at most 31 characters, empty at
// start), and the librarian's destination name typed at ask_dest_file.
extern char source_file_name[FILE_NAME_SIZE];
extern char dest_file_name[FILE_NAME_SIZE];

// Asks for the source file's name, offering the name last typed. Returns KEY_ESC when the
// entry ended with Esc (the typed text stays in the buffer), any other value to go on.
// Neither prompt opens or checks the file.
int ask_source_file();
// The same for dest_file_name, in a window five columns wider.
int ask_dest_file();
// Asks for a voice number 0 to 99 in a prompt window at (top, 1)-(top + 4, 48) with `line`
// and "Range is 00 to 99" under it, offering `offered`, until the number is in range
// (Edit Synth's voice prompts, the library screen's store prompt). Returns the number; with
// esc_leaves 1, Esc leaves the prompt and it returns -1.
int prompt_voice_number(int top, const char *line, int offered, int esc_leaves = 0);

// The opening of a full-screen command (Save and Load Synth, Edit Disk, the librarian):
// its window in the normal colours, and on every way out the failure kept for it told,
// then the window closed. A command opens it, runs its body (which asks for the file
// through ask_source_file and keeps the reason it stops in `message`), then closes it.
struct CommandScreen {
    int window = -1;                // the command's window, -1 when none is open
    const char *message = nullptr;  // told in a failure box on the way out; nullptr: none
    char text[80] = {};             // room for a message made up for this run
};
// Makes PAL_NORMAL current and opens s's window at (0, 0)-(24, right) with a single
// border, `title` centred in its top border (nullptr: none); no message kept.
void command_open(CommandScreen *s, const char *title, int right = 79);
// Tells s's message, when one is kept, in a failure box, then closes s's window.
void command_close(CommandScreen *s);

// Asks for the first and last voices of a range to be saved ("Save Synth" and the
// librarian's Save) until 0 <= *first <= *last <= 99, offering the numbers *first and
// *last hold, then each as last typed.
void ask_save_range(int *first, int *last);

// For tests and the platform: the handle on top, or -1 when none is open.
int win_top();

// Writes text centred into h's bottom border (as win_title placement 0 does in the top
// one), in h's border attribute. Nothing on a window without a border.
void win_footer(int h, const char *text);
// Writes text into h's bottom border from column `col`, counted as the interior's columns
// are (0 is the cell right of the corner), in h's border attribute; never over a corner.
// Nothing on a window without a border.
void win_footer_at(int h, int col, const char *text);
// Puts the bottom border's own line back over `width` cells from column `col` (counted as
// win_footer_at counts), taking away what was written there. Nothing without a border.
void win_footer_erase(int h, int col, int width);
// Writes s padded with spaces to `width` cells at interior (row, col) of h (clamped as
// win_gotoxy clamps) in attribute attr, every byte as its glyph, leaving out cells past
// the interior's last column; no cursor moves. Returns 0, or -1 when h is not open. The
// menu and the entry fields draw with it.
int win_write_cells(int h, int row, int col, int width, const char *s, int attr);
// For tests: forgets every window without touching the screen (call it after
// harness_begin) and sets the current colours, the menu colours and the remembered cursor
// position back to their start values.
void ui_reset();
