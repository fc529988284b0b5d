// The editing loop's parts shared by its files, for editor/ alone: the places and sizes it
// draws at, its state for one run (ed) and what each file gives the others. edit_loop.cpp
// holds the state, the loop, the EDIT MENU, the keys and the test note; edit_focus.cpp the
// focus, its Tab order and the arrows; edit_name_line.cpp the values' colours, the bottom
// border, the name line and its readout; edit_undo.cpp the changes and their undo, the
// comparing and the whole-voice sets; edit_morph.cpp the locks, variations and the morph line.
#pragma once

#include <cstdint>

#include "editor/editor.h"
#include "voice/explore.h"
#include "voice/voice.h"

namespace editing {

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
struct EditState {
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
};

// The editing state: set up by edit_voice for each run.
extern EditState ed;

// --- edit_loop.cpp: the test note ---

// Sends all 36 values, so that the synthesizer plays the voice being edited.
void audition();
// Sounds the test note, or releases it (the voice sent first where it must be).
void toggle_note();

// --- edit_focus.cpp: the focus ---

// Shows the focus on parameter i (moving it from where it was).
void focus_on(int i);
// Takes the focus off the screen (the index is kept for the next Tab).
void focus_hide();
// The parameter a value key acts on: the focused one, the first before any.
int focused();
// The parameter a value key acts on, where the keys move a pointer the one under it.
int key_target();
// The value after (step 1) or before (-1) the focus in the Tab order, going round.
int tab_next(int step);
// Moves the focus the way of an arrow key (dc, dr); from no focus yet, to the first value.
void arrow_focus(int dc, int dr);
// A digit typed: the entry at the focused value; Enter sets it as one change.
void type_value(int digit);

// --- edit_name_line.cpp: the values' colours, the border, the name line ---

// Returns 1 when the edited voice differs from the voice as it was taken up, else 0.
int voice_changed();
// Draws parameter i's value at its place, in the focus colours when `focused`.
void draw_value_as(int i, int focused);
// Draws parameter i's value as the focus says.
void draw_value(int i);
// Draws every value that differs from a plain listing (`all`: every value).
void draw_values(int all);
// Draws the bottom border as the state says (ORIGINAL, the voice's number, the *).
void draw_border();
// Draws the name line as the state says.
void draw_name_line();
// Takes a notice away: the help line, and the name line as the state says.
void notice_clear();
// Draws the name line while the test note's key changes: "Test note C4".
void draw_note_line();

// --- edit_undo.cpp: changes, undo, comparing, whole-voice sets ---

// Notes param_values as a change: the newest history entry (what could be redone dropped).
void record_change();
// Makes param_values `values`, drawing and sending every parameter that changes.
void apply_values(const int16_t *values);
// Sets parameter i to `value` (held within its range) as one change; the bell while comparing.
void set_value(int i, int value);
// Moves through the history by `step` (-1 undo, 1 redo); the bell when nothing is that way.
void walk_history(int step);
// Switches between the edited values and the voice as it was taken up.
void compare();
// Makes `values` the edited voice as one change, drawing and sending what differs.
void take_values(const int16_t *values);
// A voice has been taken up: the original for comparing, the start of a fresh history.
void voice_taken();
// Sets every value to value_of(i) and sends it, then draws them all as one change.
void set_whole_voice(const EditActions &a, int (*value_of)(int i));

// --- edit_morph.cpp: locks, variations and the morph line ---

// Draws the marks of every locked value (after the values were drawn afresh).
void draw_locks();
// Locks the focused value against variations and morphs, or frees it.
void toggle_lock();
// The variations screen on the edited voice; a variation taken is one change.
void open_variations();
// The morph line from the edited voice to the one v.morph_target names.
void open_morph(const EditVariant &v);

}  // namespace editing
