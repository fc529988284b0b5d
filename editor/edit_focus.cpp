// The editing loop's keyboard focus: where it is shown, the Tab order, the arrows' move
// to the nearest value, and a value typed at the focus.
#include "editor/edit_internal.h"

#include "platform/platform.h"
#include "ui/mouse.h"
#include "ui/ui.h"
#include "voice/voice.h"

namespace editing {

// Shows the focus on parameter i (moving it from where it was).
void focus_on(int i) {
    int was = ed.focus_shown ? ed.focus : -1;
    ed.focus = i;
    ed.focus_shown = 1;
    ed.key_focus = 1;
    if (was >= 0 && was != i) draw_value_as(was, 0);
    draw_value(i);
    draw_name_line();
}

// Takes the focus off the screen (the index is kept for the next Tab).
void focus_hide() {
    if (!ed.focus_shown) return;
    ed.focus_shown = 0;
    if (ed.focus >= 0) draw_value_as(ed.focus, 0);
}

// The parameter a value key acts on: the focused one, the first before any.
int focused() { return ed.focus >= 0 ? ed.focus : 0; }

// The parameter a value key acts on. Where the keys move a pointer (Edit Disk), the value
// under it once it has come to rest there, unless a key has moved the focus since; else the
// focused one (which the key then draws).
int key_target() {
    if (ed.variant->key_pointer && ed.hover >= 0 && ed.hover < PARAM_COUNT && !ed.key_focus)
        return ed.hover;
    return focused();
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
int tab_next(int step) {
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
void arrow_focus(int dc, int dr) {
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
void type_value(int digit) {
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

}  // namespace editing
