// A voice stored into an open bank file in place, in either form: its record written (a
// voice after the last appended and the header rewritten to count it), or its dump; each
// write flushed, and a write that fails leaves the file as it was.
#include <unistd.h>

#include <stdio_ext.h>
#include <cstdio>
#include <cstring>

#include "voice/bank_internal.h"

enum {
    SYX_SPAN_MAX = 512,  // the most bytes a dump stored over in place may span, real-time
                         // bytes among its own included
};
static_assert((int)SYX_SPAN_MAX >= (int)VOICE_RECORD_SIZE &&
              (int)SYX_SPAN_MAX >= (int)SYX_DUMP_SIZE);

// Writes the n bytes (at most SYX_SPAN_MAX) at offset `at` of the open bank file, flushed, so
// that a failure leaves the file as it was: the bytes they would cover put back, what they
// would add cut off. Returns 0, or -1.
static int write_at(BankFile *bf, long at, const void *bytes, size_t n) {
    FILE *fp = bf->fp;
    unsigned char old[SYX_SPAN_MAX];
    long kept = bf->length - at;
    if (kept > (long)n) kept = (long)n;
    if (kept < 0) kept = 0;
    if (n > sizeof old || fseek(fp, at, SEEK_SET) != 0) return -1;
    if (kept > 0 && fread(old, 1, (size_t)kept, fp) != (size_t)kept) return -1;
    if (fseek(fp, at, SEEK_SET) != 0) return -1;
    if (fwrite(bytes, 1, n, fp) == n && fflush(fp) == 0) {
        if (at + (long)n > bf->length) bf->length = at + (long)n;
        return 0;
    }
    // What the stream still holds is dropped, so that no later flush writes it.
    __fpurge(fp);
    clearerr(fp);
    int fd = fileno(fp);
    if (kept > 0 && pwrite(fd, old, (size_t)kept, at) != kept) {
        // Nothing more can be done: the next read tells what the file holds.
    }
    if (ftruncate(fd, bf->length) != 0) {
        // As above.
    }
    fseek(fp, 0, SEEK_SET);
    return -1;
}

int bank_can_store(const BankFile *bf, int v) {
    if (!bf->fp || v < bf->first || v > bf->last + 1 || v >= BANK_SLOTS) return 0;
    return bf->form == BANK_FORM_SYX || bank_record_offset(bf, v) <= bf->length;
}

// Writes voice v's dump over its old one or, for a program the file lacks, just after its
// last whole message, in the place of what followed it (padding, a message cut short).
// Returns 0, or -1 with the file as it was.
static int store_dump(BankFile *bf, int v, const char *data) {
    unsigned char dump[SYX_DUMP_SIZE];
    bank_make_dump(dump, v, data);
    if (bf->dump_at[v] >= 0) {
        // In place: the dump's bytes where they were, real-time bytes among them kept.
        long at = bf->dump_at[v];
        size_t span = bf->dump_span[v];
        unsigned char bytes[SYX_SPAN_MAX];
        if (span > sizeof bytes || fseek(bf->fp, at, SEEK_SET) != 0 ||
            fread(bytes, 1, span, bf->fp) != span)
            return -1;
        for (size_t i = 0, k = 0; i < span && k < sizeof dump; i++)
            if (!bank_real_time(bytes[i])) bytes[i] = dump[k++];
        return write_at(bf, at, bytes, span);
    }
    long at = bf->syx_end;
    if (write_at(bf, at, dump, sizeof dump) != 0) return -1;
    long end = at + SYX_DUMP_SIZE;
    if (bf->length > end && ftruncate(fileno(bf->fp), end) == 0) bf->length = end;
    bf->syx_end = end;
    bf->dump_at[v] = at;
    bf->dump_span[v] = SYX_DUMP_SIZE;
    if (v > bf->last) bf->last = v;
    return 0;
}

int bank_store(BankFile *bf, int v, const char *name, const char *data) {
    if (!bank_can_store(bf, v)) return -1;
    if (bf->form == BANK_FORM_SYX) {
        if (store_dump(bf, v, data) != 0) return -1;
        if (bank_seen && bf->path[0]) bank_seen(bf->path, nullptr);
        return 0;
    }
    if (!name) return -1;
    char record[VOICE_RECORD_SIZE];
    memcpy(record, name, BANK_NAME_SIZE);
    memcpy(record + BANK_NAME_SIZE, data, BANK_DATA_SIZE);
    long length = bf->length;
    if (write_at(bf, bank_record_offset(bf, v), record, sizeof record) != 0) return -1;
    if (v == bf->last + 1) {
        char header[16];  // two lines of "%2d\n": first and last are within 0 to 99
        snprintf(header, sizeof header, "%2d\n%2d\n", bf->first, v);
        if (write_at(bf, 0, header, VOICE_HEADER_SIZE) != 0) {
            // The header still counts the old voices: the record after them goes again.
            if (ftruncate(fileno(bf->fp), length) == 0) bf->length = length;
            return -1;
        }
        bf->last = v;
    }
    if (bank_seen && bf->path[0]) bank_seen(bf->path, nullptr);
    return 0;
}
