// Bank files in their two forms: the voice bank file (a two-line text header with the
// first and last voice numbers, then one 64-byte record per voice of that range, the
// record of voice v at offset VOICE_HEADER_SIZE + (v - first) * VOICE_RECORD_SIZE, a
// record being the 32-byte name and the 32 data bytes of packed_voice), and the .syx file
// of program dumps. Files are always opened in binary mode.
#include "voice/bank_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio_ext.h>
#include <strings.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "voice/voice.h"

static_assert(BANK_NAME_SIZE + BANK_DATA_SIZE == VOICE_RECORD_SIZE, "a record is name and data");

// The current voice's name: 32 characters, NUL-terminated only when shorter. Filled by
// read_voice_record, written out by write_voice_record.
char voice_name[32];
static_assert(sizeof voice_name == BANK_NAME_SIZE, "voice_name is a record's name");
static_assert(SYX_DUMP_SIZE == 4 + BANK_DATA_SIZE + 1, "a dump is F0 01 05 pp, the data, F7");

enum {
    SYX_START = 0xF0,
    SYX_END = 0xF7,
    SEQUENTIAL_ID = 0x01,  // the maker's system-exclusive number
    SIXTRAK_DUMP = 0x05,   // the instrument's program dump
    SYX_DATA_AT = 4,       // the data's offset in a dump
    SYX_SPAN_MAX = 512,    // the most bytes a dump stored over in place may span, real-time
                           // bytes among its own included
};
static_assert((int)SYX_SPAN_MAX >= (int)VOICE_RECORD_SIZE &&
              (int)SYX_SPAN_MAX >= (int)SYX_DUMP_SIZE);

// The name a voice of a .syx file is given: 31 spaces and a NUL.
static void blank_name(char *name) {
    memset(name, ' ', BANK_NAME_SIZE - 1);
    name[BANK_NAME_SIZE - 1] = 0;
}

// Reads one header line (up to and including its line feed, at most 9 characters) and
// returns it converted as a decimal number: leading white space skipped, the conversion
// stops at the first non-digit, and a line without digits, or none at all, gives 0.
int read_number(FILE *fp) {
    char line[10] = "";
    if (!fp || !fgets(line, sizeof line, fp)) return 0;
    return static_cast<int>(strtol(line, nullptr, 10));
}

void bank_read_record(FILE *fp, char *name, char *data) {
    for (int i = 0; i < BANK_NAME_SIZE; i++) {
        int c = fp ? getc(fp) : EOF;
        if (name) name[i] = static_cast<char>(c);
    }
    for (int i = 0; i < BANK_DATA_SIZE; i++) {
        int c = fp ? getc(fp) : EOF;
        if (data) data[i] = static_cast<char>(c);
    }
}

int bank_write_record(FILE *fp, const char *name, const char *data) {
    if (!fp || !name || !data) return -1;
    if (fwrite(name, 1, BANK_NAME_SIZE, fp) != BANK_NAME_SIZE) return -1;
    if (fwrite(data, 1, BANK_DATA_SIZE, fp) != BANK_DATA_SIZE) return -1;
    return ferror(fp) ? -1 : 0;
}

// Writes voice_name's 32 bytes, then data[0..31], at the current position. Returns 0,
// or -1 when the stream did not take all 64 bytes (a buffered stream may report its
// failure only when it is flushed, which the caller checks).
int write_voice_record(const char *data, FILE *fp) {
    return bank_write_record(fp, voice_name, data);
}

// Reads 32 bytes into voice_name and 32 into data[0..31] from the current position. A
// byte past the end of the file is stored as 0xFF. Returns data.
char *read_voice_record(char *data, FILE *fp) {
    bank_read_record(fp, voice_name, data);
    return data;
}

// Writes the two header lines: each number as decimal text printed with "%2s\n", so a
// number below 10 gets a leading space and each line is three bytes. Returns 0, or -1
// when a number is outside 0..99 (its line would move every record; nothing is written)
// or the write failed.
int write_voice_header(FILE *fp, int first, int last) {
    if (!fp || first < 0 || first > 99 || last < 0 || last > 99) return -1;
    const int numbers[2] = {first, last};
    for (int n : numbers) {
        char text[4];
        snprintf(text, sizeof text, "%d", n);
        if (fprintf(fp, "%2s\n", text) != 3) return -1;
    }
    return ferror(fp) ? -1 : 0;
}

// The value of one header line at p ("%2s\n": a space and a digit, or two digits, then a
// line feed), or -1 when the three bytes are not such a line.
static int header_line(const unsigned char *p) {
    auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    if (p[2] != '\n' || !digit(p[1])) return -1;
    if (p[0] == ' ') return p[1] - '0';
    if (digit(p[0])) return (p[0] - '0') * 10 + (p[1] - '0');
    return -1;
}

// MIDI real-time bytes (clock, start, stop, active sensing, reset, ...): a sender may put
// them anywhere, between and inside messages, and a reader takes no notice of them.
static int real_time(int c) { return c >= 0xF8; }

// Bytes a file may end with after its last message: what editors and transfers pad with.
static int padding(int c) { return c == 0 || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Notes the first fault of a .syx file. Returns BANK_NOT_BANK.
static BankStatus syx_fault(BankFile *bf, BankFaultKind kind, long at, int byte, int program) {
    bf->fault = {.kind = kind, .at = at, .byte = byte, .program = program};
    return BANK_NOT_BANK;
}

// Reads a .syx file from its start. Every byte must belong to a system-exclusive message,
// but for real-time bytes anywhere and padding after the last message; a message cut
// short by the end of the file ends it (a program dump so cut counts its program as
// missing). The instrument's program dumps among the messages must be whole and hold
// nibbles only, each program once, in any order, at least one of them; the range runs
// from the lowest program to the highest, and the programs between without a dump are
// missing. Fills the range, the dumps' offsets and where the last whole message ends;
// calls other(start, end, ctx), when given, for each whole message that is not a program
// dump, with its first offset and the offset after it. Returns BANK_OK, or BANK_NOT_BANK
// with bf->fault saying why.
static BankStatus scan_syx(BankFile *bf, void (*other)(long start, long end, void *ctx),
                           void *ctx) {
    FILE *fp = bf->fp;
    rewind(fp);
    for (long &d : bf->dump_at) d = -1;
    bf->syx_end = 0;
    int low = BANK_SLOTS, high = -1, dumps = 0;
    long at = 0, pad_at = -1;
    int pad_byte = 0, c;
    while ((c = getc(fp)) != EOF) {
        long here = at++;
        if (real_time(c)) continue;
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
            if (real_time(c)) continue;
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

// Sets *bf to a closed bank of no voices and no fault.
static void bank_clear(BankFile *bf, FILE *fp) {
    bf->fp = fp;
    bf->path[0] = 0;
    bf->form = BANK_FORM_RECORDS;
    bf->first = bf->last = 0;
    bf->length = 0;
    bf->syx_end = 0;
    bf->fault = {.kind = BANK_FAULT_NONE, .at = -1, .byte = -1, .program = -1};
}

BankStatus bank_attach(BankFile *bf, FILE *fp) {
    bank_clear(bf, fp);
    struct stat st;
    int fd = fileno(fp);
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) return BANK_NOT_REGULAR;
    if (fseek(fp, 0, SEEK_END) != 0 || (bf->length = ftell(fp)) < 0) return BANK_NOT_REGULAR;
    rewind(fp);
    if (bf->length == 0) return BANK_EMPTY;
    // A .syx file starts with F0, real-time bytes before it aside.
    int c;
    while ((c = getc(fp)) != EOF && real_time(c)) {
    }
    rewind(fp);
    if (c == SYX_START) {
        bf->form = BANK_FORM_SYX;
        return scan_syx(bf, nullptr, nullptr);
    }
    unsigned char header[VOICE_HEADER_SIZE];
    if (fread(header, 1, sizeof header, fp) != sizeof header) return BANK_NOT_BANK;
    int first = header_line(header);
    int last = header_line(header + 3);
    // A header names at least one record, so a bank has bytes after it.
    if (first < 0 || last < first || bf->length <= VOICE_HEADER_SIZE) return BANK_NOT_BANK;
    bf->first = first;
    bf->last = last;
    return BANK_OK;
}

void (*bank_seen)(const char *path, const Bank *bank) = nullptr;

// bank_open without telling bank_seen.
static BankStatus open_unseen(BankFile *bf, const char *path, BankMode mode) {
    bank_clear(bf, nullptr);
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) return BANK_NOT_REGULAR;
    // Without waiting: a name that turned into a FIFO since the check must not block.
    int flags = (mode == BANK_UPDATE ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = open(path, flags);
    if (fd < 0) return BANK_CANNOT_OPEN;
    FILE *fp = nullptr;
    BankStatus status = BANK_NOT_REGULAR;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) goto fail;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    status = BANK_CANNOT_OPEN;
    fp = fdopen(fd, mode == BANK_UPDATE ? "rb+" : "rb");
    if (!fp) goto fail;
    status = bank_attach(bf, fp);
    if (status != BANK_OK && status != BANK_EMPTY) goto fail;
    snprintf(bf->path, sizeof bf->path, "%s", path);
    return status;
fail:
    if (fp)
        fclose(fp);
    else
        close(fd);
    bf->fp = nullptr;
    return status;
}

BankStatus bank_create(BankFile *bf, const char *path) {
    bank_clear(bf, nullptr);
    bf->fp = fopen(path, "wbx");
    snprintf(bf->path, sizeof bf->path, "%s", bf->fp ? path : "");
    return bf->fp ? BANK_EMPTY : BANK_CANNOT_OPEN;
}

int bank_close(BankFile *bf) {
    int r = 0;
    if (bf->fp && fclose(bf->fp) != 0) r = -1;
    bf->fp = nullptr;
    return r;
}

long bank_record_offset(const BankFile *bf, long v) {
    return VOICE_HEADER_SIZE + VOICE_RECORD_SIZE * (v - bf->first);
}

int bank_holds(const BankFile *bf, long from, long to) {
    if (from > to) return 1;
    if (from < bf->first || to > bf->last) return 0;
    if (bf->form == BANK_FORM_RECORDS) return bank_record_offset(bf, to + 1) <= bf->length;
    for (long v = from; v <= to; v++)
        if (bf->dump_at[v] < 0) return 0;
    return 1;
}

int bank_holds_any(const BankFile *bf) {
    if (bf->form == BANK_FORM_RECORDS) return bank_holds(bf, bf->first, bf->first);
    for (int v = bf->first; v <= bf->last; v++)
        if (bank_holds(bf, v, v)) return 1;
    return 0;
}

int bank_seek(BankFile *bf, long v) {
    if (!bf->fp) return -1;
    rewind(bf->fp);
    return fseek(bf->fp, bank_record_offset(bf, v), SEEK_SET) == 0 ? 0 : -1;
}

int bank_read_voice(BankFile *bf, int v, char *name, char *data) {
    if (!bf->fp || v < bf->first || v > bf->last) return -1;
    if (bf->form == BANK_FORM_RECORDS) {
        if (bank_seek(bf, v) != 0) return -1;
        bank_read_record(bf->fp, name, data);
        return 0;
    }
    // A dump's bytes as the instrument sent them, real-time bytes between them skipped;
    // its data kept as a received voice is (ORed with 0x40).
    if (bf->dump_at[v] < 0 || fseek(bf->fp, bf->dump_at[v], SEEK_SET) != 0) return -1;
    char got[BANK_DATA_SIZE];
    for (int k = 0; k < SYX_DUMP_SIZE - 1;) {
        int c = getc(bf->fp);
        if (c == EOF) return -1;
        if (real_time(c)) continue;
        if (k >= SYX_DATA_AT) got[k - SYX_DATA_AT] = static_cast<char>(c | 0x40);
        k++;
    }
    if (name) blank_name(name);
    if (data) memcpy(data, got, sizeof got);
    return 0;
}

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

// Lays out program p's dump of data (each byte ANDed with 0x0F) in out.
static void make_dump(unsigned char *out, int p, const char *data) {
    out[0] = SYX_START;
    out[1] = SEQUENTIAL_ID;
    out[2] = SIXTRAK_DUMP;
    out[3] = static_cast<unsigned char>(p);
    for (int i = 0; i < BANK_DATA_SIZE; i++) out[SYX_DATA_AT + i] = data[i] & 0x0F;
    out[SYX_DUMP_SIZE - 1] = SYX_END;
}

int bank_write_dump(FILE *fp, int p, const char *data) {
    unsigned char dump[SYX_DUMP_SIZE];
    make_dump(dump, p, data);
    if (fwrite(dump, 1, sizeof dump, fp) != sizeof dump) return -1;
    return ferror(fp) ? -1 : 0;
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
    make_dump(dump, v, data);
    if (bf->dump_at[v] >= 0) {
        // In place: the dump's bytes where they were, real-time bytes among them kept.
        long at = bf->dump_at[v];
        size_t span = bf->dump_span[v];
        unsigned char bytes[SYX_SPAN_MAX];
        if (span > sizeof bytes || fseek(bf->fp, at, SEEK_SET) != 0 ||
            fread(bytes, 1, span, bf->fp) != span)
            return -1;
        for (size_t i = 0, k = 0; i < span && k < sizeof dump; i++)
            if (!real_time(bytes[i])) bytes[i] = dump[k++];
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

void bank_read_all(BankFile *bf, Bank *bank) {
    memset(bank, 0, sizeof *bank);
    bank->form = bf->form;
    bank->first = bf->first;
    bank->last = bf->last;
    if (bank->first > bank->last) return;
    if (bf->form == BANK_FORM_SYX) {
        for (int n = bank->first; n <= bank->last; n++)
            bank->whole[n] = bank_read_voice(bf, n, bank->names[n], bank->data[n]) == 0;
        return;
    }
    if (bank_seek(bf, bank->first) != 0) return;
    for (int n = bank->first; n <= bank->last; n++) {
        if (!bank_holds(bf, n, n)) break;  // this record and every one after it are cut
        bank_read_record(bf->fp, bank->names[n], bank->data[n]);
        bank->whole[n] = 1;
    }
}

// bank_load, telling bank_seen of what it read when `seen`.
static BankStatus load(const char *path, Bank *bank, BankForm *form, BankFault *fault, int seen) {
    BankFile bf;
    BankStatus status = open_unseen(&bf, path, BANK_READ);
    if (status == BANK_OK) bank_read_all(&bf, bank);
    if (form) *form = bf.form;
    if (fault) *fault = bf.fault;
    bank_close(&bf);
    if (status == BANK_OK && seen && bank_seen) bank_seen(path, bank);
    return status;
}

BankStatus bank_load(const char *path, Bank *bank, BankForm *form, BankFault *fault) {
    return load(path, bank, form, fault, 1);
}

BankStatus bank_load_unseen(const char *path, Bank *bank) {
    return load(path, bank, nullptr, nullptr, 0);
}

BankStatus bank_open(BankFile *bf, const char *path, BankMode mode) {
    BankStatus status = open_unseen(bf, path, mode);
    if (status == BANK_OK && bank_seen) bank_seen(path, nullptr);
    return status;
}

// Reads what fd gives, to its end, into buf (size bytes). Returns the number of bytes
// read, size when there were more, or -1 when a read failed.
static long read_whole(int fd, char *buf, long size) {
    long got = 0;
    while (got < size) {
        ssize_t n = read(fd, buf + got, (size_t)(size - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += n;
    }
    return got;
}

BankStatus bank_load_named(const char *path, Bank *bank, BankForm *form, BankFault *fault) {
    static char bytes[BANK_STREAM_MAX + 1];
    struct stat st;
    int is_stdin = strcmp(path, "-") == 0;
    if (form) *form = BANK_FORM_RECORDS;
    if (fault) *fault = BankFault{.kind = BANK_FAULT_NONE, .at = -1, .byte = -1, .program = -1};
    if (!is_stdin && (stat(path, &st) != 0 || S_ISREG(st.st_mode)))
        return bank_load(path, bank, form, fault);
    if (!is_stdin && S_ISDIR(st.st_mode)) return BANK_NOT_REGULAR;
    BankStatus status = BANK_CANNOT_OPEN;
    BankFile bf = {};
    FILE *fp = nullptr;
    int fd = is_stdin ? STDIN_FILENO : open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    long n = fd < 0 ? -1 : read_whole(fd, bytes, (long)sizeof bytes);
    if (n < 0) goto done;
    status = BANK_NOT_BANK;
    if (n > BANK_STREAM_MAX) goto done;
    status = BANK_EMPTY;
    if (n == 0) goto done;
    status = BANK_CANNOT_OPEN;
    fp = fmemopen(bytes, (size_t)n, "rb");
    if (!fp) goto done;
    status = bank_attach(&bf, fp);
    if (status == BANK_OK) bank_read_all(&bf, bank);
    if (form) *form = bf.form;
    if (fault) *fault = bf.fault;
done:
    if (fp) fclose(fp);
    if (fd >= 0 && !is_stdin) close(fd);
    return status;
}

BankForm bank_form_for(const char *path) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st;
        unsigned char head[64];
        ssize_t n = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? read(fd, head, sizeof head) : 0;
        close(fd);
        ssize_t k = 0;
        while (k < n && real_time(head[k])) k++;  // as the reader skips them
        if (n > 0) return k < n && head[k] == SYX_START ? BANK_FORM_SYX : BANK_FORM_RECORDS;
    }
    size_t len = strlen(path);
    return len >= 4 && strcasecmp(path + len - 4, ".syx") == 0 ? BANK_FORM_SYX : BANK_FORM_RECORDS;
}

const char bank_syx_names_note[] = ".syx files keep no names.";

const char *const bank_texts[BANK_TEXT_COUNT] = {
    "That file does not exist.",
    "That file cannot be opened.",
    "That file is not a voice bank file.",
    "That file is shorter than its header says.",
    "That file already exists.",
    "That file cannot be written.",
    "A voice of that range is missing from the file.",
};
static_assert(sizeof bank_texts / sizeof bank_texts[0] == BANK_TEXT_COUNT);

const char *bank_source_refusal(BankStatus status) {
    if (status == BANK_OK) return nullptr;
    return bank_texts[status == BANK_CANNOT_OPEN ? BANK_TEXT_DOES_NOT_EXIST : BANK_TEXT_NOT_BANK];
}

const char *bank_read_refusal(BankStatus status, const BankFault *fault, char *out, size_t size) {
    if (status == BANK_NOT_BANK && fault && fault->kind == BANK_FAULT_TWICE) {
        snprintf(out, size, "Program %d appears twice in the file.", fault->program);
        return out;
    }
    const char *text = bank_source_refusal(status);
    if (!text) return nullptr;
    snprintf(out, size, "%s", text);
    return out;
}

const char *bank_fault_text(const BankFault *fault, char *out, size_t size) {
    static const char *const what[BANK_FAULT_COUNT] = {
        "",
        "is outside any message",
        "cuts a message short",
        "ends a program dump that is not 37 bytes long",
        "is no program number 0 to 99",
        "is no nibble in a program dump",
        "starts a second dump of program %d",
        "no program dump is whole in it",
    };
    static_assert(sizeof what / sizeof what[0] == BANK_FAULT_COUNT);
    out[0] = 0;
    if (!fault || fault->kind <= BANK_FAULT_NONE || fault->kind >= BANK_FAULT_COUNT) return out;
    if (fault->kind == BANK_FAULT_NO_DUMP) {
        snprintf(out, size, "%s", what[fault->kind]);
        return out;
    }
    int n = snprintf(out, size, "byte %ld (0x%02X) ", fault->at, fault->byte & 0xFF);
    if (n > 0 && (size_t)n < size)
        snprintf(out + n, size - (size_t)n, what[fault->kind], fault->program);
    return out;
}

const char *bank_short_refusal(BankForm form) {
    return bank_texts[form == BANK_FORM_SYX ? BANK_TEXT_LACKS : BANK_TEXT_SHORT];
}

const char *bank_save_refusal(BankSaveResult result) {
    switch (result) {
    case BANK_SAVED:
        return nullptr;
    case BANK_SAVE_EXISTS:
        return bank_texts[BANK_TEXT_EXISTS];
    case BANK_SAVE_CANNOT_CREATE:
        return bank_texts[BANK_TEXT_CANNOT_OPEN];
    default:
        return bank_texts[BANK_TEXT_CANNOT_WRITE];
    }
}

void bank_name_shown(const char *name, char *shown) {
    int i = 0;
    for (; i < BANK_NAME_SIZE && name[i]; i++) {
        unsigned char c = (unsigned char)name[i];
        shown[i] = c < 0x20 || c == 0x7F ? ' ' : (char)c;
    }
    shown[i] = 0;
}

// ---------------------------------------------------------------------------------------
// Writing a whole bank
// ---------------------------------------------------------------------------------------

int (*bank_save_checkpoint)(long written) = nullptr;

// Passes a step of a save through the test checkpoint. Returns 0, or -1 when it is to fail.
static int checkpoint(long written) {
    return bank_save_checkpoint && bank_save_checkpoint(written) == -1 ? -1 : 0;
}

// Makes a rename or link in the folder of `path` durable. Returns 0, or -1.
static int sync_folder_of(const char *path) {
    char dir[BANK_PATH_SIZE];
    snprintf(dir, sizeof dir, "%s", path);
    char *slash = strrchr(dir, '/');
    if (!slash)
        snprintf(dir, sizeof dir, ".");
    else if (slash == dir)
        dir[1] = 0;
    else
        *slash = 0;
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    int r = fsync(fd);
    close(fd);
    return r == 0 ? 0 : -1;
}

BankSaveResult bank_save_begin(BankWriter *w, const char *path, BankSaveMode mode, BankForm form) {
    w->fp = nullptr;
    w->mode = mode;
    w->form = form;
    w->in_place = 0;
    w->tmp[0] = 0;
    if (snprintf(w->target, sizeof w->target, "%s", path) >= (int)sizeof w->target)
        return BANK_SAVE_CANNOT_CREATE;

    struct stat st;
    int exists = lstat(path, &st) == 0;
    if (mode == BANK_SAVE_NEW && exists) return BANK_SAVE_EXISTS;
    if (exists && S_ISLNK(st.st_mode)) {
        // Through a link the link stays: the new file takes its target's place.
        char *real = realpath(path, nullptr);
        if (!real) return BANK_SAVE_CANNOT_CREATE;
        snprintf(w->target, sizeof w->target, "%s", real);
        free(real);
        if (stat(w->target, &st) != 0) return BANK_SAVE_CANNOT_CREATE;
    }
    if (exists && !S_ISREG(st.st_mode)) return BANK_SAVE_CANNOT_CREATE;

    mode_t perms;
    if (exists) {
        perms = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        perms = 0666 & ~mask;
    }
    int fd = -1;
    if (snprintf(w->tmp, sizeof w->tmp, "%s.XXXXXX", w->target) < (int)sizeof w->tmp)
        fd = mkstemp(w->tmp);
    if (fd >= 0 && fchmod(fd, perms) != 0) {
        close(fd);
        unlink(w->tmp);
        fd = -1;
    }
    if (fd < 0) {
        w->tmp[0] = 0;
        if (!exists) return BANK_SAVE_CANNOT_CREATE;
        // No file can be made beside it, but the file itself may take new contents.
        // For reading too: its old bytes are put back when the new ones cannot all go in.
        fd = open(w->target, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return BANK_SAVE_CANNOT_CREATE;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            return BANK_SAVE_CANNOT_CREATE;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        w->in_place = 1;
    }
    w->fp = fdopen(fd, w->in_place ? "r+b" : "wb");
    if (!w->fp) {
        close(fd);
        bank_save_abandon(w);
        return BANK_SAVE_CANNOT_CREATE;
    }
    return BANK_SAVED;
}

void bank_save_abandon(BankWriter *w) {
    if (w->fp) fclose(w->fp);
    w->fp = nullptr;
    if (w->tmp[0]) unlink(w->tmp);
    w->tmp[0] = 0;
}

// Writes voices first..last of *bank to fp in `form`, each step through the checkpoint:
// the header and the records, or the dumps. Returns the number of bytes written, or -1
// when a write failed.
static long write_voices(FILE *fp, BankForm form, const Bank *bank, int first, int last) {
    long written = 0;
    if (form == BANK_FORM_SYX) {
        for (int n = first; n <= last; n++) {
            if (checkpoint(written) != 0 || bank_write_dump(fp, n, bank->data[n]) != 0) return -1;
            written += SYX_DUMP_SIZE;
        }
        return ferror(fp) ? -1 : written;
    }
    if (checkpoint(written) != 0 || write_voice_header(fp, first, last) != 0) return -1;
    written += VOICE_HEADER_SIZE;
    for (int n = first; n <= last; n++) {
        if (checkpoint(written) != 0) return -1;
        if (bank_write_record(fp, bank->names[n], bank->data[n]) != 0) return -1;
        written += VOICE_RECORD_SIZE;
    }
    return ferror(fp) ? -1 : written;
}

int bank_write_bank(FILE *fp, BankForm form, const Bank *bank, int first, int last) {
    if (!fp || first < 0 || first > last || last >= BANK_SLOTS) return -1;
    return write_voices(fp, form, bank, first, last) < 0 ? -1 : 0;
}

// Puts the finished temporary file at the target's name: for a new name without ever
// replacing a file that took the name meanwhile. Returns the result.
static BankSaveResult put_in_place(BankWriter *w) {
    if (w->mode != BANK_SAVE_NEW)
        return rename(w->tmp, w->target) == 0 ? BANK_SAVED : BANK_SAVE_FAILED;
    if (link(w->tmp, w->target) == 0) return BANK_SAVED;
    if (errno == EEXIST) return BANK_SAVE_EXISTS;
    // A file system without hard links may still rename without replacing.
    if (renameat2(AT_FDCWD, w->tmp, AT_FDCWD, w->target, RENAME_NOREPLACE) == 0) {
        w->tmp[0] = 0;
        return BANK_SAVED;
    }
    return errno == EEXIST ? BANK_SAVE_EXISTS : BANK_SAVE_FAILED;
}

// Reads the whole regular file open as fd from its start into a new buffer *out (free()
// it), its length in *n. Returns 0, or -1.
static int read_whole(int fd, unsigned char **out, long *n) {
    struct stat st;
    *out = nullptr;
    *n = 0;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    unsigned char *buf = static_cast<unsigned char *>(malloc((size_t)st.st_size + 1));
    if (!buf) return -1;
    long got = 0;
    while (got < (long)st.st_size) {
        ssize_t r = pread(fd, buf + got, (size_t)(st.st_size - got), got);
        if (r <= 0) {
            free(buf);
            return -1;
        }
        got += r;
    }
    *out = buf;
    *n = got;
    return 0;
}

// The messages of an old .syx file that an update keeps: where they are, and where they go.
struct KeptMessages {
    const unsigned char *old;  // the old file's bytes
    FILE *out;                 // nullptr: only count them
    long bytes;                // their bytes so far
    int failed;                // a write failed
};

static void keep_message(long start, long end, void *ctx) {
    KeptMessages *k = static_cast<KeptMessages *>(ctx);
    size_t n = (size_t)(end - start);
    if (k->out && !k->failed && fwrite(k->old + start, 1, n, k->out) != n) k->failed = 1;
    k->bytes += (long)n;
}

// Passes every message of the .syx bytes old[0..n-1] that is not a program dump to k,
// in order (none when the bytes are no .syx file).
static void scan_kept(const unsigned char *old, long n, KeptMessages *k) {
    if (n <= 0 || old[0] != SYX_START) return;
    FILE *fp = fmemopen(const_cast<unsigned char *>(old), (size_t)n, "rb");
    if (!fp) {
        k->failed = 1;
        return;
    }
    BankFile bf;
    bank_clear(&bf, fp);
    scan_syx(&bf, keep_message, k);
    fclose(fp);
}

// Puts old[0..n-1] back as the whole of the file open in fp, after a failed rewrite.
static void put_back(FILE *fp, const unsigned char *old, long n) {
    __fpurge(fp);  // nothing the stream still holds may reach the file later
    clearerr(fp);
    int fd = fileno(fp);
    for (long at = 0; at < n;) {
        ssize_t r = pwrite(fd, old + at, (size_t)(n - at), at);
        if (r <= 0) break;
        at += r;
    }
    if (ftruncate(fd, n) == 0) fdatasync(fd);
}

// Tells bank_seen of the bank a save put in place: voices first..last of *bank, as a read
// of the file gives them (a .syx file keeps blank names, and each nibble's low four bits
// as a received voice holds them, ORed with 0x40).
static void tell_written(const BankWriter *w, const Bank *bank, int first, int last) {
    static Bank written;
    memset(&written, 0, sizeof written);
    written.first = first;
    written.last = last;
    written.form = w->form;
    for (int v = first; v <= last; v++) {
        written.whole[v] = 1;
        for (int i = 0; i < BANK_DATA_SIZE; i++)
            written.data[v][i] = w->form == BANK_FORM_SYX ? (char)(0x40 | (bank->data[v][i] & 0x0F))
                                                          : bank->data[v][i];
        if (w->form == BANK_FORM_SYX)
            blank_name(written.names[v]);
        else
            memcpy(written.names[v], bank->names[v], BANK_NAME_SIZE);
    }
    bank_seen(w->target, &written);
}

BankSaveResult bank_save_finish(BankWriter *w, const Bank *bank, int first, int last) {
    BankSaveResult result = BANK_SAVE_FAILED;
    unsigned char *old = nullptr;
    long old_n = 0, written = -1;
    KeptMessages kept = {.old = nullptr, .out = nullptr, .bytes = 0, .failed = 0};
    int keeps = w->mode == BANK_SAVE_UPDATE && w->form == BANK_FORM_SYX;
    int ok = w->fp && first >= 0 && first <= last && last < BANK_SLOTS;
    // The file as it is: the messages an update keeps are in it, and an in-place rewrite
    // that fails puts it back.
    if (ok && (w->in_place || keeps)) {
        int fd = w->in_place ? fileno(w->fp) : open(w->target, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ok = read_whole(fd, &old, &old_n) == 0;
        else
            ok = errno == ENOENT;  // nothing there yet: nothing to keep
        if (fd >= 0 && !w->in_place) close(fd);
        kept.old = old;
        if (ok && keeps) scan_kept(old, old_n, &kept);
    }
    if (ok && w->in_place) {
        // The room for the new contents is taken first, so that a full disk or a file
        // size limit refuses the save before a byte of the old contents is touched.
        long count = last - first + 1;
        long size = w->form == BANK_FORM_SYX ? count * SYX_DUMP_SIZE + kept.bytes
                                             : VOICE_HEADER_SIZE + count * VOICE_RECORD_SIZE;
        int e = posix_fallocate(fileno(w->fp), 0, size);
        if (e != 0) errno = e;
        ok = e == 0 && fseek(w->fp, 0, SEEK_SET) == 0;
    }
    if (ok) written = write_voices(w->fp, w->form, bank, first, last);
    if (ok && written >= 0 && keeps && kept.bytes > 0) {
        kept = {.old = old, .out = w->fp, .bytes = 0, .failed = 0};
        if (checkpoint(written) != 0) kept.failed = 1;
        if (!kept.failed) scan_kept(old, old_n, &kept);
        written = kept.failed || ferror(w->fp) ? -1 : written + kept.bytes;
    }
    ok = ok && written >= 0 && fflush(w->fp) == 0 && fdatasync(fileno(w->fp)) == 0 &&
         checkpoint(written) == 0;
    // In place, the old contents beyond the new are cut only once the new are all in.
    if (ok && w->in_place && old_n > written)
        ok = ftruncate(fileno(w->fp), written) == 0 && fdatasync(fileno(w->fp)) == 0;
    if (!ok && w->in_place && w->fp && old) put_back(w->fp, old, old_n);
    if (w->fp && fclose(w->fp) != 0) ok = 0;
    w->fp = nullptr;
    if (ok) result = w->in_place ? BANK_SAVED : put_in_place(w);
    if (result == BANK_SAVED && !w->in_place) {
        if (w->mode == BANK_SAVE_NEW && w->tmp[0]) unlink(w->tmp);  // the name holds it now
        w->tmp[0] = 0;
        sync_folder_of(w->target);  // the new contents are in place whatever it says
        if (bank_seen) tell_written(w, bank, first, last);
    }
    bank_save_abandon(w);
    free(old);
    return result;
}

BankSaveResult bank_save(const char *path, const Bank *bank, int first, int last,
                         BankSaveMode mode) {
    BankWriter w;
    BankSaveResult result = bank_save_begin(&w, path, mode, bank_form_for(path));
    if (result != BANK_SAVED) return result;
    return bank_save_finish(&w, bank, first, last);
}
