// The voice bank file's form: its two header lines and its 64-byte records, a record
// being a voice's 32-byte name and its 32 data bytes (one nibble in the low 4 bits of
// each). Files are always opened in binary mode.
#include <cstdio>
#include <cstdlib>

#include "voice/bank_internal.h"

static_assert(BANK_NAME_SIZE + BANK_DATA_SIZE == VOICE_RECORD_SIZE, "a record is name and data");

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

int bank_header_line(const unsigned char *p) {
    auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    if (p[2] != '\n' || !digit(p[1])) return -1;
    if (p[0] == ' ') return p[1] - '0';
    if (digit(p[0])) return (p[0] - '0') * 10 + (p[1] - '0');
    return -1;
}
