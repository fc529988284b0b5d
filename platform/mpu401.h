// The emulated Roland MPU-401 behind ports 0x330 (data) and 0x331 (status and command),
// and the cable plugged into its MIDI IN and OUT.
//
// port_in/port_out (platform.h) reach it. Reset (0xFF) and UART mode (0x3F) are
// acknowledged with 0xFE at the data port; incoming bytes wait in a receive FIFO; status
// bit 7 is clear while a byte waits, bit 6 is clear while the interface can take a byte.
// A status read that finds nothing to read waits a small quantum for input first
// (returning at once when a byte comes), so that 255 such reads last about 5 ms.
#pragma once

#include <cstdio>

enum { MPU_PORT_DATA = 0x330, MPU_PORT_STATUS = 0x331 };

// The cable. Exactly one is attached at a time; attaching replaces the previous one.
// Each returns 0, or -1 with a one-line reason written to stderr.

// The emulated Six-Trak in this process. memory_file nullptr means the default file
// ($XDG_STATE_HOME/tonrix/sixtrak.mem). realistic 1: replies after the request's F7 at
// the MIDI wire rate; 0: replies at once (tests).
int mpu_attach_sixtrak(const char *memory_file, int realistic);

// A real MIDI port through RtMidi, by exact name, unique part of a name, or number.
int mpu_attach_port(const char *port);

// Nothing: an interface with no instrument behind it.
int mpu_attach_none();

// Lists the MIDI input and output ports (ALSA and JACK) on `out`. Returns 0, or -1 when
// no MIDI API could be opened.
int midi_list_ports(FILE *out);

// Detaches the cable; reports any receive overflow on stderr.
void mpu_detach();

// Resets the interface itself to power-up (not in UART mode, FIFO empty). For tests.
void mpu_power_up();
