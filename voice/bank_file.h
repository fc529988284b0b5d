// Voice bank files: the one place that opens, checks, positions, reads and writes them.
// The commands decide only what to tell the user and whether to refuse or go on.
//
// A voice bank file is a two-line text header with the first and last voice numbers,
// then one 64-byte record per voice of that range: the record of voice v lies at offset
// VOICE_HEADER_SIZE + (v - first) * VOICE_RECORD_SIZE and holds a 32-byte name and the
// 32 data bytes of a packed voice (one nibble in the low 4 bits of each).
#pragma once

#include <cstdio>

enum {
    BANK_SLOTS = 100,      // voice numbers 0 to 99
    BANK_NAME_SIZE = 32,   // a record's name bytes
    BANK_DATA_SIZE = 32,   // a record's data bytes
};

// What opening a bank file found.
enum BankStatus {
    BANK_OK,           // open, header read
    BANK_CANNOT_OPEN,  // the name could not be opened in the mode asked (errno tells why)
    BANK_NOT_REGULAR,  // the name is a folder, a device, a FIFO or another non-regular file
    BANK_STATUS_COUNT
};

// An open voice bank file.
struct BankFile {
    FILE *fp;     // the stream, nullptr when closed
    long first;   // the header's numbers, as read_number reads them
    long last;
    long length;  // the file's length in bytes when it was opened
};

// How a bank file is opened: for reading, or for update (reading and writing in place).
enum BankMode { BANK_READ, BANK_UPDATE, BANK_MODE_COUNT };

// Opens `path` in `mode` and reads its header. Only a regular file (or a link to one) is
// opened, and without waiting on it, so a FIFO or a device can never hold the program.
// Returns BANK_OK with *bf filled, or another status with bf->fp nullptr.
BankStatus bank_open(BankFile *bf, const char *path, BankMode mode);

// Takes the already open stream fp (positioned at its start) as a bank: reads the header
// and measures the stream. Returns BANK_OK, or BANK_NOT_REGULAR when fp cannot be
// measured (bf->fp is fp in both cases; closing it stays the caller's).
BankStatus bank_attach(BankFile *bf, FILE *fp);

// Closes the stream if open. Returns 0, or -1 when the close reported a failure.
int bank_close(BankFile *bf);

// The byte offset of the record of voice v.
long bank_record_offset(const BankFile *bf, long v);

// 1 when the records of voices from..to all lie whole within the file (an empty range,
// from above to, needs none), else 0.
int bank_holds(const BankFile *bf, long from, long to);

// Puts the stream at the record of voice v. Returns 0, or -1 when it cannot be put there.
int bank_seek(BankFile *bf, long v);

// Reads the record at the stream's position: 32 name bytes into name and 32 data bytes
// into data (either may be nullptr to skip its bytes). A byte past the end of the file is
// stored as 0xFF.
void bank_read_record(FILE *fp, char *name, char *data);

// Writes a record at the stream's position: the 32 bytes of name, then the 32 of data.
// Returns 0, or -1 when the stream did not take them (a buffered stream may report a
// failure only when flushed, which the caller checks).
int bank_write_record(FILE *fp, const char *name, const char *data);

// A bank in memory: the voices first..last (within 0 to 99; first > last when it holds
// none), each a 32-byte name and 32 data bytes, indexed by voice number.
struct Bank {
    int first, last;
    char names[BANK_SLOTS][BANK_NAME_SIZE];
    char data[BANK_SLOTS][BANK_DATA_SIZE];
    unsigned char whole[BANK_SLOTS];  // 1 when the voice's record is whole in its file
};

// The header's range held within the slots 0 to 99: *first is at least 0, *last at most
// 99, and the range is empty (*first > *last) when the header's is, or lies outside.
void bank_slot_range(const BankFile *bf, int *first, int *last);

// Reads the voices of bank_slot_range from the open file into *bank, each from its
// record's offset; every other slot is left all zero. A record cut short is read as far
// as it goes (0xFF after that) and marked not whole.
void bank_read_all(BankFile *bf, Bank *bank);
