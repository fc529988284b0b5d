// What the bank files' sources share among themselves and no one else uses: the bytes of
// a program dump, the scan of a .syx file and the read of a dump, the header line of a
// voice bank file, a bank file set closed. Only voice/bank_*.cpp include it; everything
// the program uses is in voice/bank_file.h, which they implement between them:
// bank_open.cpp (opening, checking, reading, loading), bank_store.cpp (a voice stored in
// place), bank_save.cpp (a whole bank written), bank_records.cpp and bank_syx.cpp (the
// two forms' bytes), bank_texts.cpp (what the user is told), bank_own.cpp (the files no output may
// take).
#pragma once

#include <cstddef>
#include <cstdio>

#include "voice/bank_file.h"

enum {
    SYX_START = 0xF0,
    SYX_END = 0xF7,
    SEQUENTIAL_ID = 0x01,  // the maker's system-exclusive number
    SIXTRAK_DUMP = 0x05,   // the instrument's program dump
    SYX_DATA_AT = 4,       // the data's offset in a dump
};

// 1 for the MIDI real-time bytes (clock, start, stop, active sensing, reset, ...): a sender
// may put them anywhere, between and inside messages, and a reader takes no notice of
// them. Else 0.
inline int bank_real_time(int c) { return c >= 0xF8; }

// Sets *bf to a closed bank of no voices and no fault, its stream fp.
void bank_clear(BankFile *bf, FILE *fp);

// The value of one voice bank file header line at p ("%2s\n": a space and a digit, or two
// digits, then a line feed), or -1 when the three bytes are not such a line.
int bank_header_line(const unsigned char *p);

// Reads the .syx file open in bf->fp from its start. Every byte must belong to a
// system-exclusive message, but for real-time bytes anywhere and padding after the last
// message; a message cut short by the end of the file ends it (a program dump so cut
// counts its program as missing). The instrument's program dumps among the messages must
// be whole and hold nibbles only, each program once, in any order, at least one of them;
// the range runs from the lowest program to the highest, and the programs between without
// a dump are missing. Fills the range, the dumps' offsets and where the last whole message
// ends; calls other(start, end, ctx), when given, for each whole message that is not a
// program dump, with its first offset and the offset after it. Returns BANK_OK, or
// BANK_NOT_BANK with bf->fault saying why.
BankStatus bank_scan_syx(BankFile *bf, void (*other)(long start, long end, void *ctx), void *ctx);

// Writes the name a voice of a .syx file is given into name: 31 spaces and a NUL.
void bank_blank_name(char *name);

// Reads program v's dump of the open .syx file (bf->dump_at[v] >= 0): a blank name into
// name and the data as received from the instrument (ORed with 0x40) into data (either
// may be nullptr). Returns 0, or -1 when the dump cannot be read whole.
int bank_read_dump(BankFile *bf, int v, char *name, char *data);

// Lays out program p's dump of data (each byte ANDed with 0x0F) in out (SYX_DUMP_SIZE
// bytes).
void bank_make_dump(unsigned char *out, int p, const char *data);
