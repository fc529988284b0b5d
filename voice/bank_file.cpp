// The voice bank file: a two-line text header with the first and last voice numbers,
// then one 64-byte voice record per voice of that range, the record of voice v at offset
// VOICE_HEADER_SIZE + (v - first) * VOICE_RECORD_SIZE. A record is the 32-byte name and
// the 32 data bytes of packed_voice. Files are opened in binary mode by the callers.
#include <cstdlib>
#include <cstring>

#include "voice/voice.h"

// The current voice's name: 32 characters, NUL-terminated only when shorter. Filled by
// read_voice_record, written out by write_voice_record.
char voice_name[32];

// Reads one header line (up to and including its line feed, at most 9 characters) and
// returns it converted as a decimal number: leading white space skipped, the conversion
// stops at the first non-digit, and a line without digits, or none at all, gives 0.
int read_number(FILE *fp)
{
    char line[10] = "";
    if (!fp || !fgets(line, sizeof line, fp)) return 0;
    return static_cast<int>(strtol(line, nullptr, 10));
}

// Writes voice_name's 32 bytes, then data[0..31], at the current position. Returns 0,
// or -1 when the stream did not take all 64 bytes (a buffered stream may report its
// failure only when it is flushed, which the caller checks).
int write_voice_record(const char *data, FILE *fp)
{
    if (!data || !fp) return -1;
    if (fwrite(voice_name, 1, sizeof voice_name, fp) != sizeof voice_name) return -1;
    if (fwrite(data, 1, 32, fp) != 32) return -1;
    return ferror(fp) ? -1 : 0;
}

// Reads 32 bytes into voice_name and 32 into data[0..31] from the current position. A
// byte past the end of the file is stored as 0xFF. Returns data.
char *read_voice_record(char *data, FILE *fp)
{
    for (char &c : voice_name) c = static_cast<char>(fp ? getc(fp) : EOF);
    if (!data) return data;
    for (int i = 0; i < 32; i++) data[i] = static_cast<char>(fp ? getc(fp) : EOF);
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
