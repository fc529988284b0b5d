// Raw system-exclusive over the link, for what TONRIX does not interpret: the capture of
// every message that comes in (the panel's dump of all programs, its sequences and
// stacks, another device's data) and the sending of a .syx file as it is.
//
// Part of midi/: the bytes go through the MPU-401 driver (midi.h); the file is the
// caller's.
#pragma once

#include <cstddef>

// A run of captured or sent messages, with its hooks. The caller fills the request and
// the hooks by field name; the run fills the rest as it goes.
struct SysexRun {
    // capture: the run ends once this many milliseconds pass with no byte coming in.
    int idle_ms = 0;
    // send: the pause after each message, in milliseconds.
    int pace_ms = 0;
    // nullptr, or called after each whole message (messages and bytes counting it).
    void (*progress)(const SysexRun *r) = nullptr;
    // nullptr, or asked between two waits of the capture and before each message sent; 1
    // ends the run there.
    int (*stop)(const SysexRun *r) = nullptr;

    int messages = 0;  // whole messages so far
    long bytes = 0;    // their bytes
    int total = 0;     // send: the messages of the file
    int stopped = 0;   // 1 when the stop hook ended the run
};

// Takes bytes from the link into buf[0..cap-1] until r->idle_ms pass with none, the stop
// hook ends it, or a message would not fit: every whole system-exclusive message (F0 to
// F7) is kept as it came; real-time bytes among its bytes, and anything between two
// messages, are dropped, as is a message cut short by another status byte or left open
// at the end. Returns the bytes kept (whole messages only).
long sysex_capture(unsigned char *buf, long cap, SysexRun *r);

// Checks that data[0..len-1] holds nothing but whole system-exclusive messages (F0, data
// bytes, F7), back to back. Returns -1 when it does, else the offset of the first byte
// that is not so (len when the file ends inside a message or holds none).
long sysex_check(const unsigned char *data, long len);

// Sends data[0..len-1], which sysex_check accepted, message by message, pausing
// r->pace_ms after each. Returns 0, or 1 when the stop hook ended it (r->stopped).
int sysex_send(const unsigned char *data, long len, SysexRun *r);
