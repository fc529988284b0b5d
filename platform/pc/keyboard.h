// The master keyboard (--keyboard PORT): a MIDI input whose notes, pitch bend, mod wheel
// and All Notes Off are played on whatever the cable goes to, on channel 1 (the channel
// the instrument listens on): sent on to the real port as they come, or, when the
// emulated instrument is the cable, handed to its sound (which is all those messages
// change on it). With no instrument on the cable they go nowhere.
#pragma once

#include "sixtrak/sixtrak.h"

enum { KEYBOARD_MESSAGE_MAX = 3 };

// What the keyboard's message (status and data bytes) becomes: the same message on
// channel 1, written to out[0..KEYBOARD_MESSAGE_MAX-1]. Returns its length, or 0 when the
// message is not played on (anything else, system messages included).
int keyboard_thru(const unsigned char *msg, int len, unsigned char *out);

// Opens the MIDI input `port` (a name, a unique part of one, or a number of --list-midi).
// `emulated_sound` takes the events on the keyboard's thread when the emulated
// instrument is the cable (nullptr: it has no sound, the events go nowhere). Call it
// after the cable is attached. Returns 0, or -1 with a one-line reason on stderr.
int keyboard_open(const char *port, SixtrakListener emulated_sound);

// Closes the keyboard's input; nothing is played on from it after this returns.
void keyboard_close();
