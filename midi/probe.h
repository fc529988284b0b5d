// Finding a Six-Trak on the real MIDI ports: the probe that sounds every output with a
// program's dump request and listens for its data on every input, `--midi auto` (the
// cable to the first pair through which the instrument answers) and `--list-midi
// [--probe]`.
//
// Part of midi/: what is asked and what counts as the instrument's answer are its own
// messages (midi.h); the ports, their list and the sounding of the outputs are the
// platform's (platform/midi_ports/midi_port.h), the cable the emulated MPU-401's
// (platform/pc/mpu401.h).
#pragma once

#include <cstdio>

#include "platform/midi_ports/midi_port.h"

enum { PROBE_WAIT_MS = 300 };  // how long each output is waited on for the answer

// Looks for Six-Trak instruments among ports[0..count-1] (as midi_port_enumerate gave
// them): listens on every input, sends the dump request for program 0 (F0 01 00 00 F7) on
// one output after another, and waits up to wait_ms after each for an input to carry a
// message that starts F0 01 05. Sets answered[p] to 1 for each output and input port p of
// such a pair, else 0. With first_only it stops at the first pair. Sets *out and *in to
// the first pair's ports (-1 when none). Ports that cannot be opened are passed over.
// Returns the number of pairs found.
int probe_sixtrak(const MidiPortName *ports, int count, int *answered, int first_only, int wait_ms,
                  int *out, int *in);

// How many milliseconds the instrument took to answer output `port`'s request in the
// latest probe_sixtrak, from the request's going out to the answer's coming in; -1 when
// it did not answer there.
int probe_answer_ms(int port);

// Attaches the cable to the real MIDI device `choice` (mpu_attach_port). The choice
// "auto" takes the first pair of ports through which a Six-Trak answers (probe_sixtrak)
// and says which on stderr ("tonrix: Six-Trak found on OUT / IN"), unless `quiet`.
// Returns 0, or -1 with a one-line reason on stderr.
int link_attach_port(const char *choice, int quiet);

// Writes the numbered list of MIDI devices for --list-midi (midi_port_write_list); with
// `probe`, each device through which a Six-Trak answers (probe_sixtrak) is marked "(a
// Six-Trak answers)", then the time its answer took ("  in 14 ms"); what could not be
// looked at ("ALSA: not available ...") goes on stderr. Returns 0, or -1 when no MIDI
// system could be opened.
int midi_list_ports(FILE *out, int probe);
