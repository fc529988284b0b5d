// The emulated Roland MPU-401 behind ports 0x330 (data) and 0x331 (status and command),
// and the cable plugged into its MIDI IN and OUT.
//
// port_in/port_out (platform/pc/pc.h) reach it at MPU_DATA_PORT and MPU_STATUS_PORT.
// Reset (0xFF) and UART mode (0x3F) are acknowledged with 0xFE at the data port; incoming
// bytes wait in a receive FIFO; status bit 7 is clear while a byte waits, bit 6 is clear
// while the interface can take a byte.
// A wait of the driver, 255 status reads that find nothing to read, lasts about 5 ms and
// ends at once when a byte comes: its reads sleep through it rather than one by one
// (platform/pc/mpu401.cpp says how), and while port_wait_yields is on, input for the
// program that comes in ends it too.
#pragma once

// The cable. Exactly one is attached at a time; attaching replaces the previous one.
// Each returns 0, or -1 with a one-line reason written to stderr.

// The emulated Six-Trak in this process. memory_file nullptr means the default file
// ($XDG_STATE_HOME/tonrix/sixtrak.mem). realistic 1: replies after the request's F7 at
// the MIDI wire rate; 0: replies at once (tests). Its test switches (sixtrak.h) are
// taken from $TONRIX_SIXTRAK_SWITCHES when that is set. When $TONRIX_SIXTRAK_LOG names a
// file, every message the instrument parses is appended to it as it comes, one a line:
// its bytes in upper-case hex, a space between them (the first 40 of a longer message),
// then a space and what became of it: applied, ignored, truncated or stray. For tests
// that watch the program from outside; a file that cannot be opened is refused like a
// memory file (-1).
int mpu_attach_sixtrak(const char *memory_file, int realistic);

// A real MIDI device through RtMidi, by number, name (its own or a port's) or unique part
// of one (midi_port_open); one with no output is refused. Returns 0, or -1 with the reason
// on stderr.
int mpu_attach_port(const char *port);

// Ports the program has found itself (as --midi auto finds the instrument's): ports[in]
// and ports[out] of the list midi_port_enumerate gave (-1: none that way), which the
// messages call `choice` (midi_port_open_ports). Returns 0, or -1 with the reason on
// stderr.
struct MidiPortName;
int mpu_attach_ports(const MidiPortName *ports, int in, int out, const char *choice);

// Nothing: an interface with no instrument behind it.
int mpu_attach_none();

// 0 when the cable is a real MIDI device with no input, on which no reply can come in;
// else 1.
int mpu_cable_hears();

// Detaches the cable; reports any receive overflow on stderr.
void mpu_detach();

// Resets the interface itself to power-up (not in UART mode, FIFO empty). For tests.
void mpu_power_up();

// ---------------------------------------------------------------------------------------
// For tests and benchmarks: what the interface saw, and ways to stage what it sees.
// ---------------------------------------------------------------------------------------
struct Sixtrak;

// The emulated Six-Trak on the cable, or nullptr when the cable goes elsewhere.
Sixtrak *mpu_sixtrak();

// Port accesses since power-up.
struct MpuStats {
    long status_reads;  // reads of 0x331
    long data_reads;    // reads of 0x330
    long data_writes;   // writes to 0x330 (MIDI bytes sent)
    long commands;      // writes to 0x331
};
MpuStats mpu_stats();

// The bytes written to the data port since power-up or mpu_sent_clear, oldest first:
// copies up to max of them (the latest MPU_SENT_KEEP are kept) and returns how many.
enum { MPU_SENT_KEEP = 65536 };
int mpu_sent(unsigned char *out, int max);
void mpu_sent_clear();

// Bytes arriving at MIDI IN now, as if the instrument had sent them.
void mpu_receive(const unsigned char *bytes, int n);

// The next `reads` status reads return `value` (reads -1: every read until this is called
// again with reads 0); a read that is waiting when it is called returns it too. A forced
// status with bit 7 set still waits its share of the 5 ms.
void mpu_force_status(int value, int reads);

// 1 while the interface is in UART mode.
int mpu_uart_mode();

// 1 while interrupts are enabled (cpu_enable_interrupts / cpu_disable_interrupts).
int cpu_interrupts_enabled();
