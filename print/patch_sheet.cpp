// The patch sheet: a voice printed as one page of parameters under a name (at Print
// Patch, one the user types). Bytes go to the printer exactly as formatted: bare line feeds, a
// closing form feed, 51 lines. A value of 0 prints as blanks (precision 0), as the sheet's own line
// "Values are 00 unless stated otherwise" tells the reader.
#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"
#include "print/print.h"
#include "ui/ui.h"
#include "voice/voice.h"

namespace {

// The head of the sheet, after the name line: fixed text.
const char sheet_head[] =
    "      MOD-WHEEL:\n"
    "      NOTES:\n\n"
    "      PARAMETERS                   VALUE\n"
    "      Values are 00 unless stated otherwise\n\n";

// What stands before each section's parameters, by section: its heading, after a blank
// line but for the first; unison comes after a blank line without a heading of its own.
const char *const section_headings[SECTION_COUNT] = {
    "      OSCILLATOR\n", "\n      LFO\n", "\n      FILTER\n", "\n      AMPLIFIER\n", "\n",
};
static_assert(sizeof section_headings / sizeof section_headings[0] == SECTION_COUNT);

// A parameter line is 39 characters: index, name padded to 21, the value right-aligned
// so that it ends in column 39, in three cells for a parameter whose values reach three
// digits (the cutoff) and in two for every other.
#define PARAM_LINE "      %02.2d  %-21s      %2.0d\n"
#define WIDE_PARAM_LINE "      %02.2d  %-21s     %3.0d\n"

// The sheet as it is written: its length so far, in a buffer of PATCH_SHEET_MAX bytes.
struct Sheet {
    char *buf;
    int len;
    int failed;  // 1 once a line did not fit
};

// Appends one formatted line to the sheet. A cut line would print a damaged sheet; the
// buffer is sized well beyond the largest sheet, so this fails only on a fault.
void add(Sheet *sheet, const char *format, ...) {
    if (sheet->failed) return;
    size_t room = PATCH_SHEET_MAX - static_cast<size_t>(sheet->len);
    va_list args;
    va_start(args, format);
    int n = vsnprintf(sheet->buf + sheet->len, room, format, args);
    va_end(args);
    if (n < 0 || static_cast<size_t>(n) >= room)
        sheet->failed = 1;
    else
        sheet->len += n;
}

}  // namespace

// Formats the sheet for `name` (at most its first 32 characters are printed, a control
// byte as a space) and the voice's values into buf, which holds PATCH_SHEET_MAX bytes:
// the name line, the head, then each section under its heading, its parameters in the
// table's order, and the closing form feed. Returns the length, or -1 when name, voice or
// buf is missing. The result is always NUL-terminated.
int format_patch_sheet(const char *name, const Voice *voice, char *buf) {
    if (!name || !voice || !buf) return -1;
    Sheet sheet = {.buf = buf, .len = 0, .failed = 0};
    buf[0] = '\0';
    // A control byte prints as a space, as names are drawn on the screen, so no name
    // moves the sheet's lines or acts on the device it goes to.
    char shown[BANK_NAME_SIZE + 1];
    bank_name_shown(name, shown);
    add(&sheet, "      NAME: %.32s\n", shown);
    add(&sheet, "%s", sheet_head);
    for (int s = 0; s < SECTION_COUNT; s++) {
        add(&sheet, "%s", section_headings[s]);
        for (int p = 0; p < PARAM_COUNT; p++) {
            const ParamDef &def = param_table[p];
            if (def.section != s) continue;
            add(&sheet, def.max > 99 ? WIDE_PARAM_LINE : PARAM_LINE, p, def.name,
                static_cast<int>(voice->values[p]));
        }
    }
    add(&sheet, "\f");
    return sheet.failed ? -1 : sheet.len;
}

// Asks for the patch name (Enter only; nothing typed gives a single space) and prints
// the sheet of the voice. A printer that cannot take the sheet is told to the user and
// the sheet is dropped.
int print_patch(const Voice *voice) {
    char name[36] = "";
    int w = prompt_open({.top = 10,
                         .left = 1,
                         .bottom = 14,
                         .right = 46,
                         .lines = {"Enter the name of the patch to be printed   "}});
    // Row 3 lands on the last interior row.
    input_string(w, 3, 5, 32, name, " ");
    prompt_close(w);

    char sheet[PATCH_SHEET_MAX];
    int len = format_patch_sheet(name, voice, sheet);
    if (len < 0 || prn_write(sheet, static_cast<size_t>(len)) < 0) {
        failure_box("The printer is not ready.");
        return -1;
    }
    return 0;
}
