// The editing loop's locks, and the screens that leave locked values alone: the
// variations screen and the morph line.
#include "editor/edit_internal.h"

#include <cstring>

#include "midi/midi.h"
#include "platform/platform.h"
#include "ui/mouse.h"
#include "ui/slider.h"
#include "ui/ui.h"
#include "voice/explore.h"
#include "voice/voice.h"

namespace editing {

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
void draw_locks() {
    for (int i = 0; i < PARAM_COUNT; i++)
        if (param_locked(ed.locks, i)) draw_lock(i);
}

// Locks the focused value against variations and morphs, or frees it.
void toggle_lock() {
    int i = focused();
    focus_on(i);
    ed.locks ^= (ParamLocks)1 << i;
    draw_lock(i);
}

// The variations screen on the edited voice; a variation taken is one change. The
// screen leaves the synthesizer playing a whole voice: the one taken or the edited one.
void open_variations() {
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
void open_morph(const EditVariant &v) {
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

}  // namespace editing
