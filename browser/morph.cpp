// The voice library's screen: what the synthesizer plays from it, the voice chosen sent
// whole (audition), the test note, and the morph line between two voices.
#include "browser/browser_internal.h"

#include <cstdio>
#include <cstring>

#include "midi/midi.h"
#include "ui/keys.h"
#include "ui/slider.h"
#include "ui/ui.h"
#include "voice/explore.h"

namespace libscreen {

namespace {

// A morph line between two voices of the list: where it starts and ends, and what the
// synthesizer was last sent (the values each step compares against).
struct Morph {
    int16_t a[PARAM_COUNT], b[PARAM_COUNT];
    int16_t sent[PARAM_COUNT];
};
Morph morph;

// The morph line moved: the voice at that step, its changed values sent as a drag sends
// them (the flush gives way to the next report), and the step shown.
void morph_moved(int position, void *) {
    int16_t at[PARAM_COUNT];
    explore_morph(morph.a, morph.b, position, MORPH_STEPS, at, 0);
    int sent = 0;
    for (int i = 0; i < PARAM_COUNT; i++) {
        if (at[i] == morph.sent[i]) continue;
        morph.sent[i] = at[i];
        write_parameter(param_table[i].number, at[i], param_table[i].shift);
        sent = 1;
    }
    if (sent) midi_flush_until_input();
    char text[32];
    snprintf(text, sizeof text, "step %2d of %d", position, MORPH_STEPS);
    win_write_cells(browser.window, STATUS_ROW, MORPH_LINE_COL + MORPH_STEPS + 4, 14, text,
                    PAL_NORMAL);
}

int morph_key(int key, void *) {
    if (key != KEY_SPACE) return 0;
    toggle_note();
    return 1;
}

}  // namespace

// Sends the chosen voice's 36 values, so the synthesizer plays it without storing it.
void audition() {
    Row *r = chosen();
    if (!r) return;
    live_begin();
    for (int i = 0; i < PARAM_COUNT; i++)
        write_parameter(param_table[i].number, r->values[i], param_table[i].shift);
    midi_flush();
    browser.sent = r->id;
    say("Sent to the synthesizer (not stored).");
}

void release_note() {
    if (browser.note_held) note_off(TEST_KEY);
    browser.note_held = 0;
}

void toggle_note() {
    if (browser.note_held) {
        release_note();
        return;
    }
    Row *r = chosen();
    if (r && browser.sent != r->id) audition();
    note_on(TEST_KEY, TEST_VELOCITY);
    browser.note_held = 1;
}

// A morph between two voices: the two marked, or the one marked and the one chosen.
// Their values are sent whole at the start (the synthesizer then plays A); Enter stores
// the voice where the line rests into a program the user names, asked as s asks; Esc
// puts A back.
void run_morph() {
    int64_t ends[2] = {};
    int marked = browser.mark_count;
    for (int k = 0; k < marked && k < 2; k++) ends[k] = browser.marks[k];
    int64_t here = browser.count ? browser.ids[browser.selected] : 0;
    if (marked == 1 && here && here != ends[0]) ends[marked++] = here;
    if (marked != 2) {
        beep();
        say("Mark a voice (Ins), then m on another: a morph between them.");
        return;
    }
    static Row rows[2];
    for (int k = 0; k < 2; k++) {
        Row *r = row_of(ends[k]);
        if (!r) {
            say(browser.library->error);
            return;
        }
        rows[k] = *r;
    }
    memcpy(morph.a, rows[0].values, sizeof morph.a);
    memcpy(morph.b, rows[1].values, sizeof morph.b);
    memcpy(morph.sent, morph.a, sizeof morph.sent);
    live_begin();
    for (int i = 0; i < PARAM_COUNT; i++)
        write_parameter(param_table[i].number, morph.a[i], param_table[i].shift);
    midi_flush();
    browser.sent = 0;
    char names[2][BANK_NAME_SIZE + 1];
    for (int k = 0; k < 2; k++) bank_name_shown(rows[k].name, names[k]);
    char line[WIDTH + 24];
    snprintf(line, sizeof line, " A%*sB", MORPH_STEPS + 3, "");
    draw_line(STATUS_ROW, line, PAL_NORMAL);
    snprintf(line, sizeof line, " %.20s to %.20s: arrows or drag  Enter store  Esc back", names[0],
             names[1]);
    draw_line(KEYS_ROW, line, PAL_NORMAL);
    Slider sl = {.window = browser.window,
                 .row = STATUS_ROW,
                 .col = MORPH_LINE_COL,
                 .cells = MORPH_STEPS + 1,
                 .position = 0,
                 .moved = morph_moved,
                 .key = morph_key,
                 .ctx = nullptr};
    morph_moved(0, nullptr);
    int taken = slider_run(&sl) == 0;
    if (!taken) {
        morph_moved(0, nullptr);  // A again
        say("Morph left.");
        return;
    }
    int16_t at[PARAM_COUNT];
    explore_morph(morph.a, morph.b, sl.position, MORPH_STEPS, at, 0);
    static char nibbles[1][VOICE_NIBBLES];
    pack_values(at, nibbles[0]);
    browser.store_to =
        prompt_voice_number(10, "Enter the program to store the voice in", browser.store_to);
    char text[TEXT];
    snprintf(text, sizeof text, "Step %d of %d stored as program %d.", sl.position, MORPH_STEPS,
             browser.store_to);
    store_voices(browser.store_to, 1, nibbles, text);
}

}  // namespace libscreen
