// The synth link: the MPU-401 port driver, the link's start-up, and the Six-Trak's
// messages built on it.
//
// The driver polls the status port; every wait is a count of MPU_POLL_LIMIT status reads
// and ends in -1 when the count runs out. The link keeps its settings and the time it last
// sent a byte (midi_link).
#include "midi/midi.h"

#include <cstring>

#include "platform/pc/mpu401.h"
#include "platform/platform.h"

enum {
    STATUS_BUSY = 0x40,   // set: the interface cannot take a byte
    STATUS_EMPTY = 0x80,  // set: nothing to read
    SYSEX_START = 0xF0,
    SYSEX_END = 0xF7,
    SEQUENTIAL_ID = 0x01,
    CMD_REQUEST_PROGRAM = 0x00,
    CMD_PROGRAM_DATA = 0x05,
    CMD_ENABLE = 0x7E,
    REPLY_HEADER_BYTES = 3,   // after the F0: manufacturer, command, program
    REPLY_SKIP_LIMIT = 1024,  // bytes of other messages a reply may come behind
    REQUEST_TRIES = 3,        // requests for one voice before it counts as not answered
};

MidiLink midi_link = {
    .pace_ms = 0,
    .pace_auto = 0,
    .channel = 0,
    .reply_ms = MIDI_REPLY_DEFAULT_MS,
    .last_write_us = 0,
};

// Reads the status port until `mask` reads clear, at most MPU_POLL_LIMIT times. Returns
// 0 when it did, -1 when the reads ran out.
static int wait_status_clear(int mask) {
    for (int i = 0; i < MPU_POLL_LIMIT; i++)
        if ((port_in(MPU_STATUS_PORT) & mask) == 0) return 0;
    return -1;
}

// Writes `cmd` to the command port and waits for the acknowledge. Returns MPU_ACK, or -1
// when the interface was not ready, did not answer, or answered something else.
// Interrupts are enabled on every way out.
int mpu_command(int cmd) {
    if (wait_status_clear(STATUS_BUSY) != 0) {
        cpu_enable_interrupts();
        return -1;
    }
    cpu_disable_interrupts();
    port_out(MPU_STATUS_PORT, cmd & 0xFF);
    if (wait_status_clear(STATUS_EMPTY) != 0) {
        cpu_enable_interrupts();
        return -1;
    }
    int reply = port_in(MPU_DATA_PORT) & 0xFF;
    cpu_enable_interrupts();
    return reply == MPU_ACK ? MPU_ACK : -1;
}

// Writes the low 8 bits of `byte` to the data port. Returns `byte` as passed, or -1 when
// the interface never became ready (nothing written).
int midi_write(int byte) {
    if (wait_status_clear(STATUS_BUSY) != 0) return -1;
    port_out(MPU_DATA_PORT, byte & 0xFF);
    midi_link.last_write_us = clock_us() + 1;
    return byte;
}

// Returns the next byte from the data port as 0..255, or -1 when none came in time.
int midi_read() {
    if (wait_status_clear(STATUS_EMPTY) != 0) return -1;
    return port_in(MPU_DATA_PORT) & 0xFF;
}

// Reads and discards bytes until a read times out.
void midi_flush() {
    while (midi_read() != -1) {
    }
}

// midi_flush, with the interface's waits ending when input for the program comes in.
void midi_flush_until_input() {
    int was = port_wait_yields(1);
    midi_flush();
    port_wait_yields(was);
}

// The status byte of a channel message of `kind` (0x80 to 0xE0) on the link's channel.
static int status_byte(int kind) { return kind | (midi_link.channel & 0x0F); }

void synth_enable() {
    midi_write(SYSEX_START);
    midi_write(SEQUENTIAL_ID);
    midi_write(CMD_ENABLE);
    midi_write(SYSEX_END);
}

void live_begin() { synth_enable(); }

// Before a live message: the enable again when nothing was sent for MIDI_SILENCE_MS.
static void enable_after_silence() {
    uint64_t last = midi_link.last_write_us, now = clock_us() + 1;
    if (last != 0 && now > last && now - last >= (uint64_t)MIDI_SILENCE_MS * 1000) synth_enable();
}

// The link's start-up: discards pending input, then sends F0 01 7E F7 (enable parameter
// and program changes) and Omni On on the link's channel. Nothing is read back.
void synth_init() {
    midi_flush();
    synth_enable();
    midi_write(status_byte(0xB0));
    midi_write(0x7D);
    midi_write(0x00);
}

// The interface reset into UART mode, then the synthesizer's start-up messages.
void link_start() {
    mpu_command(MPU_RESET);
    mpu_command(MPU_UART_MODE);
    synth_init();
}

// Looks for the reply to a request for program n: reads up to one byte a wait of the
// reply's time (midi_link.reply_ms, 36 by default)
// for an F0, then its three header bytes. When they are 01 05 n, that F0 begins the reply
// and 1 is returned. A message of any other kind (another instrument's dump, a reply for
// another program) is read to its end, its F7, without using the search's reads (the F0
// does use one), at most REPLY_SKIP_LIMIT such bytes in all; an F0 inside it begins the
// next message (using one byte of the allowance), and a read that times out in it uses
// one of the search's reads. Returns 0 when the reads or the allowance ran out first.
static int find_reply(int n) {
    int search_left = midi_link.reply_ms / MIDI_WAIT_MS;
    int skip_left = REPLY_SKIP_LIMIT;
    int b = -1;
    int have_start = 0;  // b is an F0 already read
    while (have_start || search_left > 0) {
        if (have_start) {
            if (skip_left == 0) return 0;
            skip_left--;
        } else {
            search_left--;
            if (midi_read() != SYSEX_START) continue;
        }
        have_start = 0;
        const int want[REPLY_HEADER_BYTES] = {SEQUENTIAL_ID, CMD_PROGRAM_DATA, n & 0xFF};
        int matched = 1;
        for (int i = 0; i < REPLY_HEADER_BYTES && matched; i++) {
            b = midi_read();
            matched = b == want[i];
        }
        if (matched) return 1;
        // Another kind of message: read on to its end.
        while (b != SYSEX_END && b != SYSEX_START && b >= 0) {
            if (skip_left == 0) return 0;
            b = midi_read();
            skip_left--;
        }
        if (b == SYSEX_START)
            have_start = 1;
        else if (b < 0)
            search_left--;
    }
    return 0;
}

// Sends F0 01 00 n F7 and parses the reply: its F0 found as find_reply says (the header
// 01 05 n), 32 data bytes stored ORed with 0x40 (a read that timed out stores 0xFF), the
// closing byte read. When no reply was found the 36 reads after the search are made and
// stored by position all the same. Returns buf when the reply was complete (found, none
// of its reads timed out, no status byte among its data, and its closing byte F7), else
// nullptr; buf is filled either way.
char *request_program(int n, char *buf) {
    unsigned char request[PROGRAM_REQUEST_SIZE];
    program_request_message(n, request);
    for (unsigned char b : request) midi_write(b);

    int complete = find_reply(n);
    if (!complete)
        for (int i = 0; i < REPLY_HEADER_BYTES; i++) midi_read();
    for (int i = 0; i < VOICE_DATA_SIZE; i++) {
        int b = midi_read();
        if (b < 0 || b >= 0x80) complete = 0;
        buf[i] = (char)(b | 0x40);
    }
    if (midi_read() != SYSEX_END) complete = 0;
    return complete ? buf : nullptr;
}

void program_request_message(int n, unsigned char *out) {
    const unsigned char request[PROGRAM_REQUEST_SIZE] = {
        SYSEX_START, SEQUENTIAL_ID, CMD_REQUEST_PROGRAM, (unsigned char)n, SYSEX_END};
    memcpy(out, request, sizeof request);
}

int is_program_data(const unsigned char *msg, int len) {
    return len >= 3 && msg[0] == SYSEX_START && msg[1] == SEQUENTIAL_ID &&
           msg[2] == CMD_PROGRAM_DATA;
}

// Requests program n as request_program does; when no complete reply came, flushes the
// input and asks again, up to REQUEST_TRIES requests in all. Returns buf when one of
// them was complete, else nullptr (buf as the last parse left it).
char *fetch_program(int n, char *buf) {
    if (!mpu_cable_hears()) return nullptr;  // a device with no input: no reply comes, at once
    for (int tries = 1;; tries++) {
        if (request_program(n, buf) != nullptr) return buf;
        if (tries == REQUEST_TRIES) return nullptr;
        midi_flush();
    }
}

// Sends program n's 32 nibbles (send_program), then pauses for the store pace.
void store_program(int n, const char *data) {
    send_program(n, data);
    store_pace(nullptr, nullptr);
}

// Without a stop hook the pause is one wait; with one it is waited in slices up to one
// deadline, so that what each slice oversleeps does not add up.
int store_pace(int (*stop)(const void *ctx), const void *ctx) {
    uint64_t pace_us = (uint64_t)midi_link.pace_ms * 1000u;
    if (pace_us == 0) return 0;
    if (!stop) {
        clock_wait_us(pace_us);
        return 0;
    }
    uint64_t end = clock_us() + pace_us;
    for (;;) {
        uint64_t now = clock_us();
        if (now >= end) return 0;
        uint64_t left = end - now;
        clock_wait_us(left < MIDI_PACE_SLICE_MS * 1000u ? left : MIDI_PACE_SLICE_MS * 1000u);
        if (clock_us() < end && stop(ctx)) return 1;
    }
}

int midi_set_pace(int ms) {
    if (ms < 0 || ms > MIDI_PACE_MAX_MS) return -1;
    midi_link.pace_ms = ms;
    return 0;
}

int midi_set_channel(int channel) {
    if (channel < 1 || channel > 16) return -1;
    midi_link.channel = channel - 1;
    return 0;
}

int midi_set_reply_timeout(int ms) {
    if (ms < MIDI_WAIT_MS || ms > MIDI_REPLY_MAX_MS) return -1;
    midi_link.reply_ms = ms / MIDI_WAIT_MS * MIDI_WAIT_MS;
    return 0;
}

// Sends program n's 32 nibbles: F0 01 05 n, data[i] AND 0x0F for each, F7.
void send_program(int n, const char *data) {
    midi_write(SYSEX_START);
    midi_write(SEQUENTIAL_ID);
    midi_write(CMD_PROGRAM_DATA);
    midi_write(n);
    for (int i = 0; i < VOICE_DATA_SIZE; i++) midi_write(data[i] & 0x0F);
    midi_write(SYSEX_END);
}

// Sends Program Change n (7 bits) on the link's channel.
void program_change(int n) {
    enable_after_silence();
    midi_write(status_byte(0xC0));
    midi_write(n & 0x7F);
}

// Sends Control Change `number` on the link's channel with (value AND 0x7F) << shift cut
// to 8 bits. A shift outside 0..7 leaves no bits, so sends 0.
void write_parameter(int number, int value, int shift) {
    int data = (shift >= 0 && shift < 8) ? ((value & 0x7F) << shift) & 0xFF : 0;
    enable_after_silence();
    midi_write(status_byte(0xB0));
    midi_write(number);
    midi_write(data);
}

// write_parameter, then a flush of the input that gives way to the user's next move.
void send_parameter(int number, int value, int shift) {
    write_parameter(number, value, shift);
    midi_flush_until_input();
}

// Note On `key` with `velocity` on the link's channel (both 7 bits).
void note_on(int key, int velocity) {
    enable_after_silence();
    midi_write(status_byte(0x90));
    midi_write(key & 0x7F);
    midi_write(velocity & 0x7F);
}

// Note Off `key` on the link's channel, release velocity 0.
void note_off(int key) {
    enable_after_silence();
    midi_write(status_byte(0x80));
    midi_write(key & 0x7F);
    midi_write(0);
}
