// The scripted platform for tests: the program runs headless on a thread of its own; the
// test feeds keys and mouse reports and reads the screen, the printer and the emulated
// instrument whenever the program is idle, that is, waiting for input with the script
// empty. Nothing here sleeps: the clock is virtual and advances only when the program
// waits.
//
// A typical test:
//
//     harness_begin();
//     harness_run([] { save_synth(); });
//     harness_wait_idle();                  // the range prompt waits for keys
//     harness_keys("\r\r");
//     harness_wait_idle();
//     EXPECT_EQ(harness_text(10, 11, 46), "...");
//     harness_end();
//
// A test may also call program code on its own thread with keys queued first; an input
// wait that finds the script empty then fails the test (HarnessStarved) instead of
// blocking.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum HarnessMidi {
    HARNESS_SIXTRAK,            // the emulated Six-Trak, replying at once
    HARNESS_SIXTRAK_REALISTIC,  // the emulated Six-Trak at the MIDI wire rate
    HARNESS_NO_MIDI,            // an interface with nothing behind it
};

struct HarnessOptions {
    int mouse = 1;       // a mouse driver is present
    int fine_mouse = 0;  // mouse reports come in pixels (SGR-Pixels)
    HarnessMidi midi = HARNESS_SIXTRAK;
    const char *synth_memory = nullptr;  // nullptr: a fresh file in the work directory
    int virtual_clock = 1;               // 0: the real clock (benchmarks)
};

// Thrown from an input wait when no program thread runs and the script is empty.
struct HarnessStarved {};

// Makes the scripted backend active and resets the platform: video memory, cursor, key
// queue, mouse driver, MPU-401 and cable. Changes into a fresh empty work directory
// (under the system's temporary directory) so files the program makes stay apart; its
// path is harness_dir(). The printer goes to printer.prn there.
void harness_begin(const HarnessOptions &options = HarnessOptions());

// Ends the run: a program still running is unwound at its next input wait, the thread is
// joined, the work directory is removed and the previous directory restored.
void harness_end();

const char *harness_dir();

// Starts `program` on the program thread.
void harness_run(std::function<void()> program);

// Script: key codes (each byte of s is one code, so "\r" is Enter and "\x1b" Esc), an
// extended key (0 then the scan code), and mouse reports. A mouse report is a pointer
// position on the 640 x 200 grid with the button state after it; it arrives dt_us after
// the event before it on the virtual clock.
void harness_keys(const char *s);
void harness_key(int code);
void harness_ext(int scan);
void harness_mouse(int x, int y, int buttons, uint64_t dt_us = 10000);
// A report by text cell (column, row): pixel (8 col, 8 row).
void harness_mouse_cell(int col, int row, int buttons, uint64_t dt_us = 10000);
// Mouse reports by text cell that arrive together, in one poll, as a terminal's reports
// that came in one read: the first dt_us after the event before it, the others at once.
struct HarnessReport {
    int col, row, buttons;
};
void harness_mouse_burst(const std::vector<HarnessReport> &reports, uint64_t dt_us = 10000);
// Turns the wheel by `clicks` at grid position (x, y) with the buttons held as the latest
// mouse report left them: negative clicks up (away from the user), one report a click,
// the first dt_us after the event before it and the others 1 ms apart.
void harness_wheel(int x, int y, int clicks, uint64_t dt_us = 10000);

// Lets the program find no input `passes` times (each an input wait that comes back empty
// after wait_us on the virtual clock) before it is idle again: a polling loop runs that
// many passes, as it would while the user rests.
void harness_pass(int passes, uint64_t wait_us = 4000);

// Waits until the program is idle or has ended. Returns 1 when idle, 0 when ended.
int harness_wait_idle();

// 1 once the program function returned or the program called dos_exit.
int harness_done();
// The status given to dos_exit, or -1 when it was never called.
int harness_exit_status();

// The screen: `len` characters of row `row` from column `col`, as code page 437 bytes.
std::string harness_text(int row, int col = 0, int len = 80);
int harness_attr(int row, int col);
// How often the error signal sounded.
int harness_bells();

// Everything sent to the printer so far.
std::string harness_printed();

// dos_system: the commands handed to it, and what the "shell" does meanwhile (by default
// nothing; `action` may write to video memory to show that the screen comes back).
int harness_shell_runs();
void harness_on_shell(std::function<void()> action);

// How many times the screen was presented (the program waited for input).
int harness_presents();

// How long the program asked each input poll to wait, in order, since harness_begin: a
// resting loop asks long waits, a working one short ones.
std::vector<uint64_t> harness_poll_waits();
