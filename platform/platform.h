// The machine beneath the program: the services a DOS PC gave it, on Linux.
//
// The program (shell/ ui/ midi/ voice/ transfer/ editor/ librarian/ print/ cli/) reaches
// the machine through this header: video memory and the hardware cursor, the console keys,
// the mouse driver (interrupt 33h), the I/O ports with the interrupt flag, the printer
// stream, the command processor, the clock and normal exit (platform/pc/pc.h declares
// them).
//
// platform/ holds the machine in two folders, each a library of its own:
//   pc/          the emulated PC: video memory and keys, the mouse driver, the MPU-401 and
//                its cable, the master keyboard's thru, the printer, the clock, data files,
//                code page 437, the backend seam with the null backend and the scripted
//                test harness; it may use midi_ports/ and sixtrak/
//   midi_ports/  the real MIDI ports through RtMidi (ALSA, JACK) and the sounding of
//                their outputs (midi_port.h), the byte FIFO and the message assembler
//                (midi_stream.h); it uses nothing of the tree
// Nothing here reaches up into the program. The terminal backend (terminal/) stands on
// the PC from above, and the program's entry (app/) is the one place that chooses the
// backend and the cable.
#pragma once

#include "platform/pc/pc.h"
