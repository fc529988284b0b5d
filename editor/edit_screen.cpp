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
        const PanelPlace &p = panel_places[i];
        if (p.row < r && r < p.row + 4 && p.col < c && c < p.col + 4) return i;
    }
    return -1;
}

// The front panel, by parameter: where each value stands and its width, and its label,
// on the row just above the value or just below it. The picture (screens/EDIT2.SCN, made
// by tools/make_edit2_scn.py from this table) writes the labels there and keeps the
// values' cells blank.
// clang-format off
constexpr PanelPlace panel_places[PARAM_COUNT] = {
    // row col width  label: text row col
    { 3,  3, 2, {"FREQ",    2,  2}},  //  0 Osc Coarse Frequency
    { 3,  7, 2, {"FINE",    4,  6}},  //  1 Osc Fine Frequency
    { 3, 11, 2, {"GLIDE",   2, 10}},  //  2 Osc Glide Rate
    { 3, 16, 1, {"LFO",     4, 15}},  //  3 Osc LFO on/off
    { 3, 19, 2, {"ENV",     2, 19}},  //  4 Osc Envelope Amount
    {17,  3, 1, {"INV",    16,  2}},  //  5 Osc Env Invert
    {17,  7, 2, {"ATT",    16,  7}},  //  6 Osc Env Attack
    {17, 12, 2, {"DEC",    16, 11}},  //  7 Osc Env Decay
    {17, 17, 2, {"SUS",    16, 16}},  //  8 Osc Env Sustain
    {17, 22, 2, {"REL",    16, 21}},  //  9 Osc Env Release
    { 3, 24, 1, {"SAW",     4, 23}},  // 10 Osc Sawtooth on/off
    { 3, 27, 1, {"TRI",     2, 26}},  // 11 Osc Triangle on/off
    { 3, 31, 1, {"PULSE",   4, 29}},  // 12 Osc Pulse on/off
    { 3, 34, 2, {"WIDTH",   2, 32}},  // 13 Osc Pulse Width
    { 3, 38, 1, {"PWM",     4, 37}},  // 14 Osc Pulse LFO Mod
    {11,  3, 2, {"FREQ",   10,  2}},  // 15 LFO Frequency
    {11, 12, 2, {"AMOUNT", 10, 10}},  // 16 LFO Prog Amount
    {11,  8, 1, {"TRI/SQ", 12,  6}},  // 17 LFO Tri/Square Sel
    { 3, 43, 2, {"NOISE",   2, 42}},  // 18 Osc/Noise Mixer
    { 3, 49, 3, {"CUTOFF",  2, 48}},  // 19 Filt Cutoff Freq
    { 3, 54, 2, {"RESO",    4, 53}},  // 20 Filt Resonance
    { 3, 62, 2, {"ENV",     4, 61}},  // 21 Filt Env Amount
    {17, 29, 1, {"INV",    16, 28}},  // 22 Filt Env Invert
    {17, 33, 2, {"ATT",    16, 32}},  // 23 Filt Env Attack
    {17, 38, 2, {"DEC",    16, 37}},  // 24 Filt Env Decay
    {17, 43, 2, {"SUS",    16, 42}},  // 25 Filt Env Sustain
    {17, 48, 2, {"REL",    16, 47}},  // 26 Filt Env Release
    { 3, 59, 1, {"LFO",     2, 58}},  // 27 Filt LFO Mod on/off
    { 3, 70, 1, {"KEYB",    4, 69}},  // 28 Filt Keyboard Amt
    { 3, 66, 2, {"TRI",     2, 65}},  // 29 Filt-Osc Tri Mod Amt
    {17, 55, 2, {"ATT",    16, 54}},  // 30 Amp Env Attack
    {17, 60, 2, {"DEC",    16, 59}},  // 31 Amp Env Decay
    {17, 65, 2, {"SUS",    16, 64}},  // 32 Amp Env Sustain
    {17, 70, 2, {"REL",    16, 69}},  // 33 Amp Env Release
    {11, 67, 2, {"VOLUME", 10, 65}},  // 34 Voice Volume
    {11, 24, 1, {"UNISON", 10, 21}},  // 35 Unison
};
// clang-format on
static_assert(sizeof panel_places / sizeof panel_places[0] == PARAM_COUNT);

namespace {

// Every value is 1 to 3 cells wide, inside the picture's frame; every label stands on the
// row above its value or the row below, over at least one of the value's cells.
constexpr bool labels_beside_values() {
    for (const PanelPlace &p : panel_places) {
        const PanelLabel &l = p.label;
        int length = 0;
        while (l.text[length]) length++;
        if (p.width < 1 || p.width > 3 || p.row < 1 || p.col < 1) return false;
        if (l.row != p.row - 1 && l.row != p.row + 1) return false;
        if (length == 0 || l.col > p.col + p.width - 1 || p.col > l.col + length - 1) return false;
    }
    return true;
}
static_assert(labels_beside_values());

}  // namespace

// Returns the parameter whose label above its value holds screen cell (c, r), or -1.
static int label_at(int c, int r) {
    for (int i = 0; i < PARAM_COUNT; i++) {
        const PanelLabel &l = panel_places[i].label;
        if (l.row != panel_places[i].row - 1 || r != l.row + 1) continue;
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
        const PanelPlace &p = panel_places[i];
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
