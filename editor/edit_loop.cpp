// The editing loop and the EDIT MENU that both voice editors run: the loop waits for
// clicks, the wheel and keys on the editor's window and changes values with them; the menu
// dispatch moves between choosing a voice, editing it and the menu's items. What differs
// between the editors comes in as an EditVariant (the loop) and EditActions (the menu).
//
// Besides dragging, the loop keeps a keyboard focus on one value, an undo history of the
// changes made to the voice, the voice as it was taken up (for comparing), and a test
// note. A change is one drag (press to release), one key or wheel step, one Reset to 0 or
// one Random Pat; each is sent as the drag sends its steps.
//
// This file holds the state, the loop and the menu, the keys, clicks and wheel, and the
// test note; the other edit_*.cpp files hold the rest (editor/edit_internal.h).
#include "editor/edit_internal.h"

#include <cstring>

#include "midi/midi.h"
#include "platform/platform.h"
#include "print/print.h"
#include "ui/help.h"
#include "ui/mouse.h"
#include "ui/ui.h"
#include "voice/voice.h"

namespace editing {

// The editing state: set up by edit_voice for each run.
EditState ed = {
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

// Sends all 36 values, so that the synthesizer plays the voice being edited.
void audition() {
    live_begin();
    for (int i = 0; i < PARAM_COUNT; i++)
        write_parameter(param_table[i].number, param_values[i], param_table[i].shift);
    midi_flush();
    ed.voice_sent = 1;
}

// Sounds the test note, or releases it. Where the synthesizer does not play the voice by
// itself (v.audition), the first note after the voice came sends the voice first.
void toggle_note() {
    if (ed.note_held) {
        note_off(ed.test_key);
    } else {
        if (ed.variant && ed.variant->audition && !ed.voice_sent) audition();
        note_on(ed.test_key, TEST_VELOCITY);
    }
    ed.note_held = !ed.note_held;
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

// An eighth of parameter i's range, at least BIG_STEP_MIN.
static int big_step(int i) {
    int n = param_table[i].max / 8;
    return n < BIG_STEP_MIN ? BIG_STEP_MIN : n;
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

}  // namespace editing

using namespace editing;

void edit_release_note() {
    if (ed.note_held) toggle_note();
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
