// The editing loop and the EDIT MENU that both voice editors run: the loop waits for
// clicks, the wheel and keys on the editor's window and changes values with them; the menu
// dispatch moves between choosing a voice, editing it and the menu's items. What differs
// between the editors comes in as an EditVariant (the loop) and EditActions (the menu).
//
// Besides dragging, the loop keeps a keyboard focus on one value, an undo history of the
// changes made to the voice, the voice as it was taken up (for comparing), and a test
// note. A change is one drag (press to release), one key or wheel step, one Reset to 0 or
// one Random Pat; each is sent as the drag sends its steps.
#include "editor/editor.h"

#include <cstring>

#include "midi/midi.h"
#include "platform/platform.h"
#include "print/print.h"
#include "sound/curves/curves.h"
#include "ui/help.h"
#include "ui/mouse.h"
#include "ui/slider.h"
#include "ui/ui.h"
#include "voice/explore.h"
#include "voice/voice.h"

enum {
    NAME_LINE_ROW = 22,  // the name line: window row 22, column 55
    NAME_LINE_COL = 55,
    READOUT_COL = 46,       // a value's meaning: right-aligned in columns 47 to 53, left of
    READOUT_CELLS = 8,      // the name (after the help line, which ends at column 45)
    SCREEN_MIDDLE_X = 320,  // the middle of the 640 x 200 pointer grid
    SCREEN_MIDDLE_Y = 100,
    HISTORY_MAX = 64,  // voices kept for undo: the one taken up and the last 63 changes
    TEST_KEY = 60,     // the test note: middle C, velocity 100, an octave at a time
    TEST_VELOCITY = 100,
    TEST_KEY_LOW = 0,
    TEST_KEY_HIGH = 120,
    OCTAVE = 12,
    BIG_STEP_MIN = 2,         // PgUp and PgDn move a value by at least this much
    FOOTER_RIGHT = 75,        // the bottom border's * (interior column: right - 3)
    FOOTER_RIGHT_CELLS = 12,  // "Voice 99" and the *, with room to spare
    FOOTER_LEFT = 1,          // "ORIGINAL" in the bottom border (left + 2)
    LOCK_MARK = 0xFE,         // ■ in the cell left of a locked value
    MORPH_STEPS = 32,         // the morph line's steps: 33 cells from A to B
    MORPH_LINE_COL = 3,       // its first cell, after "A "
    NOTICE_COL = 1,           // a notice: over the help line's row, columns 1 to 76
    NOTICE_CELLS = 76,
};

// The editing state of the voice being edited.
static struct {
    const EditVariant *variant;     // the editor that runs, nullptr outside it
    int focus;                      // the focused parameter; -1 before the first
    int focus_shown;                // 1 while the focus is drawn (from a focus key or the
                                    // wheel until the loop ends)
    int hover;                      // the value under the resting pointer, or -1
    int key_focus;                  // 1 while the focus was moved by a key since the
                                    // pointer last came to rest on another value: the
                                    // name line shows the focus, and the keys act on it
    int dragging;                   // the value being dragged, or -1
    int note_line;                  // 1 while the name line shows the test note's key
    int readout_shown;              // 1 while the name line's readout cells hold text
    int comparing;                  // 1 while the original values are shown and sounding
    int note_held;                  // 1 while the test note sounds
    int test_key;                   // the test note's key
    int voice_sent;                 // 1 once all 36 values went out since the voice came
    int16_t original[PARAM_COUNT];  // the voice as it was taken up
    int16_t edited[PARAM_COUNT];    // the edited values, kept while comparing
    int16_t history[HISTORY_MAX][PARAM_COUNT];  // history[0..count-1], oldest first
    int history_count;
    int history_pos;               // the entry param_values holds
    ParamLocks locks;              // the values variations and morphs leave alone, for the run
    int16_t morph_a[PARAM_COUNT];  // while a morph line runs: the voice it starts from
    int16_t morph_b[PARAM_COUNT];  // and the one it goes to
    int morph_window;              // and the window it is drawn in
    int notice;                    // 1 while the help line's row holds a notice (edit_notice)
} ed = {
    .variant = nullptr,
    .focus = -1,
    .focus_shown = 0,
    .hover = -1,
    .key_focus = 0,
    .dragging = -1,
    .note_line = 0,
    .readout_shown = 0,
    .comparing = 0,
    .note_held = 0,
    .test_key = TEST_KEY,
    .voice_sent = 0,
    .original = {},
    .edited = {},
    .history = {},
    .history_count = 0,
    .history_pos = 0,
    .locks = 0,
    .morph_a = {},
    .morph_b = {},
    .morph_window = -1,
    .notice = 0,
};

static const char original_text[] = "ORIGINAL";

// 1 when the edited voice differs from the voice as it was taken up (while comparing, the
// edited values are the ones kept aside).
static int voice_changed() {
    const int16_t *values = ed.comparing ? ed.edited : param_values;
    return memcmp(values, ed.original, sizeof ed.original) != 0;
}

// Draws parameter i's value at its place: in the focus colours when `focused`; else in
// PAL_COMPARE while comparing, PAL_CHANGED when it differs from the voice as taken up,
// and in the window's own colours otherwise.
static void draw_value_as(int i, int focused) {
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
static void draw_value(int i) { draw_value_as(i, ed.focus_shown && i == ed.focus); }

// Draws every value as the state says, where it differs from how a plain listing draws it
// (`all`: every value).
static void draw_values(int all) {
    for (int i = 0; i < PARAM_COUNT; i++)
        if (all || ed.comparing || param_values[i] != ed.original[i] ||
            (ed.focus_shown && i == ed.focus))
            draw_value(i);
}

// The bottom border as the state says: "ORIGINAL" on the left while comparing; on the
// right the voice's number when the editor shows it, and a * while the voice differs
// from the voice as it was taken up.
static void draw_border() {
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
static void draw_name_line() {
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

void edit_notice(const char *text) {
    char cells[NOTICE_CELLS + 1];
    snprintf(cells, sizeof cells, "%-*.*s", NOTICE_CELLS, NOTICE_CELLS, text);
    win_puts_at(*ed.variant->window, NAME_LINE_ROW, NOTICE_COL, cells);
    ed.notice = 1;
}

// Takes a notice away: the help line, and the name line as the state says.
static void notice_clear() {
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
static void draw_note_line() {
    char name[8], text[32];
    note_name(ed.test_key, name, (int)sizeof name);
    snprintf(text, sizeof text, "Test note %s", name);
    int w = *ed.variant->window;
    win_puts_at(w, NAME_LINE_ROW, NAME_LINE_COL, edit_name_blank);
    win_puts_at(w, NAME_LINE_ROW, NAME_LINE_COL, text);
    draw_readout("");
    ed.note_line = 1;
}

// Shows the focus on parameter i (moving it from where it was).
static void focus_on(int i) {
    int was = ed.focus_shown ? ed.focus : -1;
    ed.focus = i;
    ed.focus_shown = 1;
    ed.key_focus = 1;
    if (was >= 0 && was != i) draw_value_as(was, 0);
    draw_value(i);
    draw_name_line();
}

// Takes the focus off the screen (the index is kept for the next Tab).
static void focus_hide() {
    if (!ed.focus_shown) return;
    ed.focus_shown = 0;
    if (ed.focus >= 0) draw_value_as(ed.focus, 0);
}

// Notes param_values as a change: it becomes the newest history entry, and what could
// have been redone is dropped. With a full history the oldest entry goes.
static void record_change() {
    if (ed.history_count > 0 &&
        memcmp(ed.history[ed.history_pos], param_values, sizeof param_values) == 0)
        return;
    int next = ed.history_pos + 1;
    if (next == HISTORY_MAX) {
        memmove(ed.history[0], ed.history[1], sizeof ed.history[0] * (HISTORY_MAX - 1));
        next = HISTORY_MAX - 1;
    }
    memcpy(ed.history[next], param_values, sizeof param_values);
    ed.history_pos = next;
    ed.history_count = next + 1;
}

// Makes param_values `values`, drawing and sending (in table order, one flush at the end)
// every parameter that changes.
static void apply_values(const int16_t *values) {
    int sent = 0;
    for (int i = 0; i < PARAM_COUNT; i++) {
        if (param_values[i] == values[i]) continue;
        const ParamDef &p = param_table[i];
        param_values[i] = values[i];
        draw_value(i);
        write_parameter(p.number, param_values[i], p.shift);
        sent = 1;
    }
    if (sent) midi_flush();
}

// Sets parameter i to `value` held within 0 and its maximum, as one change: focused,
// drawn and sent as a drag step is. Rings the bell instead while the original is shown.
static void set_value(int i, int value) {
    if (ed.comparing) {
        beep();
        return;
    }
    const ParamDef &p = param_table[i];
    if (value > p.max) value = p.max;
    if (value < 0) value = 0;
    if (value != param_values[i]) {
        param_values[i] = (int16_t)value;
        send_parameter(p.number, value, p.shift);
        record_change();
    }
    focus_on(i);
    draw_border();
}

// Moves through the history by `step` (-1 undo, 1 redo). Rings the bell when there is
// nothing that way, or while the original is shown.
static void walk_history(int step) {
    int to = ed.history_pos + step;
    if (ed.comparing || to < 0 || to >= ed.history_count) {
        beep();
        return;
    }
    ed.history_pos = to;
    apply_values(ed.history[to]);
    if (!ed.note_line) draw_name_line();
    draw_border();
}

// Switches between the edited values and the voice as it was taken up.
static void compare() {
    if (!ed.comparing) {
        memcpy(ed.edited, param_values, sizeof ed.edited);
        ed.comparing = 1;
        apply_values(ed.original);
    } else {
        ed.comparing = 0;
        apply_values(ed.edited);
    }
    draw_values(1);
    draw_name_line();
    draw_border();
}

// Sends all 36 values, so that the synthesizer plays the voice being edited.
static void audition() {
    live_begin();
    for (int i = 0; i < PARAM_COUNT; i++)
        write_parameter(param_table[i].number, param_values[i], param_table[i].shift);
    midi_flush();
    ed.voice_sent = 1;
}

// Sounds the test note, or releases it. Where the synthesizer does not play the voice by
// itself (v.audition), the first note after the voice came sends the voice first.
static void toggle_note() {
    if (ed.note_held) {
        note_off(ed.test_key);
    } else {
        if (ed.variant && ed.variant->audition && !ed.voice_sent) audition();
        note_on(ed.test_key, TEST_VELOCITY);
    }
    ed.note_held = !ed.note_held;
}

void edit_release_note() {
    if (ed.note_held) toggle_note();
}

// Moves the test note's key by `by` (an octave up or down), within its range, showing it
// on the name line; a sounding note moves with it. Rings the bell at the range's ends.
static void move_test_key(int by) {
    int to = ed.test_key + by;
    if (to < TEST_KEY_LOW || to > TEST_KEY_HIGH) {
        beep();
        draw_note_line();
        return;
    }
    if (ed.note_held) note_off(ed.test_key);
    ed.test_key = to;
    if (ed.note_held) note_on(ed.test_key, TEST_VELOCITY);
    draw_note_line();
}

// The parameter a value key acts on: the focused one, the first before any.
static int focused() { return ed.focus >= 0 ? ed.focus : 0; }

// The parameter a value key acts on. Where the keys move a pointer (Edit Disk), the value
// under it once it has come to rest there, unless a key has moved the focus since; else the
// focused one (which the key then draws).
static int key_target() {
    if (ed.variant->key_pointer && ed.hover >= 0 && ed.hover < PARAM_COUNT && !ed.key_focus)
        return ed.hover;
    return focused();
}

// An eighth of parameter i's range, at least BIG_STEP_MIN.
static int big_step(int i) {
    int n = param_table[i].max / 8;
    return n < BIG_STEP_MIN ? BIG_STEP_MIN : n;
}

// The Tab order: the values by place (row by row, left to right) when `by_place`, else
// in table order; order[k] is the k-th parameter.
static void tab_order(int by_place, int *order) {
    for (int i = 0; i < PARAM_COUNT; i++) order[i] = i;
    if (!by_place) return;
    const EditVariant &v = *ed.variant;
    for (int k = 1; k < PARAM_COUNT; k++) {  // insertion sort: stable, 36 entries
        int i = order[k], row, col;
        v.place(i, &row, &col);
        int j = k;
        for (; j > 0; j--) {
            int prow, pcol;
            v.place(order[j - 1], &prow, &pcol);
            if (prow < row || (prow == row && pcol <= col)) break;
            order[j] = order[j - 1];
        }
        order[j] = i;
    }
}

// The value after (step 1) or before (-1) the focus in the Tab order, going round.
static int tab_next(int step) {
    int order[PARAM_COUNT];
    tab_order(ed.variant->screen_order, order);
    if (ed.focus < 0) return step > 0 ? order[0] : order[PARAM_COUNT - 1];
    int k = 0;
    while (k < PARAM_COUNT && order[k] != ed.focus) k++;
    return order[(k + step + PARAM_COUNT) % PARAM_COUNT];
}

// The value nearest to the focus in direction (dc, dr) (one of them 1 or -1, the other 0),
// or -1 when none lies that way. Distances are on the screen's cells, a row counted as two
// columns (a cell is about twice as high as wide); a value off the direction's line counts
// its sideways distance twice over. Left and Right keep to the focus's row while it has a
// value their way (the panel's values stand in rows), and only then go to another row.
static int nearest_value(int from, int dc, int dr) {
    enum { OFF_ROW = 10000 };  // more than any two values' distance on the screen
    const EditVariant &v = *ed.variant;
    int row, col;
    v.place(from, &row, &col);
    int best = -1, best_score = 0;
    for (int i = 0; i < PARAM_COUNT; i++) {
        int r, c;
        v.place(i, &r, &c);
        int along = dc ? (c - col) * dc : 2 * (r - row) * dr;
        int aside = dc ? 2 * (r - row) : c - col;
        if (aside < 0) aside = -aside;
        if (i == from || along <= 0) continue;
        int score = along + 2 * aside + (dc && r != row ? OFF_ROW : 0);
        if (best < 0 || score < best_score) {
            best = i;
            best_score = score;
        }
    }
    return best;
}

// Moves the focus the way of an arrow key; from no focus yet, to the first value.
static void arrow_focus(int dc, int dr) {
    if (ed.focus < 0 || !ed.focus_shown) {
        focus_on(focused());
        return;
    }
    int i = nearest_value(ed.focus, dc, dr);
    if (i < 0)
        beep();
    else
        focus_on(i);
}

// A digit typed: an entry at the focused value, in the number prompt's colours, with the
// digit in it. Enter sets the value (held within its range) as one change, Esc leaves it
// as it was. What the mouse did meanwhile is dropped.
static void type_value(int digit) {
    if (ed.comparing) {
        beep();
        return;
    }
    const EditVariant &v = *ed.variant;
    int i = key_target();
    focus_on(i);
    int row, col, typed = 0;
    v.place(i, &row, &col);
    int width = panel_places[i].width;
    if (input_number_typed(*v.window, row, col, width, digit, &typed) == 0)
        set_value(i, typed);
    else
        draw_value(i);
    mouse_events_clear();
}

// Draws the mark left of parameter i's value: PAL_LOCKED's ■ when it is locked, else the
// window's own blank.
static void draw_lock(int i) {
    const EditVariant &v = *ed.variant;
    int row, col;
    v.place(i, &row, &col);
    if (col < 1) return;
    if (param_locked(ed.locks, i)) {
        const char mark[2] = {(char)LOCK_MARK, 0};
        win_write_cells(*v.window, row, col - 1, 1, mark, PAL_LOCKED);
    } else {
        win_gotoxy(*v.window, row, col - 1);
        win_puts(*v.window, " ");
    }
}

// Draws the marks of every locked value (after the values were drawn afresh).
static void draw_locks() {
    for (int i = 0; i < PARAM_COUNT; i++)
        if (param_locked(ed.locks, i)) draw_lock(i);
}

// Locks the focused value against variations and morphs, or frees it.
static void toggle_lock() {
    int i = focused();
    focus_on(i);
    ed.locks ^= (ParamLocks)1 << i;
    draw_lock(i);
}

// Makes `values` the edited voice as one change, drawing and sending what differs.
static void take_values(const int16_t *values) {
    apply_values(values);
    record_change();
    draw_border();
}

// The variations screen on the edited voice; a variation taken is one change. The
// screen leaves the synthesizer playing a whole voice: the one taken or the edited one.
static void open_variations() {
    if (ed.comparing) {
        beep();
        return;
    }
    edit_release_note();
    int16_t now[PARAM_COUNT], taken[PARAM_COUNT];
    memcpy(now, param_values, sizeof now);
    // Edit Synth's instrument plays the edited voice; Edit Disk's once it was sent whole.
    int sounding = !ed.variant->audition || ed.voice_sent;
    int took = vary_screen(now, ed.locks, ed.test_key, sounding, taken);
    ed.voice_sent = 1;
    if (took) take_values(taken);
    mouse_events_clear();
}

// The morph line moved to `position`: the voice there is drawn, and the values that
// change are sent as a drag sends its steps (the flush gives way to the next report).
static void morph_moved(int position, void *) {
    int16_t at[PARAM_COUNT];
    explore_morph(ed.morph_a, ed.morph_b, position, MORPH_STEPS, at, ed.locks);
    int sent = 0;
    for (int i = 0; i < PARAM_COUNT; i++) {
        if (param_values[i] == at[i]) continue;
        const ParamDef &p = param_table[i];
        param_values[i] = at[i];
        draw_value(i);
        write_parameter(p.number, param_values[i], p.shift);
        sent = 1;
    }
    if (sent) midi_flush_until_input();
    const EditVariant &v = *ed.variant;
    win_printf_at(*v.window, v.morph_row, MORPH_LINE_COL + MORPH_STEPS + 4, "step %2d of %d",
                  position, MORPH_STEPS);
}

static int morph_key(int key, void *) {
    if (key != KEY_SPACE) return 0;
    toggle_note();
    return 1;
}

// The morph line from the edited voice to the one v.morph_target names, on v's two morph
// rows (the voice sent whole first where the synthesizer may not play it, as the first test
// note does); Enter takes the voice where it rests as one change, Esc puts the edited one back.
static void open_morph(const EditVariant &v) {
    int16_t b[PARAM_COUNT];
    if (!v.morph_target || ed.comparing) {
        beep();
        return;
    }
    focus_hide();
    if (v.morph_target(b) != 0) {
        mouse_events_clear();
        return;
    }
    memcpy(ed.morph_a, param_values, sizeof ed.morph_a);
    memcpy(ed.morph_b, b, sizeof ed.morph_b);
    // Each step sends only what changes: the synthesizer must be playing the voice first.
    if (v.audition && !ed.voice_sent)
        audition();
    else
        live_begin();
    int w = *v.window;
    win_write_cells(w, v.morph_row, 1, 77, "A", PAL_NORMAL);
    win_write_cells(w, v.morph_row, MORPH_LINE_COL + MORPH_STEPS + 2, 1, "B", PAL_NORMAL);
    win_write_cells(w, v.morph_row + 1, 1, 77,
                    "Morph: Left/Right PgUp/PgDn Home/End or drag the line  Enter take  Esc back",
                    PAL_NORMAL);
    Slider line = {.window = w,
                   .row = v.morph_row,
                   .col = MORPH_LINE_COL,
                   .cells = MORPH_STEPS + 1,
                   .position = 0,
                   .moved = morph_moved,
                   .key = morph_key,
                   .ctx = nullptr};
    morph_moved(0, nullptr);
    if (slider_run(&line) == 0) {
        record_change();
    } else {
        apply_values(ed.morph_a);
    }
    for (int r = 0; r < 2; r++) win_write_cells(w, v.morph_row + r, 1, 77, "", PAL_NORMAL);
    if (v.morph_rows_back) v.morph_rows_back();
    draw_border();
    draw_name_line();
    mouse_events_clear();
}

// Acts on an editing key (a whole key). Returns 1 when it was one, 0 when it is left to
// the editor.
static int edit_key(int key) {
    const EditVariant &v = *ed.variant;
    int i = key_target();
    if (key >= '0' && key <= '9') {
        type_value(key);
        return 1;
    }
    if (help_key(key) && v.help) {
        help_show(*v.help);
        mouse_events_clear();
        return 1;
    }
    switch (key) {
    case KEY_SHIFT_TAB:
        focus_on(tab_next(-1));
        return 1;
    case KEY_TAB:
        focus_on(tab_next(1));
        return 1;
    case KEY_UP:
    case KEY_DOWN:
    case KEY_LEFT:
    case KEY_RIGHT:
        if (!v.arrows_focus) return 0;
        arrow_focus(key == KEY_LEFT    ? -1
                    : key == KEY_RIGHT ? 1
                                       : 0,
                    key == KEY_UP     ? -1
                    : key == KEY_DOWN ? 1
                                      : 0);
        return 1;
    case KEY_PGUP:
        set_value(i, param_values[i] + big_step(i));
        return 1;
    case KEY_PGDN:
        set_value(i, param_values[i] - big_step(i));
        return 1;
    case KEY_HOME:
        set_value(i, param_table[i].max);
        return 1;
    case KEY_END:
        set_value(i, 0);
        return 1;
    case '+':
    case '=':
        set_value(i, param_values[i] + 1);
        return 1;
    case '-':
        set_value(i, param_values[i] - 1);
        return 1;
    case 'r':
    case 'R':
        set_value(i, ed.original[i]);
        return 1;
    case KEY_CTRL_Z:
        walk_history(-1);
        return 1;
    case KEY_CTRL_Y:
        walk_history(1);
        return 1;
    case 'c':
    case 'C':
        compare();
        return 1;
    case KEY_SPACE:
        toggle_note();
        return 1;
    case '<':
        move_test_key(-OCTAVE);
        return 1;
    case '>':
        move_test_key(OCTAVE);
        return 1;
    case 'a':
    case 'A':
        if (!v.audition) return 0;
        audition();
        return 1;
    case 'l':
    case 'L':
        toggle_lock();
        return 1;
    case 'v':
    case 'V':
        open_variations();
        return 1;
    case 'm':
    case 'M':
        if (!v.morph_target) return 0;
        open_morph(v);
        return 1;
    default:
        return 0;
    }
}

// The wheel's clicks since the last look: each over a value raises it (wheel up) or
// lowers it by one step. Sending a step gathers input, so the wheel is read again until
// it has nothing more.
static void wheel() {
    for (;;) {
        WheelInfo &w = mouse_read_wheel();
        int clicks = w.clicks;
        if (clicks == 0) return;
        int i = ed.variant->hit(w.x, w.y);
        if (i < 0 || i >= PARAM_COUNT) continue;
        for (int n = clicks < 0 ? -clicks : clicks; n > 0; n--)
            set_value(i, param_values[i] + (clicks < 0 ? 1 : -1));
    }
}

// The pointer moved: the value it rests on, if any, shows its name and meaning on the
// name line, until it leaves.
static void hover(const EditVariant &v) {
    int i = v.hit(mouse_state.x, mouse_state.y);
    if (i >= PARAM_COUNT) i = -1;
    if (i == ed.hover) return;
    ed.hover = i;
    if (i >= 0) ed.key_focus = 0;  // the pointer has come to rest on another value
    draw_name_line();
}

// Each value a drag shows: its meaning on the name line. The value itself is drawn plainly
// while the drag lasts, as the drag draws it; its colour and the bottom border's mark
// follow when the drag ends, so that a step costs the terminal no more than it must.
static void drag_shown(int value) {
    int i = ed.dragging;
    if (i < 0 || i >= PARAM_COUNT) return;
    int was = param_values[i];
    param_values[i] = (int16_t)value;
    if (value != was) draw_name_line();
}

// A left click at pixel (x, y): the value under it is dragged, its name and meaning shown
// on the name line while the drag lasts, and it takes the focus. While the original is
// shown the click only rings the bell.
static void click(const EditVariant &v, int x, int y) {
    int i = v.hit(x, y);
    if (i >= 0 && i < PARAM_COUNT && ed.comparing) {
        beep();
        i = -1;
    }
    if (i >= 0 && i < PARAM_COUNT) {
        const ParamDef &p = param_table[i];
        int row, col;
        v.place(i, &row, &col);
        int shown = ed.focus_shown;
        focus_hide();
        ed.focus = i;
        ed.dragging = i;
        draw_name_line();
        int before = param_values[i];
        int after = drag_value(*v.window, col, row, param_values[i], p.max, panel_places[i].width,
                               p.number, p.shift, drag_shown);
        param_values[i] = (int16_t)after;
        ed.dragging = -1;
        ed.hover = -1;  // the drag put the pointer aside: the next move says where it rests
        if (after != before) record_change();
        if (shown) ed.focus_shown = 1;
        draw_value(i);
        draw_border();
    }
    mouse_events_clear();  // what came while it lasted belonged to the click
    draw_name_line();
}

// Ends what the loop held: the test note is released, the edited values come back when
// the original was shown, and the focus leaves the screen.
static void loop_end() {
    int name_shown = ed.focus_shown || ed.comparing || ed.hover >= 0 || ed.note_line;
    edit_release_note();
    if (ed.comparing) compare();
    focus_hide();
    ed.hover = -1;
    if (name_shown) draw_name_line();  // blank now
}

// Where the arrow keys move a pointer, the keyboard's pointer is drawn for it (`shown` 1)
// without a mouse driver, or taken away (0).
static void place_key_pointer(const EditVariant &v, int shown) {
    if (v.key_pointer) key_pointer_show(shown);
}

void edit_loop(const EditVariant &v) {
    ed.variant = &v;
    if (v.begin) v.begin();
    mouse_show();
    if (v.centre_pointer) {
        mouse_state.x = SCREEN_MIDDLE_X;
        mouse_state.y = SCREEN_MIDDLE_Y;
        mouse_set_position(SCREEN_MIDDLE_X, SCREEN_MIDDLE_Y);
    }
    mouse_events_clear();
    ed.hover = -1;
    place_key_pointer(v, 1);
    // Every press acts where it happened, in the order they came, also when a move came
    // after it before the loop looked.
    for (;;) {
        MousePress press;
        int ended = 0;
        while (!ended && mouse_take_press(&press)) {
            notice_clear();
            if (press.event == MOUSE_RIGHT_DOWN)
                ended = 1;
            else
                click(v, press.x, press.y);
        }
        if (ended || mouse_state.event == MOUSE_RIGHT_DOWN) break;
        if (mouse_state.event == MOUSE_MOVED) hover(v);
        int key = read_waiting_key();
        if (key != KEY_NONE) notice_clear();
        if (key != KEY_NONE && !edit_key(key)) v.key(key);
        wheel();  // after the keys: what the wheel brought is acted on at once
        place_key_pointer(v, 1);
    }
    loop_end();
    mouse_hide();
    place_key_pointer(v, 0);
}

// A voice has been taken up: it is the original for comparing and the start of a fresh
// history; the synthesizer has not been sent it whole yet.
static void voice_taken() {
    memcpy(ed.original, param_values, sizeof ed.original);
    memcpy(ed.history[0], param_values, sizeof param_values);
    ed.history_count = 1;
    ed.history_pos = 0;
    ed.comparing = 0;
    ed.voice_sent = 0;
    draw_locks();
    draw_border();
}

// Reset to 0 and Random Pat have drawn the values plainly and sent them all: the values
// that differ from the voice as taken up are drawn so again, as one change.
static void whole_voice_changed() {
    ed.voice_sent = 1;
    draw_values(0);
    record_change();
    draw_border();
}

// Reset to 0 and Random Pat: every value set to value_of(i) in table order, each sent to
// the synthesizer as it is set, then all drawn plainly and marked as one change.
static void set_whole_voice(const EditActions &a, int (*value_of)(int i)) {
    for (int i = 0; i < PARAM_COUNT; i++) {
        const ParamDef &p = param_table[i];
        param_values[i] = (int16_t)value_of(i);
        send_parameter(p.number, param_values[i], p.shift);
    }
    a.show_all();
    draw_locks();
    whole_voice_changed();
}

static int zero_value(int) { return 0; }

// Asks before a changed voice is left (Quit Edit, New Edit). Returns 1 to leave: the voice
// is as taken up, or the user said Y.
static int may_leave(const EditVariant &v) {
    if (!voice_changed()) return 1;
    char text[80];
    snprintf(text, sizeof text, "Voice %d has changes that are not stored. Leave it? (Y/N)",
             v.voice ? *v.voice : 0);
    int leave = ask_yes_no_box(text);
    text_attr(PAL_MENU);  // as the menu left them, for the way out of Quit Edit
    return leave;
}

// The notice after Print Patch: where the sheet went.
static void printed_notice() {
    char text[NOTICE_CELLS + 1];
    const char *dest = prn_destination();
    if (dest[0] == '|')
        snprintf(text, sizeof text, "The patch sheet went to the print command %s", dest + 1);
    else
        snprintf(text, sizeof text, "The patch sheet was printed to %s", dest);
    edit_notice(text);
}

void edit_voice(const EditVariant &v, const EditActions &a) {
    ed.variant = &v;
    ed.focus = -1;  // each run starts without a focus, nothing on its name line
    ed.focus_shown = 0;
    ed.hover = -1;
    ed.dragging = -1;
    ed.note_line = 0;
    ed.readout_shown = 0;
    ed.comparing = 0;
    ed.locks = 0;
    int choose = 1, menu_again = 0, ended = 0, after_save = 0;
    while (!ended) {
        if (choose) {
            // Left with Esc after a save, the values stay: they are the voice as stored.
            a.choose(after_save);
            voice_taken();
            notice_clear();
            choose = 0;
            after_save = 0;
        }
        if (!menu_again) edit_loop(v);
        menu_again = 0;
        text_attr(PAL_MENU);
        set_menu_colors(PAL_MENU, PAL_MENU_HIGHLIGHT);
        int m =
            popup_menu_keys(1, 2, EDIT_MENU_COUNT, edit_menu_items, "EDIT MENU", 1, v.help, "v");
        switch (m) {
        case EDIT_MENU_COUNT:  // v: the variations screen, then editing again
            open_variations();
            break;
        case EDIT_SAVE_PATCH:
            switch (a.save()) {
            case SAVE_END_COMMAND:
                ended = 1;
                break;
            case SAVE_CHOOSE_VOICE:
                choose = 1;
                after_save = 1;
                break;
            case SAVE_MENU_AGAIN:
                menu_again = 1;
                break;
            case SAVE_EDIT_ON:
                break;
            }
            break;
        case EDIT_PRINT_PATCH: {
            Voice voice;
            current_voice(&voice);
            if (print_patch(&voice) == 0) printed_notice();
            break;
        }
        case EDIT_NEW_EDIT:
            if (may_leave(v))
                choose = 1;
            else
                menu_again = 1;
            break;
        case EDIT_RESET:
            set_whole_voice(a, zero_value);
            break;
        case EDIT_RANDOM:
            set_whole_voice(a, random_value);
            break;
        case EDIT_QUIT:
            if (may_leave(v))
                ended = 1;
            else
                menu_again = 1;
            break;
        default:  // Esc: back to editing
            break;
        }
    }
    ed.variant = nullptr;
}
