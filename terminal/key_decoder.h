// The terminal's input bytes turned into PC key codes and mouse reports.
//
// The decoder reads from a byte source, never from a device, so that tests feed it
// strings with pauses. It knows the sequences of xterm, VT220, tmux, screen, rxvt and the
// Linux console (CSI and SS3 forms), Alt as an Esc prefix, UTF-8 text, SGR mouse reports
// (cells or pixels) and the old X10 ones, and the answers to a mode query and to the
// cell size query. Any other
// sequence is swallowed whole: it never comes out as keys.
#pragma once

#include "platform/pc/pc.h"

// Where the bytes come from.
struct ByteSource {
    // The next byte (0-255), or -1 when none arrives within timeout_ms (0: do not wait).
    int (*next)(void *context, int timeout_ms);
    void *context;
};

// How long the decoder waits after an Esc before it takes it for the Esc key, and for the
// rest of a sequence once one has begun.
enum { KEY_ESC_TIMEOUT_MS = 25, KEY_SEQUENCE_TIMEOUT_MS = 100 };

enum KeyEventKind {
    KEY_EVENT_NONE,       // bytes consumed that mean nothing here (swallowed)
    KEY_EVENT_KEY,        // an ordinary key: code is its character code
    KEY_EVENT_EXTENDED,   // an extended key: code is its scan code (0 then code on the PC)
    KEY_EVENT_MOUSE,      // a mouse report: mouse_* fields
    KEY_EVENT_MODE,       // a mode report (answer to a DECRQM query): code mode, value state
    KEY_EVENT_CELL_SIZE,  // the answer to CSI 16 t: code the cell's width, value its height
    KEY_EVENT_KIND_COUNT
};

struct KeyEvent {
    int kind;
    int code;
    int value;
    int mouse_button;   // the report's button code (xterm's Cb, less 32 for X10 reports)
    int mouse_x;        // column and row counted from 1, or pixels from 1 (SGR-Pixels); a
    int mouse_y;        // pixel report left of or above the window has 0 or less
    int mouse_release;  // 1 for an SGR release report ('m')
};

struct KeyDecoder {
    ByteSource source;
    int pending;  // a byte read ahead that starts the next event, or -1
    int utf8;     // 1: bytes from 0x80 are UTF-8; 0: they are Latin-1
};

void key_decoder_init(KeyDecoder *d, ByteSource source, int utf8);

// Decodes one event into *out. Waits up to first_timeout_ms for its first byte. Returns 1
// when bytes were consumed (out->kind may then be KEY_EVENT_NONE), 0 when no byte came.
int key_decode(KeyDecoder *d, int first_timeout_ms, KeyEvent *out);

// The PC scan code of Alt with letter or digit ch (either case), or -1.
int key_alt_scan(int ch);

// ---------------------------------------------------------------------------------------
// Mouse reports: the terminal says which button went down or up, or where the pointer
// moved; the PC driver wants the whole button state with each position.
// ---------------------------------------------------------------------------------------
struct MouseTracker {
    int buttons;  // bit 0 left, bit 1 right, bit 2 middle, as last reported
};

struct MouseGeometry {
    int pixels;          // 1: the coordinates are pixels (SGR-Pixels), 0: cells
    int cell_w, cell_h;  // size of a cell in pixels, when pixels is 1 (both above 0)
};

// Turns mouse event e into a report in the 640 x 200 grid's units, with the button state
// after it, and updates the tracker. The position is where the terminal saw the pointer,
// also beyond the 80 x 25 screen (negative above or left of the window in pixels), held
// within one screen's size outside it; the driver keeps its own pointer on the grid.
// A click of the wheel (buttons 4 and 5) is a report with `wheel` -1 (up) or 1 (down)
// and the buttons unchanged. t_us is left 0 for the caller. Returns 1, or 0 when the
// event is not one to report (the wheel's sideways clicks, buttons beyond the fifth).
int mouse_report_from_event(MouseTracker *t, const KeyEvent *e, const MouseGeometry *g,
                            MouseReport *out);
// The release in report `now` of a button held in `last`, the report before it: *out (may
// be `now`) becomes `last`, where the pointer was, with those buttons up and no wheel.
// Returns 1, or 0 when `now` lets no button go (*out untouched).
int mouse_report_release(const MouseReport *last, const MouseReport *now, MouseReport *out);
