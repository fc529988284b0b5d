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
#include "print/print.h"
#include "ui/mouse.h"
#include "ui/ui.h"
#include "voice/voice.h"

enum {
    NAME_LINE_ROW = 22,  // the name line: window row 22, column 55
    NAME_LINE_COL = 55,
    SCREEN_MIDDLE_X = 320,  // the middle of the 640 x 200 pointer grid
    SCREEN_MIDDLE_Y = 100,
    HISTORY_MAX = 64,  // voices kept for undo: the one taken up and the last 63 changes
    TEST_KEY = 60,     // the test note: middle C, velocity 100
    TEST_VELOCITY = 100,
};

// The editing state of the voice being edited.
static struct {
    const EditVariant *variant;     // the loop that runs, nullptr outside it
    int focus;                      // the focused parameter; -1 before the first
    int focus_shown;                // 1 while the focus is drawn (from a focus key or the
                                    // wheel until the loop ends)
    int comparing;                  // 1 while the original values are shown and sounding
    int note_held;                  // 1 while the test note sounds
    int16_t original[PARAM_COUNT];  // the voice as it was taken up
    int16_t edited[PARAM_COUNT];    // the edited values, kept while comparing
    int16_t history[HISTORY_MAX][PARAM_COUNT];  // history[0..count-1], oldest first
    int history_count;
    int history_pos;  // the entry param_values holds
} ed = {
    .variant = nullptr,
    .focus = -1,
    .focus_shown = 0,
    .comparing = 0,
    .note_held = 0,
    .original = {},
    .edited = {},
    .history = {},
    .history_count = 0,
    .history_pos = 0,
};

static const char original_text[] = "ORIGINAL";

// Draws parameter i's value at its place, in the focus colours when `focused`, else in
// the window's own.
static void draw_value_as(int i, int focused) {
    const EditVariant &v = *ed.variant;
    const ParamDef &p = param_table[i];
    int row, col;
    v.place(i, &row, &col);
    if (focused) {
        const int width = p.width & 7;  // a value is 1 to 3 cells wide
        char text[16];
        snprintf(text, sizeof text, "%*d", width, param_values[i]);
        win_write_cells(*v.window, row, col, width, text, PAL_MENU);
    } else {
        win_gotoxy(*v.window, row, col);
        win_printf(*v.window, "%*d", p.width, param_values[i]);
    }
}

// Draws parameter i's value as the focus says.
static void draw_value(int i) { draw_value_as(i, ed.focus_shown && i == ed.focus); }

// The name line as the state says: "ORIGINAL" while comparing, the focused parameter's
// name while the focus is shown, else blank.
static void draw_name_line() {
    int w = *ed.variant->window;
    win_puts_at(w, NAME_LINE_ROW, NAME_LINE_COL, edit_name_blank);
    if (ed.comparing)
        win_puts_at(w, NAME_LINE_ROW, NAME_LINE_COL, original_text);
    else if (ed.focus_shown && ed.focus >= 0)
        win_puts_at(w, NAME_LINE_ROW, NAME_LINE_COL, param_table[ed.focus].name);
}

// Shows the focus on parameter i (moving it from where it was).
static void focus_on(int i) {
    int was = ed.focus_shown ? ed.focus : -1;
    ed.focus = i;
    ed.focus_shown = 1;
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
    focus_on(i);
    if (value == param_values[i]) return;
    param_values[i] = (int16_t)value;
    draw_value(i);
    send_parameter(p.number, value, p.shift);
    record_change();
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
    draw_name_line();
}

// Sounds the test note, or releases it.
static void toggle_note() {
    if (ed.note_held)
        note_off(TEST_KEY);
    else
        note_on(TEST_KEY, TEST_VELOCITY);
    ed.note_held = !ed.note_held;
}

void edit_release_note() {
    if (ed.note_held) toggle_note();
}

// Sends all 36 values, so that the synthesizer plays the voice being edited.
static void audition() {
    for (int i = 0; i < PARAM_COUNT; i++)
        write_parameter(param_table[i].number, param_values[i], param_table[i].shift);
    midi_flush();
}

// The parameter a value key acts on: the focused one, the first before any.
static int focused() { return ed.focus >= 0 ? ed.focus : 0; }

// An eighth of parameter i's range, at least one step.
static int big_step(int i) {
    int n = param_table[i].max / 8;
    return n < 1 ? 1 : n;
}

// Acts on an editing key (a whole key). Returns 1 when it was one, 0 when it is left to
// the editor.
static int edit_key(int key) {
    int i = focused();
    switch (key) {
    case KEY_SHIFT_TAB:
        focus_on(ed.focus <= 0 ? PARAM_COUNT - 1 : ed.focus - 1);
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
    case KEY_TAB:
        focus_on(ed.focus < 0 || ed.focus == PARAM_COUNT - 1 ? 0 : ed.focus + 1);
        return 1;
    case '+':
    case '=':
        set_value(i, param_values[i] + 1);
        return 1;
    case '-':
        set_value(i, param_values[i] - 1);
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
    case 'a':
    case 'A':
        if (!ed.variant->audition) return 0;
        audition();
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

// A left click at pixel (x, y): the value under it is dragged, its name shown on the name
// line while the drag lasts, and it takes the focus. While the original is shown the
// click only rings the bell.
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
        win_puts_at(*v.window, NAME_LINE_ROW, NAME_LINE_COL, p.name);
        int before = param_values[i];
        param_values[i] = (int16_t)drag_value(*v.window, col, row, param_values[i], p.max, p.width,
                                              p.number, p.shift);
        if (param_values[i] != before) record_change();
        if (shown) {
            ed.focus_shown = 1;
            draw_value(i);
        }
    }
    mouse_events_clear();  // what came while it lasted belonged to the click
    draw_name_line();
}

// Ends what the loop held: the test note is released, the edited values come back when
// the original was shown, and the focus leaves the screen.
static void loop_end() {
    int name_shown = ed.focus_shown || ed.comparing;
    edit_release_note();
    if (ed.comparing) compare();
    focus_hide();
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
    place_key_pointer(v, 1);
    // Every press acts where it happened, in the order they came, also when a move came
    // after it before the loop looked.
    for (;;) {
        MousePress press;
        int ended = 0;
        while (!ended && mouse_take_press(&press)) {
            if (press.event == MOUSE_RIGHT_DOWN)
                ended = 1;
            else
                click(v, press.x, press.y);
        }
        if (ended || mouse_state.event == MOUSE_RIGHT_DOWN) break;
        wheel();
        int key = read_waiting_key();
        if (key != KEY_NONE && !edit_key(key)) v.key(key);
        place_key_pointer(v, 1);
    }
    loop_end();
    mouse_hide();
    place_key_pointer(v, 0);
    ed.variant = nullptr;
}

// A voice has been taken up: it is the original for comparing and the start of a fresh
// history.
static void voice_taken() {
    memcpy(ed.original, param_values, sizeof ed.original);
    memcpy(ed.history[0], param_values, sizeof param_values);
    ed.history_count = 1;
    ed.history_pos = 0;
    ed.comparing = 0;
}

void edit_voice(const EditVariant &v, const EditActions &a) {
    ed.focus = -1;  // each run starts without a focus
    int choose = 1;
    for (;;) {
        if (choose) {
            a.choose();
            voice_taken();
            choose = 0;
        }
        edit_loop(v);
        text_attr(PAL_MENU);
        set_menu_colors(PAL_MENU, PAL_MENU_HIGHLIGHT);
        int m = popup_menu(1, 2, EDIT_MENU_COUNT, edit_menu_items, "EDIT MENU", 1);
        switch (m) {
        case EDIT_SAVE_PATCH:
            switch (a.save()) {
            case -1:
                return;
            case 0:
                choose = 1;
                break;
            default:  // nothing saved: back to editing the same values
                break;
            }
            break;
        case EDIT_PRINT_PATCH: {
            Voice voice;
            current_voice(&voice);
            print_patch(&voice);
            break;
        }
        case EDIT_NEW_EDIT:
            choose = 1;
            break;
        case EDIT_RESET:
            a.reset();
            record_change();
            break;
        case EDIT_RANDOM:
            a.randomise();
            record_change();
            break;
        case EDIT_QUIT:
            return;
        default:  // Esc: back to editing
            break;
        }
    }
}
