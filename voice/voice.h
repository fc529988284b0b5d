// Voice data: the parameter table, the current voice, the packing of its values into the
// synthesizer's 32 nibbles, the voice bank file and the prompts that name one.
#pragma once

#include <cstdint>
#include <cstdio>

#include "voice/bank_file.h"

enum { PARAM_COUNT = 36 };

// One voice parameter.
struct ParamDef {
    char name[21];   // shown on the name line, the listing and the printout
    int8_t shift;    // a value sent as a controller is shifted left by this (7 - its bits)
    int16_t max;     // values run from 0 to max
    int16_t number;  // its MIDI controller number (its index + 2)
    int16_t col;     // where its value stands on the front-panel edit window
    int16_t row;
    int16_t width;  // cells of its value there ("%*d")
};

// The 36 parameters in the program's order; every table of parameters is indexed alike.
extern const ParamDef param_table[PARAM_COUNT];
// The current voice's values, indexed like param_table; all 0 at start.
extern int16_t param_values[PARAM_COUNT];

// One voice's 32 nibbles, one in the low 4 bits of each byte; 32 spaces and a NUL at start.
extern char packed_voice[33];
// Writes out[0..31] from the 36 param_values, each byte 0..15 (bits a field cannot hold
// are dropped).
void pack_voice(char *out);
// Sets the 36 param_values from in[0..31], reading only the low 4 bits of each byte.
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
// The name last typed at ask_source_file, by any command (at most 31 characters, empty at
// start), and the librarian's destination name typed at ask_dest_file.
extern char source_file_name[FILE_NAME_SIZE];
extern char dest_file_name[FILE_NAME_SIZE];

// Asks for the source file's name, offering the name last typed. Returns 27 when the entry
// ended with Esc (the typed text stays in the buffer), any other value to go on. Neither
// prompt opens or checks the file.
int ask_source_file();
// The same for dest_file_name, in a window five columns wider.
int ask_dest_file();
// Asks for the first and last voices of a range to be saved ("Save Synth" and the
// librarian's Save) until 0 <= *first <= *last <= 99, offering the numbers *first and
// *last hold, then each as last typed.
void ask_save_range(int *first, int *last);
