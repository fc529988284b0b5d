// The synth link: the MPU-401 port driver with the link's start-up, the Six-Trak's
// messages built on it, (midi/transfer.h) the transfers of ranges of programs between
// the synthesizer and a bank in memory, and (midi/probe.h) the probe that finds the
// instrument on the real MIDI ports.
//
// midi/ holds the synth link and the transfers; it uses voice/ (bank_file.h: banks in
// memory and their saves) and the platform (the ports, the clock, the signals), and
// nothing that draws on the screen or reads a key.
#pragma once

#include <cstdint>

enum {
    MPU_POLL_LIMIT = 255,
    MPU_ACK = 0xFE,
    MPU_RESET = 0xFF,
    MPU_UART_MODE = 0x3F,
};

// Writes a command byte and waits for the acknowledge: 0xFE, or -1.
int mpu_command(int cmd);
// Writes one byte: the value passed, or -1 on time-out (nothing written).
int midi_write(int byte);
// The next byte as 0..255, or -1 on time-out.
int midi_read();
// Reads and discards until a read times out.
void midi_flush();
// The same, for a loop that looks at the user between two flushes: a wait also ends, as
// if its time were up, when a key or a mouse report comes in during it; bytes that come
// after that wait for the next flush.
void midi_flush_until_input();
// The link's start-up messages: flush, F0 01 7E F7, then Omni On on the link's channel
// (B0 7D 00 on channel 1).
void synth_init();
// Sends F0 01 7E F7, which enables the instrument's program changes, parameter changes
// and wheels until it is switched off.
void synth_enable();
// Live sending begins (a voice fetched to edit, auditioned or sent whole to be heard):
// sends the enable again, for an instrument switched on since the last one.
void live_begin();
// The whole start-up of the link, as the program does it once before any other MIDI byte:
// the interface reset, UART mode, then synth_init. Whether an interface answers is not
// examined: every wait is bounded.
void link_start();

enum { VOICE_DATA_SIZE = 32 };

// The link's settings and what it remembers of its own sending.
struct MidiLink {
    int pace_ms;             // pause after each program sent by store_program, 0..MIDI_PACE_MAX_MS
    int pace_auto;           // 1: the pause is found as a checked restore goes (transfer_restore)
    int channel;             // the instrument's MIDI channel, 0..15 (channel 1 to 16)
    int reply_ms;            // how long a request waits for its reply to begin (a multiple of the
                             // interface's 5 ms wait)
    uint64_t last_write_us;  // when a byte was last written (clock_us() + 1), 0 never
};
extern MidiLink midi_link;

enum {
    MIDI_PACE_MAX_MS = 10000,
    MIDI_WAIT_MS = 5,             // one wait of the interface: MPU_POLL_LIMIT status reads
    MIDI_REPLY_DEFAULT_MS = 180,  // 36 waits, the time a reply has always had to begin
    MIDI_REPLY_MAX_MS = 10000,
    MIDI_SILENCE_MS = 2000,  // a live message after this long without a byte sent goes
                             // after the enable: the instrument may have been switched
                             // off and on meanwhile
};

// Sets the pause after each stored program. Returns 0, or -1 when ms is outside
// 0..MIDI_PACE_MAX_MS (nothing changed).
int midi_set_pace(int ms);
// Sets the channel of the channel messages, 1 to 16. Returns 0, or -1 when outside
// (nothing changed).
int midi_set_channel(int channel);
// Sets how long a request waits for its reply to begin, MIDI_WAIT_MS to MIDI_REPLY_MAX_MS
// (rounded down to a multiple of MIDI_WAIT_MS). Returns 0, or -1 when outside (nothing
// changed).
int midi_set_reply_timeout(int ms);

// The request for program n as a whole message, F0 01 00 n F7 (what request_program
// sends), into out[0..PROGRAM_REQUEST_SIZE-1].
enum { PROGRAM_REQUEST_SIZE = 5 };
void program_request_message(int n, unsigned char *out);
// 1 when msg[0..len-1] begins as a program's data does (F0 01 05), whichever program,
// else 0.
int is_program_data(const unsigned char *msg, int len);

// Requests program n and parses the reply into buf[0..31]. The reply is the first
// message whose header is 01 05 n, which must begin within midi_link.reply_ms; other
// system exclusive messages before it are skipped. Returns buf when a complete reply came, else
// nullptr; buf is filled either way (0xFF where a read timed out).
char *request_program(int n, char *buf);
// Requests program n; when no complete reply came, flushes the input and asks again, up
// to three requests in all. Returns buf when one was complete, else nullptr. When the
// first request is answered the bytes exchanged are exactly request_program's.
char *fetch_program(int n, char *buf);
// Sends program n's data: F0 01 05 n, the 32 nibbles, F7. No reply is read.
void send_program(int n, const char *data);
// Sends program n's data as send_program does, then pauses midi_link.pace_ms on the
// platform clock so that the instrument has time to store it.
void store_program(int n, const char *data);

enum { MIDI_PACE_SLICE_MS = 20 };

// The pause store_program makes after its send: midi_link.pace_ms on the platform clock.
// When stop is not nullptr it is asked stop(ctx) after each MIDI_PACE_SLICE_MS of the
// pause (not once the pause is over), and a 1 ends the pause there. Returns 1 when stop
// ended it early, else 0 (the pause lasted its whole length).
int store_pace(int (*stop)(const void *ctx), const void *ctx);
// The live messages below go on the link's channel; one that follows MIDI_SILENCE_MS
// without a byte sent goes after the enable (synth_enable).

// Sends Program Change n (7 bits).
void program_change(int n);
// Sends Control Change `number` with the value shifted left by `shift` (the bits above 8
// dropped; a shift outside 0..7 sends 0), then flushes the input until a read times out or
// the user's input comes in (midi_flush_until_input).
void send_parameter(int number, int value, int shift);
// The same message without the flush: for a run of changes that one midi_flush() ends.
void write_parameter(int number, int value, int shift);
// Note On `key` with `velocity`, and Note Off `key` (release velocity 0).
void note_on(int key, int velocity);
void note_off(int key);
