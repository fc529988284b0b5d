// The synth link: the MPU-401 port driver with the link's start-up, and the Six-Trak's
// messages built on it.
#pragma once

enum {
    MPU_DATA_PORT = 0x330,
    MPU_STATUS_PORT = 0x331,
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
// The link's start-up messages: flush, F0 01 7E F7, B0 7D 00.
void synth_init();

enum { VOICE_DATA_SIZE = 32 };

// Requests program n and parses the reply into buf[0..31]. Returns buf when a complete
// reply came (its F0 found within the search and none of the following reads timed
// out), else nullptr; buf is filled either way.
char *request_program(int n, char *buf);
void send_program(int n, const char *data);
void program_change(int n);
void send_parameter(int number, int value, int shift);
