// The emulated PC: the services a DOS PC gave the program, on Linux.
//
// platform/pc/ holds video memory and the hardware cursor, the console key queue, the
// mouse driver (interrupt 33h), the I/O ports with the emulated MPU-401 and its cable
// (mpu401.h), the master keyboard's thru (keyboard.h), the printer stream, the command
// processor, the clock, normal exit, data files and code page 437 (cp437.h). It may use
// platform/midi_ports/ (the cable's real ports) and sixtrak/ (the emulated instrument),
// never the terminal, the program or app/. The program reaches it through
// platform/platform.h, which includes this header.
//
// Underneath, one Backend presents the screen and delivers raw input. Exactly one backend
// is active; it is chosen once, in app/main.cpp (the terminal) or by the test harness
// (platform/pc/harness.h). The null backend does nothing and has no input at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------------------
// Video memory: 80 x 25 cells, each a code page 437 byte and a PC attribute byte.
// ---------------------------------------------------------------------------------------
enum { SCREEN_ROWS = 25, SCREEN_COLS = 80 };

struct VideoCell {
    unsigned char ch;    // code page 437 character
    unsigned char attr;  // PC attribute: bits 0-3 foreground, 4-6 background, 7 blink
};

extern VideoCell video[SCREEN_ROWS][SCREEN_COLS];

// The hardware cursor. Scan lines as on a colour adapter: the normal shape is 6 to 7,
// the half block 3 to 7. Hidden when visible is 0.
struct HardwareCursor {
    int row, col;
    int start, end;
    int visible;
};

extern HardwareCursor hw_cursor;

// Clears video memory to spaces in attribute 0x07 and puts the cursor at (0, 0), normal
// shape, visible: the screen as the program finds it at start.
void video_reset();

// ---------------------------------------------------------------------------------------
// Console keys, as the standard library's console read gave them: an ordinary key is its
// character code; an extended key is 0 followed by its scan code.
// ---------------------------------------------------------------------------------------
enum {
    KEY_ENTER = 13,
    KEY_ESC = 27,
    KEY_BACKSPACE = 8,
    KEY_TAB = 9,
    SCAN_UP = 72,
    SCAN_DOWN = 80,
    SCAN_LEFT = 75,
    SCAN_RIGHT = 77,
    SCAN_HOME = 71,
    SCAN_END = 79,
    SCAN_PGUP = 73,
    SCAN_PGDN = 81,
    SCAN_INS = 82,
    SCAN_DEL = 83,
    SCAN_ALT_Q = 16,
    SCAN_ALT_E = 18,
    SCAN_ALT_D = 32,
    SCAN_ALT_H = 35,
    SCAN_ALT_X = 45,
};

// 1 when a key code is waiting, else 0. When none is, it waits for input first, so that
// polling loops do not spin the processor: a few milliseconds while the program is busy
// (the screen changed or input came since the last wait), up to a second once a pass of
// the loop changed nothing, ending early at a deadline set with platform_wake_at. Any
// input ends the wait at once. The screen is presented.
int con_kbhit();

// The next key code when one is waiting, without taking it; else -1. Never waits: what
// has arrived is taken in and the screen presented first. For loops that must not slow
// down to look.
int con_peek_key();

// Asks the next con_kbhit wait to end by t_us (clock_us) even when no input comes: a loop
// that acts by the clock while nothing else changes (scrolling by time while the pointer
// rests) calls it on each pass with the time of its next step.
void platform_wake_at(uint64_t t_us);

// The next key code, waiting for one without echo. The screen is presented first.
int con_getch();

// Sounds the error signal (the terminal bell).
void con_bell();

// ---------------------------------------------------------------------------------------
// Mouse driver, interrupt 33h. The program loads the registers, calls mouse_int33 and
// reads back the outputs, as it did with the real driver. Services 0, 1, 2, 4, 5, 11 and
// 12 are provided (platform/pc/mouse.cpp); without a mouse, service 0 reports status 0 and
// every other service changes nothing and reports zeros.
//
// The wheel, as wheel mice drivers give it, in service 3 (position and button status):
// AX = 3 returns BL = the button state (bit 0 left, bit 1 right), BH = the wheel clicks
// since the previous call of service 3 as a signed byte (negative: turned up, away from
// the user; held within -127 to 127), CX and DX = the pointer's position when the latest
// of those clicks came (the pointer's present position when none came). The event
// handler is never called for the wheel, and no other service sees it.
// ---------------------------------------------------------------------------------------
struct MouseRegs {
    uint16_t ax, bx, cx, dx;
};

// The event handler of service 12: called with the condition mask, button state, x and y.
// The driver calls it from inside platform calls (input is gathered there), never from
// another thread.
typedef void (*MouseHandler)(uint16_t mask, uint16_t buttons, uint16_t x, uint16_t y);

// Performs service r->ax. Service 12 takes its handler from `handler` (ES:DX on the PC).
void mouse_int33(MouseRegs *r, MouseHandler handler = nullptr);

// ---------------------------------------------------------------------------------------
// I/O ports and the interrupt flag. The MPU-401's two ports lead to the emulated
// interface (platform/pc/mpu401.h); every other port reads 0xFF and ignores writes.
// ---------------------------------------------------------------------------------------
enum { MPU_DATA_PORT = 0x330, MPU_STATUS_PORT = 0x331 };

int port_in(int port);
void port_out(int port, int value);
void cpu_disable_interrupts();
void cpu_enable_interrupts();

// What the MPU-401's waits for input may end on, beyond a byte or their time: with `on`
// 1, input for the program (a key or a mouse report) that comes in during a wait ends it
// as if its time were up, so a loop that drains MIDI input between two looks at the user
// goes on as soon as the user does something; 0 (the start) waits the time out. Returns
// the setting before.
int port_wait_yields(int on);

// ---------------------------------------------------------------------------------------
// Printer (PRN): bytes exactly as given, nothing added. Returns 0, or -1 when the printer
// cannot take them: the file cannot be opened or written (a regular file is then cut back
// to its length before), or the print command cannot start, exits with a status other than
// 0 or is killed within its first second. It holds the program for a second at most: a
// print command still running then goes on printing on its own. SIGPIPE is ignored from
// the first call on.
// ---------------------------------------------------------------------------------------
int prn_write(const void *bytes, size_t n);

// Reaps the print commands left running that have ended. The platform calls it as it
// gathers input, and while one still runs a resting program's wait ends within a tenth of
// a second, so none stays a zombie.
void prn_take_ended();

// Selects where the printer stream goes: a file name (appended to), or "|command" (run
// through /bin/sh with the bytes as its standard input and its output on standard error).
// nullptr selects the default, tonrix.prn in the current directory.
void prn_select(const char *dest);
// Where the printer stream goes, as prn_select was given it ("tonrix.prn" by default).
const char *prn_destination();

// ---------------------------------------------------------------------------------------
// Command processor: runs the user's interactive shell on the real terminal for
// system("command") and returns its status, or -1 when none could be started. The
// program's screen is suspended and presented again afterwards. Keys typed ahead are
// dropped when the shell starts and when it has ended.
// ---------------------------------------------------------------------------------------
int dos_system(const char *command);

// Ends the program with `status`: the exit handlers run, the program's own first, then
// the device is restored; ending signals that come meanwhile wait until the process has
// ended, and no more input is taken. Never returns.
[[noreturn]] void dos_exit(int status);

// ---------------------------------------------------------------------------------------
// Data files: a screen file is found case-insensitively in the folder of the program's
// executable (a build keeps its own there), then in the current directory, then in
// ../share/tonrix seen from the executable (its installed copies), then in the data
// folder of the installation the build was made for, then in $TONRIX_DATA_DIR when that
// is set. A file kept in UTF-8 is read as its code page 437 bytes. Returns the stream or
// nullptr; a file not found is noted, with the folders looked in, for
// data_file_report_missing.
// ---------------------------------------------------------------------------------------
FILE *data_file_open(const char *name, const char *mode);
// Writes to `out` a line for each data file that could not be found, naming every folder
// it was looked for in, and a line on TONRIX_DATA_DIR (its value, or that it is not set).
// Returns the number of files named (0: nothing written).
int data_file_report_missing(FILE *out);

// ---------------------------------------------------------------------------------------
// Clock: microseconds from an arbitrary origin, monotonic. Under the test harness the
// clock is virtual: waiting advances it at once.
// ---------------------------------------------------------------------------------------
uint64_t clock_us();
void clock_wait_us(uint64_t us);

// ---------------------------------------------------------------------------------------
// Raw input, as the backend delivers it: decoded key codes and mouse reports.
// ---------------------------------------------------------------------------------------
struct MouseReport {
    int x, y;       // position in the 640 x 200 grid's units (cell c, r is pixel 8c, 8r),
                    // beyond the grid when the pointer is outside the screen
    int buttons;    // bit 0 left, bit 1 right, bit 2 middle: state after this report
    int fine;       // 1 when the position came from pixel reports (SGR-Pixels)
    uint64_t t_us;  // clock_us() when it arrived
    int wheel;      // wheel clicks: -1 turned up (away from the user), 1 down, 0 none
};

// Backends call these as input arrives. The key queue holds PC codes (an extended key is
// pushed as 0 and its scan code); the mouse driver takes the reports.
void input_push_key(int code);
void input_push_extended(int scan);
void input_push_mouse(const MouseReport &report);

// The mouse driver's side that the platform itself uses (platform/pc/mouse.cpp).
// mouse_driver_install: whether a mouse exists at all (terminal support, --no-mouse).
// mouse_driver_take: a report from the backend; moves the pointer (held on the grid),
// counts mickeys (from the position as reported), calls the event handler.
// mouse_pointer_cell: 1 and the cell while the pointer is shown (the driver's, or without
// a driver the keyboard's), else 0.
void mouse_driver_install(int present);
void mouse_driver_take(const MouseReport &report);
int mouse_pointer_cell(int *row, int *col);

// The keyboard's pointer, for a machine without a mouse driver: a loop that lets the arrow
// keys stand in for the mouse places it on the cell they point at (shown 1), and it is
// drawn there as the mouse pointer is, until it is taken away (shown 0). Where a driver is
// installed, the driver's own pointer is the one drawn and this one is never shown.
void key_pointer_place(int shown, int row, int col);

// The steps due in the first `us` microseconds of resting at a screen edge: 8 a second at
// first, rising evenly to 40 a second after one second, and 40 a second from then on. The
// one rate for everything that runs on by the clock at an edge: the mouse driver's edge
// travel in a drag and the librarian's scrolling at a pane's border.
int64_t edge_steps_due(uint64_t us);

// ---------------------------------------------------------------------------------------
// The backend seam.
// ---------------------------------------------------------------------------------------
struct Backend {
    const char *name;
    // Shows video[], hw_cursor and the mouse pointer (mouse_pointer_cell) on the device.
    void (*present)();
    // Reads pending input and pushes it with input_push_*. When none is pending it waits
    // up to wait_us for some. Returns the number of events pushed.
    int (*poll)(uint64_t wait_us);
    void (*bell)();
    // Runs the user's shell for dos_system; -1 when it cannot.
    int (*run_shell)(const char *command);
    // Restores the device before the process ends (normal exit or a fatal signal). A
    // backend that takes a device registers it to run at exit, so that it runs after the
    // exit handlers the program registered later.
    void (*shutdown)();
    // Ends the process (or the scripted run) for dos_exit and does not return; nullptr
    // means exit(status), whose handlers restore the device.
    void (*exit)(int status);
    // The clock; nullptr means the monotonic clock of the system.
    uint64_t (*now_us)();
    void (*wait_us)(uint64_t us);
    // Reads input that is already pending and pushes it, never waiting (a scripted backend
    // does not count as idle here). Returns the number of events pushed. nullptr means
    // poll(0).
    int (*peek)();
    // Waits up to wait_us for input, or until the descriptor fd (when not -1) is readable,
    // and pushes what input came, as poll does. Returns the number of events pushed (0
    // when the time ran out or fd became readable first). nullptr: the backend cannot
    // wait this way (the MPU-401's waits then take their time on the clock alone).
    int (*wait_input)(uint64_t wait_us, int fd);
};

extern const Backend null_backend;

// Makes `b` the active backend. Called in exactly one place per process: app/main.cpp, or
// the test harness.
void platform_set_backend(const Backend *b);
const Backend *platform_backend();

// Gathers pending input without waiting (the mouse driver and the MPU-401 call it so that
// a polling loop sees fresh state), presenting the screen first when it changed.
void platform_pump(uint64_t wait_us);

// Waits up to wait_us for input for the program, or until fd (when not -1) is readable,
// through the backend's wait_input, presenting the screen first when it changed. Returns
// the number of input events taken in (0 when none came), or -1 when the backend cannot
// wait this way or the program is ending (no more input is taken then).
int platform_wait_input(uint64_t wait_us, int fd);
