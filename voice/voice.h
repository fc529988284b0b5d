// Voice data: the parameter table, the current voice, the packing of its values into the
// synthesizer's 32 nibbles, the voice bank file and the prompts that name one.
#pragma once

#include <cstdint>
#include <cstdio>

#include "voice/bank_file.h"

enum { PARAM_COUNT = 36 };

struct ParamDef {
    char name[21];
    int8_t shift;
    int16_t max;
    int16_t number;
    int16_t col;
    int16_t row;
    int16_t width;
};

extern const ParamDef param_table[PARAM_COUNT];
extern int16_t param_values[PARAM_COUNT];

// One voice's 32 nibbles, one in the low 4 bits of each byte; 32 spaces and a NUL at start.
extern char packed_voice[33];
void pack_voice(char *out);
void unpack_voice(const char *in);

// The current voice's name: 32 characters, NUL-terminated only when shorter.
extern char voice_name[32];

enum { VOICE_HEADER_SIZE = 6, VOICE_RECORD_SIZE = 64 };

// Reads one header line (at most 9 characters, up to its line feed) as a decimal number;
// a line without digits, or none at all, gives 0.
int read_number(FILE *fp);
// Writes voice_name's 32 bytes, then data[0..31]. Returns 0, or -1 when the write failed.
int write_voice_record(const char *data, FILE *fp);
// Reads 32 bytes into voice_name, then 32 into data[0..31]; a byte past the end of the
// file is stored as 0xFF. Returns data.
char *read_voice_record(char *data, FILE *fp);
// Writes the two header lines with "%2s\n". Returns 0, or -1 when a number is outside
// 0..99 (nothing is written) or the write failed.
int write_voice_header(FILE *fp, int first, int last);

enum { FILE_NAME_SIZE = 32 };
extern char source_file_name[FILE_NAME_SIZE];
extern char dest_file_name[FILE_NAME_SIZE];

// Return 27 when the entry ended with Esc, any other value to go on.
int ask_source_file();
int ask_dest_file();
// Asks for the first and last voices of a range to be saved ("Save Synth" and the
// librarian's Save) until 0 <= *first <= *last <= 99, offering the numbers *first and
// *last hold, then each as last typed.
void ask_save_range(int *first, int *last);
