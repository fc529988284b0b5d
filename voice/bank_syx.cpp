// The .syx form: the instrument's program dumps among other system-exclusive messages.
// The scan that checks a file and finds its dumps, and a dump read, made and written.
// Files are always opened in binary mode.
#include <cstdio>
#include <cstring>

#include "voice/bank_internal.h"

static_assert(SYX_DUMP_SIZE == 4 + BANK_DATA_SIZE + 1, "a dump is F0 01 05 pp, the data, F7");

void bank_blank_name(char *name) {
    memset(name, ' ', BANK_NAME_SIZE - 1);
    name[BANK_NAME_SIZE - 1] = 0;
}

// Bytes a file may end with after its last message: what editors and transfers pad with.
static int padding(int c) { return c == 0 || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Notes the first fault of a .syx file. Returns BANK_NOT_BANK.
static BankStatus syx_fault(BankFile *bf, BankFaultKind kind, long at, int byte, int program) {
    bf->fault = {.kind = kind, .at = at, .byte = byte, .program = program, .error = 0};
    return BANK_NOT_BANK;
}

BankStatus bank_scan_syx(BankFile *bf, void (*other)(long start, long end, void *ctx), void *ctx) {
    FILE *fp = bf->fp;
    rewind(fp);
    for (long &d : bf->dump_at) d = -1;
    bf->syx_end = 0;
    int low = BANK_SLOTS, high = -1, dumps = 0;
    long at = 0, pad_at = -1;
    int pad_byte = 0, c;
    while ((c = getc(fp)) != EOF) {
        long here = at++;
        if (bank_real_time(c)) continue;
        if (c != SYX_START) {
            if (!padding(c)) return syx_fault(bf, BANK_FAULT_OUTSIDE, here, c, -1);
            if (pad_at < 0) pad_at = here, pad_byte = c;
            continue;
        }
        // Padding is only padding at the end.
        if (pad_at >= 0) return syx_fault(bf, BANK_FAULT_OUTSIDE, pad_at, pad_byte, -1);
        unsigned char dump[SYX_DUMP_SIZE];
        long where[SYX_DUMP_SIZE];  // each kept byte's offset
        int n = 1;                  // the message's bytes before its end byte
        int ended = 0;
        while ((c = getc(fp)) != EOF) {
            long pos = at++;
            if (bank_real_time(c)) continue;
            if (c == SYX_END) {
                ended = 1;
                break;
            }
            if (c & 0x80) return syx_fault(bf, BANK_FAULT_CUT, pos, c, -1);
            if (n < SYX_DUMP_SIZE) dump[n] = (unsigned char)c, where[n] = pos;
            n++;
        }
        int ours = n >= 3 && dump[1] == SEQUENTIAL_ID && dump[2] == SIXTRAK_DUMP;
        if (!ended) {
            // Cut short by the end of the file: what came before it is read.
            if (ours && n >= 4 && dump[3] < BANK_SLOTS) {
                if (dump[3] < low) low = dump[3];
                if (dump[3] > high) high = dump[3];
            }
            break;
        }
        bf->syx_end = at;
        if (!ours) {
            if (other) other(here, at, ctx);
            continue;
        }
        if (n != SYX_DUMP_SIZE - 1)
            return syx_fault(bf, BANK_FAULT_DUMP_LENGTH, at - 1, SYX_END, -1);
        int program = dump[3];
        if (program >= BANK_SLOTS) return syx_fault(bf, BANK_FAULT_PROGRAM, where[3], program, -1);
        for (int i = 0; i < BANK_DATA_SIZE; i++) {
            int k = SYX_DATA_AT + i;
            if (dump[k] > 0x0F) return syx_fault(bf, BANK_FAULT_NOT_NIBBLE, where[k], dump[k], -1);
        }
        if (bf->dump_at[program] >= 0)
            return syx_fault(bf, BANK_FAULT_TWICE, here, SYX_START, program);
        bf->dump_at[program] = here;
        bf->dump_span[program] = at - here;
        dumps++;
        if (program < low) low = program;
        if (program > high) high = program;
    }
    if (ferror(fp)) return syx_fault(bf, BANK_FAULT_NO_DUMP, at, -1, -1);
    if (dumps == 0) return syx_fault(bf, BANK_FAULT_NO_DUMP, at, -1, -1);
    bf->first = low;
    bf->last = high;
    return BANK_OK;
}

int bank_read_dump(BankFile *bf, int v, char *name, char *data) {
    // A dump's bytes as the instrument sent them, real-time bytes between them skipped;
    // its data kept as a received voice is (ORed with 0x40).
    if (bf->dump_at[v] < 0 || fseek(bf->fp, bf->dump_at[v], SEEK_SET) != 0) return -1;
    char got[BANK_DATA_SIZE];
    for (int k = 0; k < SYX_DUMP_SIZE - 1;) {
        int c = getc(bf->fp);
        if (c == EOF) return -1;
        if (bank_real_time(c)) continue;
        if (k >= SYX_DATA_AT) got[k - SYX_DATA_AT] = static_cast<char>(c | 0x40);
        k++;
    }
    if (name) bank_blank_name(name);
    if (data) memcpy(data, got, sizeof got);
    return 0;
}

void bank_make_dump(unsigned char *out, int p, const char *data) {
    out[0] = SYX_START;
    out[1] = SEQUENTIAL_ID;
    out[2] = SIXTRAK_DUMP;
    out[3] = static_cast<unsigned char>(p);
    for (int i = 0; i < BANK_DATA_SIZE; i++) out[SYX_DATA_AT + i] = data[i] & 0x0F;
    out[SYX_DUMP_SIZE - 1] = SYX_END;
}

int bank_write_dump(FILE *fp, int p, const char *data) {
    unsigned char dump[SYX_DUMP_SIZE];
    bank_make_dump(dump, p, data);
    if (fwrite(dump, 1, sizeof dump, fp) != sizeof dump) return -1;
    return ferror(fp) ? -1 : 0;
}
