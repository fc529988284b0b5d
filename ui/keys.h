// The keys the program reacts to, each as one whole value, and the one reader of them.
//
// The console gives an ordinary key as its character code and an extended key as 0
// followed by its scan code; platform/platform.h names the codes the machine's key decoder
// makes (KEY_BACKSPACE, KEY_TAB, KEY_ENTER and KEY_ESC, the scan codes). A whole key is
// the character code, or KEY_EXTENDED with the scan code in its low byte: both codes of
// an extended key are always read together, so the second never acts as a key of its
// own. The program names its keys with these (an ordinary key is its code, so the
// platform's four names are whole keys as they stand) and compares no raw code.
#pragma once

#include "platform/platform.h"

enum Key {
    KEY_NONE = -1,  // no key was waiting
    KEY_CTRL_U = 21,
    KEY_CTRL_Y = 25,
    KEY_CTRL_Z = 26,
    KEY_SPACE = 32,
    KEY_EXTENDED = 0x100,               // set in a whole key that came as 0 and a scan code
    KEY_SHIFT_TAB = KEY_EXTENDED | 15,  // the scan code of Tab
    KEY_F1 = KEY_EXTENDED | 59,         // F1's scan code
    KEY_ALT_Q = KEY_EXTENDED | SCAN_ALT_Q,
    KEY_ALT_E = KEY_EXTENDED | SCAN_ALT_E,
    KEY_ALT_D = KEY_EXTENDED | SCAN_ALT_D,
    KEY_ALT_H = KEY_EXTENDED | SCAN_ALT_H,
    KEY_ALT_X = KEY_EXTENDED | SCAN_ALT_X,
    KEY_HOME = KEY_EXTENDED | SCAN_HOME,
    KEY_UP = KEY_EXTENDED | SCAN_UP,
    KEY_PGUP = KEY_EXTENDED | SCAN_PGUP,
    KEY_LEFT = KEY_EXTENDED | SCAN_LEFT,
    KEY_RIGHT = KEY_EXTENDED | SCAN_RIGHT,
    KEY_END = KEY_EXTENDED | SCAN_END,
    KEY_DOWN = KEY_EXTENDED | SCAN_DOWN,
    KEY_PGDN = KEY_EXTENDED | SCAN_PGDN,
    KEY_INS = KEY_EXTENDED | SCAN_INS,
    KEY_DEL = KEY_EXTENDED | SCAN_DEL,
};

// Reads one whole key, waiting for it without echo. Returns the key (never KEY_NONE).
int read_key();
// Reads one whole key when one is waiting. Returns it, or KEY_NONE at once when none is.
int read_waiting_key();
// Takes the next key when it is the ordinary key `key` and is already waiting, without
// ever waiting. Returns 1 when it was taken, 0 when it was not (any other key stays where
// it is, for whatever reads keys next).
int take_key(int key);

// 1 when `key` is an extended key, else 0.
constexpr int key_is_extended(int key) { return (key & KEY_EXTENDED) != 0; }
// The code a key was judged by on the console: its character code, or for an extended key
// its scan code (the leading 0 skipped).
constexpr int key_code(int key) { return key & 0xFF; }
