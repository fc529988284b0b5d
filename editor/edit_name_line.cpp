// What the editing loop draws: the values in their colours (focus, changed, comparing),
// the bottom border's ORIGINAL and mark, the name line with its readout and the test
// note, and the notices over the help line's row.
#include "editor/edit_internal.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "sound/curves/curves.h"
#include "ui/ui.h"
#include "voice/voice.h"

namespace editing {

static const char original_text[] = "ORIGINAL";

// 1 when the edited voice differs from the voice as it was taken up (while comparing, the
// edited values are the ones kept aside).
int voice_changed() {
    const int16_t *values = ed.comparing ? ed.edited : param_values;
    return memcmp(values, ed.original, sizeof ed.original) != 0;
}

// Draws parameter i's value at its place: in the focus colours when `focused`; else in
// PAL_COMPARE while comparing, PAL_CHANGED when it differs from the voice as taken up,
// and in the window's own colours otherwise.
void draw_value_as(int i, int focused) {
    const EditVariant &v = *ed.variant;
    const PanelPlace &p = panel_places[i];
    int row, col;
    v.place(i, &row, &col);
    int attr = focused                             ? PAL_MENU
               : ed.comparing                      ? PAL_COMPARE
               : param_values[i] != ed.original[i] ? PAL_CHANGED
                                                   : -1;
    if (attr >= 0) {
        const int width = p.width & 7;  // a value is 1 to 3 cells wide
        char text[16];
        snprintf(text, sizeof text, "%*d", width, param_values[i]);
        win_write_cells(*v.window, row, col, width, text, attr);
    } else {
        win_gotoxy(*v.window, row, col);
        win_printf(*v.window, "%*d", p.width, param_values[i]);
    }
}

// Draws parameter i's value as the focus says.
void draw_value(int i) { draw_value_as(i, ed.focus_shown && i == ed.focus); }

// Draws every value as the state says, where it differs from how a plain listing draws it
// (`all`: every value).
void draw_values(int all) {
    for (int i = 0; i < PARAM_COUNT; i++)
        if (all || ed.comparing || param_values[i] != ed.original[i] ||
            (ed.focus_shown && i == ed.focus))
            draw_value(i);
}

// The bottom border as the state says: "ORIGINAL" on the left while comparing; on the
// right the voice's number when the editor shows it, and a * while the voice differs
// from the voice as it was taken up.
void draw_border() {
    int w = *ed.variant->window;
    win_footer_erase(w, FOOTER_LEFT, (int)sizeof original_text - 1);
    if (ed.comparing) win_footer_at(w, FOOTER_LEFT, original_text);
    win_footer_erase(w, FOOTER_RIGHT - FOOTER_RIGHT_CELLS + 1, FOOTER_RIGHT_CELLS);
    if (ed.variant->voice_number) {
        char text[16];
        int n = snprintf(text, sizeof text, "Voice %d", *ed.variant->voice_number);
        if (n > 0 && n < FOOTER_RIGHT_CELLS) win_footer_at(w, FOOTER_RIGHT - n, text);
    }
    if (voice_changed()) win_footer_at(w, FOOTER_RIGHT, "*");
}

// Writes `text` right-aligned in the readout cells, when it has any or they hold some.
static void draw_readout(const char *text) {
    if (!text[0] && !ed.readout_shown) return;
    // Right-aligned in the last seven cells: the first stays blank, so the readout never
    // runs into the help line, and a blank cell follows before the name.
    char cells[READOUT_CELLS + 1];
    snprintf(cells, sizeof cells, " %*.*s", READOUT_CELLS - 1, READOUT_CELLS - 1, text);
    win_puts_at(*ed.variant->window, NAME_LINE_ROW, READOUT_COL, cells);
    ed.readout_shown = text[0] != 0;
}

// The name line as the state says: "ORIGINAL" while comparing; else the name and meaning
// of the value being dragged, of the one under the resting pointer, or of the focused
// one while the focus is shown; else blank.
void draw_name_line() {
    int w = *ed.variant->window;
    int i = ed.dragging >= 0                 ? ed.dragging
            : ed.focus_shown && ed.key_focus ? ed.focus
            : ed.hover >= 0                  ? ed.hover
            : ed.focus_shown                 ? ed.focus
                                             : -1;
    char meaning[READOUT_SIZE] = "";
    ed.note_line = 0;
    win_puts_at(w, NAME_LINE_ROW, NAME_LINE_COL, edit_name_blank);
    if (ed.comparing) {
        win_puts_at(w, NAME_LINE_ROW, NAME_LINE_COL, original_text);
    } else if (i >= 0 && i < PARAM_COUNT) {
        win_puts_at(w, NAME_LINE_ROW, NAME_LINE_COL, param_table[i].name);
        curve_readout(i, param_values[i], meaning, (int)sizeof meaning);
    }
    draw_readout(meaning);
}

// Takes a notice away: the help line, and the name line as the state says.
void notice_clear() {
    if (!ed.notice) return;
    ed.notice = 0;
    char blank[NOTICE_CELLS + 1];
    snprintf(blank, sizeof blank, "%*s", NOTICE_CELLS, "");
    int w = *ed.variant->window;
    win_puts_at(w, NAME_LINE_ROW, NOTICE_COL, blank);
    win_puts_at(w, NAME_LINE_ROW, NOTICE_COL, edit_help_line);
    ed.readout_shown = 0;
    draw_name_line();
}

// The name line while the test note's key changes: "Test note C4".
void draw_note_line() {
    char name[8], text[32];
    note_name(ed.test_key, name, (int)sizeof name);
    snprintf(text, sizeof text, "Test note %s", name);
    int w = *ed.variant->window;
    win_puts_at(w, NAME_LINE_ROW, NAME_LINE_COL, edit_name_blank);
    win_puts_at(w, NAME_LINE_ROW, NAME_LINE_COL, text);
    draw_readout("");
    ed.note_line = 1;
}

}  // namespace editing

using namespace editing;

void edit_notice(const char *text) {
    char cells[NOTICE_CELLS + 1];
    snprintf(cells, sizeof cells, "%-*.*s", NOTICE_CELLS, NOTICE_CELLS, text);
    win_puts_at(*ed.variant->window, NAME_LINE_ROW, NOTICE_COL, cells);
    ed.notice = 1;
}
