// The terminal backend's own state and the functions its files share: the renderer
// (renderer.cpp), the terminal's input (input.cpp), the signals (signals.cpp), the child
// programs (child_programs.cpp) and the opening and closing (terminal.cpp). For the files
// of this folder alone; include it last, after every other header of the tree.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>

#include "platform/pc/pc.h"
#include "terminal/key_decoder.h"
#include "terminal/terminal.h"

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

inline constexpr char mouse_on[] = "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h";
inline constexpr char mouse_off[] = "\x1b[?1016l\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l";
inline constexpr char pixels_query[] = "\x1b[?1016$p";
inline constexpr char pixels_on[] = "\x1b[?1016h";
inline constexpr char cell_size_query[] = "\x1b[16t";  // answered CSI 6 ; height ; width t
enum { MODE_SGR_PIXELS = 1016 };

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
struct TerminalState {
    int open;
    SCREEN *screen;
    Caps caps;
    int utf8;                // the locale is UTF-8: glyphs in Unicode
    int colours;             // the terminal has colours
    int fg_count, bg_count;  // 16 or 8 foreground and background colours
    int direct_colour;       // colour numbers from 8 up are RGB values: the bright
                             // colours go as the 16-colour sequences instead
    int newline_returns;     // a line feed also goes to column 0 (ONLCR)
    int rows, cols;          // the terminal's size
    int too_small;           // below 80 x 25: a message is shown instead
    int mouse;               // mouse reporting is on
    MouseGeometry geometry;  // cells or pixels, and the cell size in pixels
    int cell_w, cell_h;      // the cell size from the terminal, 0 when it does not say
    int told_w, told_h;      // the cell size the terminal answered to cell_size_query, 0
                             // until it does; taken before the window's pixel size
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
    MouseReport last_mouse;  // the last mouse report handed to the platform
    unsigned char input[INPUT_BUFFER];
    int input_len, input_pos;
    int input_watch;       // an epoll set over standard input, made on the first wait,
    int input_watch_made;  // so that a look at the terminal costs no poll of the tty
    struct sigaction old_actions[NSIG];
};

extern TerminalState term;

// Set by the terminal's input when standard input ended (signals.cpp acts on it).
extern int term_hung_up;

// ---------------------------------------------------------------------------------------
// The renderer (renderer.cpp).
// ---------------------------------------------------------------------------------------
// Sends what the output buffer holds to the terminal.
void term_out_flush();
// Appends s (nullptr: nothing) to the output buffer.
void term_out_str(const char *s);
// Appends a terminfo string (nullptr: nothing), its padding processed.
void term_out_cap(const char *s);
// Writes s and sends it at once.
void term_write_raw(const char *s);
// Moves the terminal's cursor to (row, col) by the shortest way.
void term_move_to(int row, int col);
// Forgets what the terminal shows, so that the next present clears it and draws
// everything.
void term_invalidate();
// Sends the modes the program works in: mouse reports (in pixels when the terminal gave
// them). Nothing without mouse reporting.
void term_out_mouse_modes();
// Gives the terminal back its own cursor shape (DECSCUSR 0), when the program set one.
void term_restore_cursor_shape();
// Reads the terminal's size and, in pixels, the size of a cell: the one the terminal
// answered to cell_size_query, else the window's pixel size over its cells with the
// window's inner border taken off (0 when the terminal gives no pixel size).
void term_read_size();
// The cell size in pixels of a window of xpixel x ypixel pixels holding cols x rows cells.
// Some terminals (xterm) count an inner border on each side in that size: the smallest
// border that leaves whole cells both ways is taken off first, none when no border does.
void term_cell_size(int xpixel, int ypixel, int cols, int rows, int *w, int *h);
// Shows video[], the cursor and the mouse pointer: only the cells that look different.
void term_present();
// Sounds the terminal's bell.
void term_bell();

// ---------------------------------------------------------------------------------------
// The terminal's input (input.cpp).
// ---------------------------------------------------------------------------------------
// Starts the key decoder afresh on standard input, nothing read ahead.
void term_input_reset();
// Drops the input that waits: what the terminal holds, what was read and not yet decoded.
void term_discard_input();
// The backend's poll: decodes what standard input brings and pushes it to the platform,
// waiting up to wait_us for some. Returns the number of events pushed.
int term_poll(uint64_t wait_us);
// The backend's wait_input: waits up to wait_us for standard input or for fd (when not
// -1), then takes in what standard input holds as term_poll does. Returns the events
// pushed.
int term_wait_input(uint64_t wait_us, int fd);

// ---------------------------------------------------------------------------------------
// The signals (signals.cpp). The handlers only set flags.
// ---------------------------------------------------------------------------------------
// Keeps the present actions of the ending signals, SIGWINCH and SIGCONT in
// term.old_actions and puts the backend's handlers in their place.
void term_signals_install();
// Puts back the actions term_signals_install kept.
void term_signals_restore();
// Forgets every signal that came, and a lost terminal.
void term_signals_clear();
// Acts on the flags the signal handlers set. An ending signal or a lost terminal ends the
// program with 128 + the signal number.
void term_check_signals();

// ---------------------------------------------------------------------------------------
// Child programs (child_programs.cpp).
// ---------------------------------------------------------------------------------------
// Standard error to the log file while the screen is up, and back.
void term_stderr_to_log();
void term_stderr_back();
// The backend's run_shell: the user's shell or a command on the real terminal. Returns
// its exit status, or -1.
int term_run_shell(const char *command);
