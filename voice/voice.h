// Voice data: the parameter table, a voice as a value (Voice) and the packing of its
// values into the synthesizer's 32 nibbles, the screens' current voice, and the voice bank
// file.
//
// A Voice is what the command line, the printout and every other face below the screens
// take and return. The current voice (param_values, packed_voice, voice_name) is the
// screens' own state: only the screens' commands read or write it.
//
// voice/ holds these and uses no other folder of the program: no screen (the prompts that
// name a bank file are the toolkit's, ui/ui.h) and no MIDI.
#pragma once

#include <cstdint>
#include <cstdio>

#include "voice/bank_file.h"

enum {
    PARAM_COUNT = 36,
    PARAM_STREAM_BITS = 126,  // stream bits the fields tile; bits 126 and 127 are no one's
};

// The sections of the instrument, in the order the parameter table runs through them.
enum ParamSection {
    SECTION_OSCILLATOR,  // the oscillator: its pitch, waves, modulation and envelope
    SECTION_LFO,         // the low-frequency oscillator
    SECTION_FILTER,      // the mixer of oscillator and noise, the filter and its envelope
    SECTION_AMPLIFIER,   // the amplifier's envelope and the voice's volume
    SECTION_VOICES,      // how the six voices play together: unison
    SECTION_COUNT
};

// One voice parameter: every fact about it that the program uses. Where the editors
// place its value on the screen is theirs (editor/editor.h).
struct ParamDef {
    char name[21];         // shown on the name line, the listing and the printout
    ParamSection section;  // the section of the instrument it belongs to
    int8_t shift;          // a value sent as a controller is shifted left by this (7 - bits)
    int16_t max;           // values run from 0 to max
    int16_t number;        // its MIDI controller number (its index + 2)
    int8_t bits;           // the width of its field in a voice's 128-bit nibble stream
    int8_t first_bit;      // the field's first (least significant) stream bit
};

// The 36 parameters in the program's order, section by section; every table of
// parameters is indexed alike. The fields tile stream bits 0 to PARAM_STREAM_BITS - 1,
// each bit in exactly one field.
extern const ParamDef param_table[PARAM_COUNT];
// The parameter a user names as the command line names them (`tonrix list --json`'s name,
// case, blanks and punctuation ignored), or by a part of it that starts at one of its words
// and names one alone ("cutoff", "reso"; "foo" names none in "Osc LFO on/off"). Returns its
// index, -1 when none is named, -2 when more than one is.
int param_named(const char *name);

enum { VOICE_NIBBLES = BANK_DATA_SIZE };

// One voice: its name, its 36 values and its 32 data bytes as they came (read from a
// bank, received from the synthesizer, or packed from the values). The values are the
// nibbles unpacked, unless a caller changed them since; the bytes keep what the values
// do not cover (bits 4 to 7, bits 2 and 3 of nibble 31, 0xFF where a byte never came).
struct Voice {
    char name[BANK_NAME_SIZE];    // NUL-terminated only when shorter
    int16_t values[PARAM_COUNT];  // indexed like param_table
    char nibbles[VOICE_NIBBLES];  // one nibble in the low 4 bits of each byte
};

// Writes out[0..31] from values[0..35], each byte 0..15: each value's low bits (as many
// as its field holds; higher bits are dropped); the two bits no field covers are 0.
void pack_values(const int16_t *values, char *out);
// Sets values[0..35] from in[0..31], reading only the low 4 bits of each byte; each value
// is 0 to its field's widest.
void unpack_values(const char *in, int16_t *values);

// Makes *out the voice of `nibbles` (32 bytes, kept as they are) under `name` (32 bytes;
// nullptr for a blank name, 31 spaces and a NUL), its values unpacked from the nibbles.
void voice_from_nibbles(Voice *out, const char *name, const char *nibbles);
// Makes *out voice v of the bank in memory. Returns 0, or -1 when v is outside the bank's
// range or its record was not whole in its file (*out untouched).
int voice_from_bank(Voice *out, const Bank *bank, int v);
// Packs the voice's values into its nibbles, as the editors store a voice: every byte
// 0..15, the bits no field covers 0.
void voice_pack(Voice *voice);

// The screens' current voice: its values, indexed like param_table (all 0 at start); its
// 32 nibbles, one in the low 4 bits of each byte (32 spaces and a NUL at start); and its
// name, 32 characters, NUL-terminated only when shorter (all 0 at start).
extern int16_t param_values[PARAM_COUNT];
extern char packed_voice[33];
extern char voice_name[32];
// pack_values from param_values into out[0..31].
void pack_voice(char *out);
// unpack_values from in[0..31] into param_values.
void unpack_voice(const char *in);
// Packs param_values into nibbles[0..31] as the editors store a voice: each byte 0..15,
// the fields from the values, and the two bits no field covers (bits 2 and 3 of nibble
// 31) as nibbles held them, so a stored voice keeps what it came with.
void repack_voice(char *nibbles);
// Copies the current voice (voice_name, param_values, packed_voice) into *out, to hand
// to the functions that take a Voice.
void current_voice(Voice *out);

// nullptr, or the name the voice library knows for the voice of these 32 data bytes: 1
// with name (BANK_NAME_SIZE + 1 bytes) filled and NUL-terminated, else 0. The screens
// show it, dimmed, for a voice whose name in its file is blank (the file keeps its own
// bytes); the program's entry wires it.
extern int (*voice_library_name)(const char *nibbles, char *name);

// Fills marked (BANK_NAME_SIZE + 2 bytes) with the library's name for a voice of `data`
// whose record name `shown` (as bank_name_shown made it) is blank: a mark (the code page's
// middle dot) and the name, padded with spaces to the length of shown. Returns 1, or 0
// (marked empty) when shown is not blank, data is all zero bytes (no voice), or no name
// is known.
int voice_marked_library_name(const char *shown, const char *data, char *marked);

// Writes voice_name's 32 bytes, then data[0..31]. Returns 0, or -1 when the write failed.
int write_voice_record(const char *data, FILE *fp);
// Reads 32 bytes into voice_name, then 32 into data[0..31]; a byte past the end of the
// file is stored as 0xFF. Returns data.
char *read_voice_record(char *data, FILE *fp);
