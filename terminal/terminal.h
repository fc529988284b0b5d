// The terminal backend: the program's text screen on a real terminal through ncursesw,
// with keys and mouse reports read from the terminal's input.
//
// terminal/ holds the backend that shows the emulated PC (platform/) on a real terminal:
// the renderer (renderer.cpp), the terminal's input through the key decoder (input.cpp,
// key_decoder.h), the signals (signals.cpp), the child programs, the user's shell among
// them (child_programs.cpp), and the opening and closing (terminal.cpp). It may use
// platform/ and sixtrak/ (the folder of the log file); only the program's entry (app/),
// the tests and the benchmarks use it.
#pragma once

#include "platform/pc/pc.h"

extern const Backend terminal_backend;

// Takes over the terminal on standard input and output: the alternate screen, keys
// without echo, the colours, and mouse reporting when want_mouse is 1 and the terminal
// reports the mouse. While the screen is up (open, and not handed to the user's shell),
// standard error goes to the log file $XDG_STATE_HOME/tonrix/tonrix.log (or /dev/null
// when it cannot be opened). Returns 0, or -1 when standard input or output is not a
// terminal or the terminal type is unknown.
int terminal_open(int want_mouse);

// Why the last terminal_open failed, as a clause for "cannot use this terminal: ..."
// (naming TERM and what to try when the terminal type is unknown); "" after a success.
const char *terminal_refusal();

// Gives the terminal back as it was found. Safe to call more than once; also runs at exit.
void terminal_close();

// 1 when the open terminal reports the mouse (asked for, and the terminal can), else 0.
int terminal_mouse_present();
