// Bank files in their two forms: the voice bank file (a two-line text header with the
// first and last voice numbers, then one 64-byte record per voice of that range, the
// record of voice v at offset VOICE_HEADER_SIZE + (v - first) * VOICE_RECORD_SIZE, a
// record being the 32-byte name and the 32 data bytes of packed_voice), and the .syx file
// of program dumps. Files are always opened in binary mode.
#include "voice/bank_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
};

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

// Reads a .syx file from its start: every byte must belong to a complete system-exclusive
// message; the instrument's program dumps among them must be whole, hold nibbles only, and
// come in ascending, consecutive program order, at least one of them. Fills the range and
// the dumps' offsets. Returns BANK_OK, or BANK_NOT_BANK.
static BankStatus attach_syx(BankFile *bf) {
    FILE *fp = bf->fp;
    rewind(fp);
    long at = 0;
    int count = 0;
    int c;
    while ((c = getc(fp)) != EOF) {
        if (c != SYX_START) return BANK_NOT_BANK;  // a byte outside any message
        long start = at++;
        unsigned char dump[SYX_DUMP_SIZE];
        int n = 1;  // the message's bytes before its end byte
        int ended = 0;
        while ((c = getc(fp)) != EOF) {
            at++;
            if (c == SYX_END) {
                ended = 1;
                break;
            }
            if (c & 0x80) return BANK_NOT_BANK;  // a status byte cuts the message short
            if (n < SYX_DUMP_SIZE) dump[n] = (unsigned char)c;
            n++;
        }
        if (!ended) return BANK_NOT_BANK;  // the last message is cut short
        if (n < 3 || dump[1] != SEQUENTIAL_ID || dump[2] != SIXTRAK_DUMP) continue;
        if (n != SYX_DUMP_SIZE - 1) return BANK_NOT_BANK;
        int program = dump[3];
        if (program >= BANK_SLOTS || (count > 0 && program != bf->first + count))
            return BANK_NOT_BANK;
        for (int i = 0; i < BANK_DATA_SIZE; i++)
            if (dump[SYX_DATA_AT + i] > 0x0F) return BANK_NOT_BANK;
        if (count == 0) bf->first = program;
        bf->dump_at[count++] = start;
    }
    if (count == 0 || ferror(fp)) return BANK_NOT_BANK;
    bf->last = bf->first + count - 1;
    return BANK_OK;
}

BankStatus bank_attach(BankFile *bf, FILE *fp) {
    bf->fp = fp;
    bf->form = BANK_FORM_RECORDS;
    bf->first = bf->last = 0;
    bf->length = 0;
    struct stat st;
    int fd = fileno(fp);
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) return BANK_NOT_REGULAR;
    if (fseek(fp, 0, SEEK_END) != 0 || (bf->length = ftell(fp)) < 0) return BANK_NOT_REGULAR;
    rewind(fp);
    if (bf->length == 0) return BANK_EMPTY;
    int c = getc(fp);
    rewind(fp);
    if (c == SYX_START) {
        bf->form = BANK_FORM_SYX;
        return attach_syx(bf);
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

BankStatus bank_open(BankFile *bf, const char *path, BankMode mode) {
    bf->fp = nullptr;
    bf->form = BANK_FORM_RECORDS;
    bf->first = bf->last = 0;
    bf->length = 0;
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
    bf->form = BANK_FORM_RECORDS;
    bf->first = bf->last = 0;
    bf->length = 0;
    bf->fp = fopen(path, "wbx");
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
    return bf->form == BANK_FORM_SYX || bank_record_offset(bf, to + 1) <= bf->length;
}

int bank_holds_any(const BankFile *bf) { return bank_holds(bf, bf->first, bf->first); }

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
    if (fseek(bf->fp, bf->dump_at[v - bf->first] + SYX_DATA_AT, SEEK_SET) != 0) return -1;
    if (name) blank_name(name);
    for (int i = 0; i < BANK_DATA_SIZE; i++) {
        int c = getc(bf->fp);
        if (data) data[i] = static_cast<char>(c);
    }
    return 0;
}

int bank_write_dump(FILE *fp, int p, const char *data) {
    unsigned char dump[SYX_DUMP_SIZE] = {SYX_START, SEQUENTIAL_ID, SIXTRAK_DUMP,
                                         static_cast<unsigned char>(p)};
    for (int i = 0; i < BANK_DATA_SIZE; i++) dump[SYX_DATA_AT + i] = data[i] & 0x0F;
    dump[SYX_DUMP_SIZE - 1] = SYX_END;
    if (fwrite(dump, 1, sizeof dump, fp) != sizeof dump) return -1;
    return ferror(fp) ? -1 : 0;
}

int bank_can_store(const BankFile *bf, int v) {
    if (!bf->fp || v < bf->first || v > bf->last + 1 || v >= BANK_SLOTS) return 0;
    return bf->form == BANK_FORM_SYX || bank_record_offset(bf, v) <= bf->length;
}

// Writes voice v's dump over its old one, or after the end of the file for a voice just
// after the last. Returns 0, or -1.
static int store_dump(BankFile *bf, int v, const char *data) {
    int k = v - bf->first;
    long at = v <= bf->last ? bf->dump_at[k] : bf->length;
    if (fseek(bf->fp, at, SEEK_SET) != 0) return -1;
    if (bank_write_dump(bf->fp, v, data) != 0 || fflush(bf->fp) != 0) return -1;
    if (at + SYX_DUMP_SIZE > bf->length) bf->length = at + SYX_DUMP_SIZE;
    if (v == bf->last + 1) {
        bf->dump_at[k] = at;
        bf->last = v;
    }
    return 0;
}

int bank_store(BankFile *bf, int v, const char *name, const char *data) {
    if (!bank_can_store(bf, v)) return -1;
    if (bf->form == BANK_FORM_SYX) return store_dump(bf, v, data);
    long at = bank_record_offset(bf, v);
    if (bank_seek(bf, v) != 0) return -1;
    if (bank_write_record(bf->fp, name, data) != 0 || fflush(bf->fp) != 0) return -1;
    if (at + VOICE_RECORD_SIZE > bf->length) bf->length = at + VOICE_RECORD_SIZE;
    if (v == bf->last + 1) {
        rewind(bf->fp);
        if (write_voice_header(bf->fp, bf->first, v) != 0 || fflush(bf->fp) != 0) return -1;
        bf->last = v;
    }
    return 0;
}

void bank_read_all(BankFile *bf, Bank *bank) {
    memset(bank, 0, sizeof *bank);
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

BankStatus bank_load(const char *path, Bank *bank, BankForm *form) {
    BankFile bf;
    BankStatus status = bank_open(&bf, path, BANK_READ);
    if (status == BANK_OK) bank_read_all(&bf, bank);
    if (form) *form = bf.form;
    bank_close(&bf);
    return status;
}

BankForm bank_form_for(const char *path) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st;
        unsigned char first = 0;
        ssize_t n = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? read(fd, &first, 1) : 0;
        close(fd);
        if (n == 1) return first == SYX_START ? BANK_FORM_SYX : BANK_FORM_RECORDS;
    }
    size_t len = strlen(path);
    return len >= 4 && strcasecmp(path + len - 4, ".syx") == 0 ? BANK_FORM_SYX : BANK_FORM_RECORDS;
}

const char bank_syx_names_note[] = ".syx files keep no names.";

const char *const bank_texts[BANK_TEXT_COUNT] = {
    "That file does not exist.",           "That file cannot be opened.",
    "That file is not a voice bank file.", "That file is shorter than its header says.",
    "That file already exists.",           "That file cannot be written.",
};
static_assert(sizeof bank_texts / sizeof bank_texts[0] == BANK_TEXT_COUNT);

const char *bank_source_refusal(BankStatus status) {
    if (status == BANK_OK) return nullptr;
    return bank_texts[status == BANK_CANNOT_OPEN ? BANK_TEXT_DOES_NOT_EXIST : BANK_TEXT_NOT_BANK];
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
        fd = open(w->target, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return BANK_SAVE_CANNOT_CREATE;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            return BANK_SAVE_CANNOT_CREATE;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        w->in_place = 1;
    }
    w->fp = fdopen(fd, "wb");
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

// Puts the finished temporary file at the target's name: for a new name without ever
// replacing a file that took the name meanwhile. Returns the result.
static BankSaveResult put_in_place(BankWriter *w) {
    if (w->mode == BANK_SAVE_REPLACE)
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

BankSaveResult bank_save_finish(BankWriter *w, const Bank *bank, int first, int last) {
    BankSaveResult result = BANK_SAVE_FAILED;
    long written = -1;
    int ok = w->fp && first >= 0 && first <= last && last < BANK_SLOTS;
    if (ok && w->in_place) ok = ftruncate(fileno(w->fp), 0) == 0;
    if (ok) written = write_voices(w->fp, w->form, bank, first, last);
    ok = ok && written >= 0 && fflush(w->fp) == 0 && fdatasync(fileno(w->fp)) == 0 &&
         checkpoint(written) == 0;
    if (w->fp && fclose(w->fp) != 0) ok = 0;
    w->fp = nullptr;
    if (ok) result = w->in_place ? BANK_SAVED : put_in_place(w);
    if (result == BANK_SAVED && !w->in_place) {
        if (w->mode == BANK_SAVE_NEW && w->tmp[0]) unlink(w->tmp);  // the name holds it now
        w->tmp[0] = 0;
        sync_folder_of(w->target);  // the new contents are in place whatever it says
    }
    bank_save_abandon(w);
    return result;
}

BankSaveResult bank_save(const char *path, const Bank *bank, int first, int last,
                         BankSaveMode mode) {
    BankWriter w;
    BankSaveResult result = bank_save_begin(&w, path, mode, bank_form_for(path));
    if (result != BANK_SAVED) return result;
    return bank_save_finish(&w, bank, first, last);
}
