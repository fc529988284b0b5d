// The edit screen machinery shared by both voice editors: where a value stands, the hit
// test of the front-panel screen, drawing all values, and entering a value by dragging the
// mouse (every step sent to the synthesizer at once).
#include <cstdlib>
#include <cstring>

#include "editor/editor.h"

#include "midi/midi.h"
#include "ui/mouse.h"
#include "ui/ui.h"
#include "voice/voice.h"

// The EDIT MENU of both editors, in menu order.
const char *const edit_menu_items[EDIT_MENU_COUNT] = {
    "  Save Patch   ", "  Print Patch  ", "  New Edit     ",
    "  Reset to 0   ", "  Random Pat   ", "  Quit Edit    ",
};
static_assert(sizeof(edit_menu_items) / sizeof(edit_menu_items[0]) == EDIT_MENU_COUNT,
              "one text per EDIT MENU item");

const char edit_help_line[] = "Mouse left to edit, Mouse right or ESC to end";
const char edit_name_blank[] = "                     ";

// Returns the index of the parameter whose hit zone on the front-panel screen holds the
// pixel position (y, x): the three rows and three columns of screen cells starting at the
// value's first cell. -1 when none does.
int param_at(int y, int x) {
    int c = x / 8;
    int r = y / 8;
    for (int i = 0; i < PARAM_COUNT; i++) {
        const ParamDef &p = param_table[i];
        if (p.row < r && r < p.row + 4 && p.col < c && c < p.col + 4) return i;
    }
    return -1;
}

// The label of each value on the front-panel picture, by parameter: its text and its
// window position, on the row just above the value or just below it. The picture
// (screens/EDIT2.SCN, made by tools/make_edit2_scn.py from this table) writes them there.
// clang-format off
const PanelLabel panel_labels[PARAM_COUNT] = {
    {"FREQ", 2, 2},   {"FINE", 4, 6},    {"GLIDE", 2, 10},  {"LFO", 4, 15},
    {"ENV", 2, 19},   {"INV", 16, 2},    {"ATT", 16, 7},    {"DEC", 16, 11},
    {"SUS", 16, 16},  {"REL", 16, 21},   {"SAW", 4, 23},    {"TRI", 2, 26},
    {"PULSE", 4, 29}, {"WIDTH", 2, 32},  {"PWM", 4, 37},    {"FREQ", 10, 2},
    {"AMOUNT", 10, 10}, {"TRI/SQ", 12, 6}, {"NOISE", 2, 42}, {"CUTOFF", 2, 48},
    {"RESO", 4, 53},  {"ENV", 4, 61},    {"INV", 16, 28},   {"ATT", 16, 32},
    {"DEC", 16, 37},  {"SUS", 16, 42},   {"REL", 16, 47},   {"LFO", 2, 58},
    {"KEYB", 4, 69},  {"TRI", 2, 65},    {"ATT", 16, 54},   {"DEC", 16, 59},
    {"SUS", 16, 64},  {"REL", 16, 69},   {"VOLUME", 10, 65}, {"UNISON", 10, 21},
};
// clang-format on
static_assert(sizeof panel_labels / sizeof panel_labels[0] == PARAM_COUNT);

// Returns the parameter whose label above its value holds screen cell (c, r), or -1.
static int label_at(int c, int r) {
    for (int i = 0; i < PARAM_COUNT; i++) {
        const PanelLabel &l = panel_labels[i];
        if (l.row != param_table[i].row - 1 || r != l.row + 1) continue;
        int first = l.col + 1, last = l.col + (int)strlen(l.text);
        if (first <= c && c <= last) return i;
    }
    return -1;
}

int panel_target_at(int y, int x) {
    int i = param_at(y, x);
    return i >= 0 ? i : label_at(x / 8, y / 8);
}

// Draws the 36 current values at their places in `window`, right-aligned in their widths.
void show_all_values(int window) {
    for (int i = 0; i < PARAM_COUNT; i++) {
        const ParamDef &p = param_table[i];
        win_gotoxy(window, p.row, p.col);
        win_printf(window, "%*d", p.width, param_values[i]);
    }
}

// Returns the divisor that scales a large motion reading for a parameter of maximum `max`:
// 2000 over the maximum held within 1 to 128.
static int drag_divisor(int max) { return 2000 / drag_limit(max); }

// Returns `max` held within 1 to 128: the largest value a drag can reach.
int drag_limit(int max) {
    int limit = max;
    if (limit < 1) limit = 1;
    if (limit > 128) limit = 128;
    return limit;
}

// Returns the value after one drag pass that read `dv` mickeys of vertical motion
// (positive is downward): a small reading (-8 < dv < 8) moves the value by itself, a
// larger one by dv / divisor; up raises the value. The result is held within 0 and the
// limit of `max`.
int drag_step(int value, int dv, int max) {
    int limit = drag_limit(max);
    int step = (dv > -8 && dv < 8) ? dv : dv / drag_divisor(max);
    value -= step;
    if (value > limit) value = limit;
    if (value < 0) value = 0;
    return value;
}

// Lets the user change a value by holding the left button and moving the mouse up or
// down. The value is shown at window position (row, col) of `window` in `width` cells,
// and every pass sends it to the synthesizer as controller `number` (shifted by `shift`).
// The pointer is held on the value while the drag lasts and is left one cell up and left
// of it afterwards. `shown`, when given, is told each value as soon as it is drawn.
// Returns the new value; the unchanged value when the left button was not held (or
// another button was down too) at the start.
int drag_value(int window, int col, int row, int value, int max, int width, int number, int shift,
               void (*shown)(int value)) {
    midi_flush();
    while (mouse_button_press(0).status == 1) {
        int dv = mouse_read_motion().vertical;
        mouse_set_position((col + 1) * 8, (row + 1) * 8);
        value = drag_step(value, dv, max);
        win_gotoxy(window, row, col);
        win_printf(window, "%*d", width, value);
        if (shown) shown(value);
        send_parameter(number, value, shift);
    }
    mouse_set_position(col * 8 + 1, row * 8 + 1);
    return value;
}

int random_value(int i) { return rand() % (param_table[i].max + 1); }
