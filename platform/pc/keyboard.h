// The master keyboard (--keyboard PORT): a MIDI input whose notes, pitch bend, mod wheel
// and All Notes Off are played on whatever the cable goes to, on the instrument's channel:
// sent on to the real port as they come, or, when the emulated instrument is the cable,
// handed to its sound (which is all those messages change on it). With no instrument on
// the cable they go nowhere. On a real port the first message, and one after
// KEYBOARD_SILENCE_MS without any, goes after F0 01 7E F7, so that an instrument switched
// on meanwhile takes the wheels too.
#pragma once

#include "sixtrak/sixtrak.h"

enum { KEYBOARD_MESSAGE_MAX = 3, KEYBOARD_SILENCE_MS = 2000 };

// What the keyboard's message (status and data bytes) becomes: the same message on
// `channel` (0..15: channel 1 to 16), written to out[0..KEYBOARD_MESSAGE_MAX-1]. Returns
// its length, or 0 when the message is not played on (anything else, system messages
// included).
int keyboard_thru(const unsigned char *msg, int len, unsigned char *out, int channel = 0);

// Opens the MIDI input `port` (a name, a unique part of one, or a number of --list-midi),
// played on `channel` (0..15). `emulated_sound` takes the events on the keyboard's thread
// when the emulated instrument is the cable (nullptr: it has no sound, the events go
// nowhere). Call it after the cable is attached. Returns 0, or -1 with a one-line reason
// on stderr.
int keyboard_open(const char *port, SixtrakListener emulated_sound, int channel = 0);

// Closes the keyboard's input; nothing is played on from it after this returns.
void keyboard_close();
