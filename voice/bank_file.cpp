// The voice bank file: a two-line text header with the first and last voice numbers,
// then one 64-byte voice record per voice of that range, the record of voice v at offset
// VOICE_HEADER_SIZE + (v - first) * VOICE_RECORD_SIZE. A record is the 32-byte name and
// the 32 data bytes of packed_voice. Files are always opened in binary mode.
#include "voice/bank_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Reads one header line (up to and including its line feed, at most 9 characters) and
// returns it converted as a decimal number: leading white space skipped, the conversion
// stops at the first non-digit, and a line without digits, or none at all, gives 0.
int read_number(FILE *fp)
{
    char line[10] = "";
    if (!fp || !fgets(line, sizeof line, fp)) return 0;
    return static_cast<int>(strtol(line, nullptr, 10));
}

void bank_read_record(FILE *fp, char *name, char *data)
{
    for (int i = 0; i < BANK_NAME_SIZE; i++) {
        int c = fp ? getc(fp) : EOF;
        if (name) name[i] = static_cast<char>(c);
    }
    for (int i = 0; i < BANK_DATA_SIZE; i++) {
        int c = fp ? getc(fp) : EOF;
        if (data) data[i] = static_cast<char>(c);
    }
}

int bank_write_record(FILE *fp, const char *name, const char *data)
{
    if (!fp || !name || !data) return -1;
    if (fwrite(name, 1, BANK_NAME_SIZE, fp) != BANK_NAME_SIZE) return -1;
    if (fwrite(data, 1, BANK_DATA_SIZE, fp) != BANK_DATA_SIZE) return -1;
    return ferror(fp) ? -1 : 0;
}

// Writes voice_name's 32 bytes, then data[0..31], at the current position. Returns 0,
// or -1 when the stream did not take all 64 bytes (a buffered stream may report its
// failure only when it is flushed, which the caller checks).
int write_voice_record(const char *data, FILE *fp)
{
    return bank_write_record(fp, voice_name, data);
}

// Reads 32 bytes into voice_name and 32 into data[0..31] from the current position. A
// byte past the end of the file is stored as 0xFF. Returns data.
char *read_voice_record(char *data, FILE *fp)
{
    bank_read_record(fp, voice_name, data);
    return data;
}

// Writes the two header lines: each number as decimal text printed with "%2s\n", so a
// number below 10 gets a leading space and each line is three bytes. Returns 0, or -1
// when a number is outside 0..99 (its line would move every record; nothing is written)
// or the write failed.
int write_voice_header(FILE *fp, int first, int last)
{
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
static int header_line(const unsigned char *p)
{
    auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    if (p[2] != '\n' || !digit(p[1])) return -1;
    if (p[0] == ' ') return p[1] - '0';
    if (digit(p[0])) return (p[0] - '0') * 10 + (p[1] - '0');
    return -1;
}

BankStatus bank_attach(BankFile *bf, FILE *fp)
{
    bf->fp = fp;
    bf->first = bf->last = 0;
    bf->length = 0;
    struct stat st;
    int fd = fileno(fp);
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) return BANK_NOT_REGULAR;
    if (fseek(fp, 0, SEEK_END) != 0 || (bf->length = ftell(fp)) < 0) return BANK_NOT_REGULAR;
    rewind(fp);
    if (bf->length == 0) return BANK_EMPTY;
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

BankStatus bank_open(BankFile *bf, const char *path, BankMode mode)
{
    bf->fp = nullptr;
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
    if (fp) fclose(fp);
    else close(fd);
    bf->fp = nullptr;
    return status;
}

int bank_close(BankFile *bf)
{
    int r = 0;
    if (bf->fp && fclose(bf->fp) != 0) r = -1;
    bf->fp = nullptr;
    return r;
}

long bank_record_offset(const BankFile *bf, long v)
{
    return VOICE_HEADER_SIZE + VOICE_RECORD_SIZE * (v - bf->first);
}

int bank_holds(const BankFile *bf, long from, long to)
{
    if (from > to) return 1;
    return from >= bf->first && to <= bf->last && bank_record_offset(bf, to + 1) <= bf->length;
}

int bank_holds_any(const BankFile *bf)
{
    return bank_holds(bf, bf->first, bf->first);
}

int bank_seek(BankFile *bf, long v)
{
    if (!bf->fp) return -1;
    rewind(bf->fp);
    return fseek(bf->fp, bank_record_offset(bf, v), SEEK_SET) == 0 ? 0 : -1;
}

int bank_store(BankFile *bf, int v, const char *name, const char *data)
{
    if (!bf->fp || v < bf->first || v > bf->last + 1 || v >= BANK_SLOTS) return -1;
    long at = bank_record_offset(bf, v);
    if (at > bf->length || bank_seek(bf, v) != 0) return -1;
    if (bank_write_record(bf->fp, name, data) != 0 || fflush(bf->fp) != 0) return -1;
    if (at + VOICE_RECORD_SIZE > bf->length) bf->length = at + VOICE_RECORD_SIZE;
    if (v == bf->last + 1) {
        rewind(bf->fp);
        if (write_voice_header(bf->fp, bf->first, v) != 0 || fflush(bf->fp) != 0) return -1;
        bf->last = v;
    }
    return 0;
}

void bank_read_all(BankFile *bf, Bank *bank)
{
    memset(bank, 0, sizeof *bank);
    bank->first = bf->first;
    bank->last = bf->last;
    if (bank->first > bank->last || bank_seek(bf, bank->first) != 0) return;
    for (int n = bank->first; n <= bank->last; n++) {
        if (!bank_holds(bf, n, n)) break;  // this record and every one after it are cut
        bank_read_record(bf->fp, bank->names[n], bank->data[n]);
        bank->whole[n] = 1;
    }
}

BankStatus bank_load(const char *path, Bank *bank)
{
    BankFile bf;
    BankStatus status = bank_open(&bf, path, BANK_READ);
    if (status == BANK_OK) bank_read_all(&bf, bank);
    bank_close(&bf);
    return status;
}

void bank_name_shown(const char *name, char *shown)
{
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
static int checkpoint(long written)
{
    return bank_save_checkpoint && bank_save_checkpoint(written) == -1 ? -1 : 0;
}

// Makes a rename or link in the folder of `path` durable. Returns 0, or -1.
static int sync_folder_of(const char *path)
{
    char dir[BANK_PATH_SIZE];
    snprintf(dir, sizeof dir, "%s", path);
    char *slash = strrchr(dir, '/');
    if (!slash) snprintf(dir, sizeof dir, ".");
    else if (slash == dir) dir[1] = 0;
    else *slash = 0;
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    int r = fsync(fd);
    close(fd);
    return r == 0 ? 0 : -1;
}

BankSaveResult bank_save_begin(BankWriter *w, const char *path, BankSaveMode mode)
{
    w->fp = nullptr;
    w->mode = mode;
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

void bank_save_abandon(BankWriter *w)
{
    if (w->fp) fclose(w->fp);
    w->fp = nullptr;
    if (w->tmp[0]) unlink(w->tmp);
    w->tmp[0] = 0;
}

// Writes the header and the records first..last of *bank to fp, each step through the
// checkpoint. Returns the number of bytes written, or -1 when a write failed.
static long write_records(FILE *fp, const Bank *bank, int first, int last)
{
    long written = 0;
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
static BankSaveResult put_in_place(BankWriter *w)
{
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

BankSaveResult bank_save_finish(BankWriter *w, const Bank *bank, int first, int last)
{
    BankSaveResult result = BANK_SAVE_FAILED;
    long written = -1;
    int ok = w->fp && first >= 0 && first <= last && last < BANK_SLOTS;
    if (ok && w->in_place) ok = ftruncate(fileno(w->fp), 0) == 0;
    if (ok) written = write_records(w->fp, bank, first, last);
    ok = ok && written >= 0 && fflush(w->fp) == 0 && fsync(fileno(w->fp)) == 0 &&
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
                         BankSaveMode mode)
{
    BankWriter w;
    BankSaveResult result = bank_save_begin(&w, path, mode);
    if (result != BANK_SAVED) return result;
    return bank_save_finish(&w, bank, first, last);
}
