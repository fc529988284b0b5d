// The machine beneath the program: the services a DOS PC gave it, on Linux.
//
// The program (shell/ ui/ midi/ voice/ transfer/ editor/ librarian/ print/ cli/) reaches
// the machine through this header alone: video memory and the hardware cursor, the
// console keys, the mouse driver (interrupt 33h), the I/O ports with the interrupt flag,
// the printer stream, the command processor, the clock and normal exit
// (platform/pc/pc.h declares them).
//
// platform/ holds the machine in three folders, each a library of its own, each using
// only those after it in this list and sixtrak/:
//   terminal/    the terminal backend: the renderer, the terminal's input with the key
//                decoder, the signals, the child programs (the user's shell), code page
//                437; it uses pc/
//   pc/          the emulated PC: video memory and keys, the mouse driver, the MPU-401 and
//                its cable, the master keyboard's thru, the printer, the clock, data files,
//                the backend seam with the null backend and the scripted test harness; it
//                uses midi_ports/ and sixtrak/
//   midi_ports/  the real MIDI ports through RtMidi (ALSA, JACK), the byte FIFO and the
//                message assembler; it uses nothing of the tree
// Nothing here reaches up into the program. The backend and the cable are chosen by the
// program's entry (app/), the one place that wires them.
#pragma once

#include "platform/pc/pc.h"
