// The patch sheet: a voice printed as one page of parameters under a name (at Print
// Patch, one the user types). Bytes go to the printer exactly as formatted: bare line feeds, a
// closing form feed, 51 lines. A value of 0 prints as blanks (precision 0), as the sheet's own line
// "Values are 00 unless stated otherwise" tells the reader.
#include <cstdio>

#include "platform/platform.h"
#include "print/print.h"
#include "ui/ui.h"
#include "voice/voice.h"

namespace {

enum SheetStepKind { STEP_NAME, STEP_TEXT, STEP_PARAMS };

// The sheet, step by step: a format with the typed name, a fixed text, or a format
// printed once for each parameter from `first` to `last`.
enum SheetStep {
    SHEET_NAME,
    SHEET_MOD_WHEEL,
    SHEET_NOTES,
    SHEET_HEADING,
    SHEET_LEGEND,
    SHEET_OSCILLATOR,
    SHEET_OSCILLATOR_PARAMS,
    SHEET_LFO,
    SHEET_LFO_PARAMS,
    SHEET_FILTER,
    SHEET_MIXER,
    SHEET_CUTOFF,
    SHEET_FILTER_PARAMS,
    SHEET_AMPLIFIER,
    SHEET_AMPLIFIER_PARAMS,
    SHEET_UNISON,
    SHEET_STEP_COUNT
};

struct SheetStepDef {
    SheetStepKind kind;
    const char *format;
    int first, last;
};

// A parameter line is 39 characters: index, name padded to 21, the value right-aligned
// so that it ends in column 39; only the cutoff can have three digits.
#define PARAM_LINE "      %02.2d  %-21s      %2.0d\n"
#define CUTOFF_LINE "      %02.2d  %-21s     %3.0d\n"

// clang-format off
const SheetStepDef sheet_steps[SHEET_STEP_COUNT] = {
    {STEP_NAME,   "      NAME: %.32s\n", 0, 0},
    {STEP_TEXT,   "      MOD-WHEEL:\n", 0, 0},
    {STEP_TEXT,   "      NOTES:\n\n", 0, 0},
    {STEP_TEXT,   "      PARAMETERS                   VALUE\n", 0, 0},
    {STEP_TEXT,   "      Values are 00 unless stated otherwise\n\n", 0, 0},
    {STEP_TEXT,   "      OSCILLATOR\n", 0, 0},
    {STEP_PARAMS, PARAM_LINE, 0, 14},
    {STEP_TEXT,   "\n      LFO\n", 0, 0},
    {STEP_PARAMS, PARAM_LINE, 15, 17},
    {STEP_TEXT,   "\n      FILTER\n", 0, 0},
    {STEP_PARAMS, PARAM_LINE, 18, 18},
    {STEP_PARAMS, CUTOFF_LINE, 19, 19},
    {STEP_PARAMS, PARAM_LINE, 20, 29},
    {STEP_TEXT,   "\n      AMPLIFIER\n", 0, 0},
    {STEP_PARAMS, PARAM_LINE, 30, 34},
    {STEP_PARAMS, "\n" PARAM_LINE "\f", 35, 35},
};
// clang-format on
static_assert(sizeof sheet_steps / sizeof sheet_steps[0] == SHEET_STEP_COUNT);

}  // namespace

// Formats the sheet for `name` (at most its first 32 characters are printed, a control
// byte as a space) and the voice's values into buf, which holds PATCH_SHEET_MAX bytes. Returns the
// length, or -1 when name, voice or buf is missing. The result is always NUL-terminated.
int format_patch_sheet(const char *name, const Voice *voice, char *buf) {
    if (!name || !voice || !buf) return -1;
    int len = 0;
    buf[0] = '\0';
    for (const SheetStepDef &step : sheet_steps) {
        for (int p = step.first; p <= step.last; p++) {
            if (p < 0 || p >= PARAM_COUNT) return -1;
            size_t room = PATCH_SHEET_MAX - static_cast<size_t>(len);
            int n = 0;
            switch (step.kind) {
            case STEP_NAME: {
                // A control byte prints as a space, as names are drawn on the screen, so
                // no name moves the sheet's lines or acts on the device it goes to.
                char shown[BANK_NAME_SIZE + 1];
                bank_name_shown(name, shown);
                n = snprintf(buf + len, room, step.format, shown);
                break;
            }
            case STEP_TEXT:
                n = snprintf(buf + len, room, "%s", step.format);
                break;
            case STEP_PARAMS:
                n = snprintf(buf + len, room, step.format, p, param_table[p].name,
                             static_cast<int>(voice->values[p]));
                break;
            }
            // A cut line would print a damaged sheet; the buffer is sized well beyond
            // the largest sheet, so this stops only on a fault.
            if (n < 0 || static_cast<size_t>(n) >= room) return -1;
            len += n;
        }
    }
    return len;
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
