// The editing loop's changes: one value set, the undo history walked, the original shown
// for comparing, and the whole-voice sets (Reset to 0, Random Pat).
#include "editor/edit_internal.h"

#include <cstring>

#include "midi/midi.h"
#include "platform/platform.h"
#include "ui/ui.h"
#include "voice/voice.h"

namespace editing {

// Notes param_values as a change: it becomes the newest history entry, and what could
// have been redone is dropped. With a full history the oldest entry goes.
void record_change() {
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
void apply_values(const int16_t *values) {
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
void set_value(int i, int value) {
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
void walk_history(int step) {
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
void compare() {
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

// Makes `values` the edited voice as one change, drawing and sending what differs.
void take_values(const int16_t *values) {
    apply_values(values);
    record_change();
    draw_border();
}

// A voice has been taken up: it is the original for comparing and the start of a fresh
// history; the synthesizer has not been sent it whole yet.
void voice_taken() {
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
void set_whole_voice(const EditActions &a, int (*value_of)(int i)) {
    for (int i = 0; i < PARAM_COUNT; i++) {
        const ParamDef &p = param_table[i];
        param_values[i] = (int16_t)value_of(i);
        send_parameter(p.number, param_values[i], p.shift);
    }
    a.show_all();
    draw_locks();
    whole_voice_changed();
}

}  // namespace editing
