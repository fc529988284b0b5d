// A line to slide along: a row of cells in a window with a marker on one of them, moved by
// the keys (Left, Right, PgUp, PgDn, Home, End) or by dragging it with the left button.
// Each position reached is told at once, so the caller can make it heard while the marker
// moves; what a position means is the caller's (a morph between two voices).
#pragma once

// One line and what it tells.
struct Slider {
    int window;    // the window it is drawn in
    int row, col;  // interior position of its first cell
    int cells;     // its length: positions 0 to cells - 1 (2 to 76)
    int position;  // where the marker rests
    // Told each new position as soon as it is drawn (a drag pass or a key); nullptr: none.
    void (*moved)(int position, void *ctx);
    // Told every other key; returns 1 when it acted on it (Space for a test note), 0 to
    // ring the bell. nullptr: every other key rings the bell.
    int (*key)(int key, void *ctx);
    void *ctx;
};

// Draws the line with its marker at s->position, in the window's colours.
void slider_draw(const Slider *s);
// Runs the line until Enter (returns 0, the position in s->position) or Esc or the right
// button (returns -1, s->position where the marker was left). The arrows move one cell,
// PgUp and PgDn an eighth of the line (at least 2), Home and End to its ends; a left press
// on the line puts the marker under the pointer and, while the button is held, the marker
// follows the pointer's column.
int slider_run(Slider *s);
