// The voice bank file: a two-line text header with the first and last voice numbers,
// then one 64-byte voice record per voice of that range, the record of voice v at offset
// VOICE_HEADER_SIZE + (v - first) * VOICE_RECORD_SIZE. A record is the 32-byte name and
// the 32 data bytes of packed_voice. Files are always opened in binary mode.
#include "voice/bank_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

BankStatus bank_attach(BankFile *bf, FILE *fp)
{
    bf->fp = fp;
    bf->first = bf->last = 0;
    bf->length = 0;
    struct stat st;
    int fd = fileno(fp);
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) return BANK_NOT_REGULAR;
    bf->first = read_number(fp);
    bf->last = read_number(fp);
    long at = ftell(fp);
    if (at < 0 || fseek(fp, 0, SEEK_END) != 0) return BANK_NOT_REGULAR;
    bf->length = ftell(fp);
    if (bf->length < 0 || fseek(fp, at, SEEK_SET) != 0) return BANK_NOT_REGULAR;
    return BANK_OK;
}

BankStatus bank_open(BankFile *bf, const char *path, BankMode mode)
{
    bf->fp = nullptr;
    bf->first = bf->last = bf->length = 0;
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
    if (status != BANK_OK) goto fail;
    return BANK_OK;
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
    return from >= bf->first && bank_record_offset(bf, to + 1) <= bf->length;
}

int bank_seek(BankFile *bf, long v)
{
    if (!bf->fp) return -1;
    rewind(bf->fp);
    return fseek(bf->fp, bank_record_offset(bf, v), SEEK_SET) == 0 ? 0 : -1;
}

void bank_slot_range(const BankFile *bf, int *first, int *last)
{
    *first = bf->first < 0 ? 0 : bf->first > BANK_SLOTS ? BANK_SLOTS : (int)bf->first;
    *last = bf->last > BANK_SLOTS - 1 ? BANK_SLOTS - 1 : bf->last < -1 ? -1 : (int)bf->last;
}

void bank_read_all(BankFile *bf, Bank *bank)
{
    memset(bank, 0, sizeof *bank);
    bank_slot_range(bf, &bank->first, &bank->last);
    if (bank->first > bank->last || bank_seek(bf, bank->first) != 0) return;
    for (int n = bank->first; n <= bank->last; n++) {
        bank_read_record(bf->fp, bank->names[n], bank->data[n]);
        bank->whole[n] = (unsigned char)bank_holds(bf, n, n);
    }
}
