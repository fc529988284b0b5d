// The line to slide along: drawing it, its keys and the drag of its marker.
#include "ui/slider.h"

#include <cstring>

#include "ui/keys.h"
#include "ui/mouse.h"
#include "ui/ui.h"

namespace {

enum {
    CELLS_MIN = 2,
    CELLS_MAX = 76,
    LINE_GLYPH = 0xC4,    // ─
    MARKER_GLYPH = 0xDB,  // █
    WAIT_US = 5000,       // a drag pass that moved nothing waits this long for input at most
};

int held(const Slider *s, int p) { return p < 0 ? 0 : p >= s->cells ? s->cells - 1 : p; }

// Moves the marker to p (held to the line), drawing and telling it when it moved.
void move_to(Slider *s, int p) {
    p = held(s, p);
    if (p == s->position) return;
    s->position = p;
    slider_draw(s);
    if (s->moved) s->moved(p, s->ctx);
}

// The position under screen column `x_cell`, for a line whose first cell is at screen
// column first.
int position_at(const Slider *s, int x_cell) { return held(s, x_cell - (s->col + 1)); }

// A left press at screen cell (c, r): on the line, the marker goes there and follows the
// pointer while the button is held.
void drag(Slider *s, int c, int r) {
    if (r != s->row + 1 || c < s->col + 1 || c > s->col + s->cells) return;
    move_to(s, position_at(s, c));
    while (mouse_button_press(0).status == 1) {
        int p = position_at(s, mouse_state.x / 8);
        if (p != s->position)
            move_to(s, p);
        else
            platform_wait_input(WAIT_US, -1);
    }
}

}  // namespace

void slider_draw(const Slider *s) {
    if (s->cells < CELLS_MIN || s->cells > CELLS_MAX) return;
    char line[CELLS_MAX + 1];
    memset(line, LINE_GLYPH, (size_t)s->cells);
    line[s->cells] = 0;
    line[held(s, s->position)] = (char)MARKER_GLYPH;
    win_gotoxy(s->window, s->row, s->col);
    win_puts(s->window, line);
}

int slider_run(Slider *s) {
    if (s->cells < CELLS_MIN || s->cells > CELLS_MAX) return -1;
    s->position = held(s, s->position);
    slider_draw(s);
    int big = s->cells / 8 < 2 ? 2 : s->cells / 8;
    mouse_events_clear();
    mouse_show();
    int result = -1;
    for (;;) {
        MousePress press;
        int ended = 0;
        while (!ended && mouse_take_press(&press)) {
            if (press.event == MOUSE_RIGHT_DOWN)
                ended = 1;
            else
                drag(s, press.x / 8, press.y / 8);
        }
        if (ended) break;
        int key = read_waiting_key();
        if (key == KEY_NONE) continue;
        if (key == KEY_ENTER) {
            result = 0;
            break;
        }
        if (key == KEY_ESC) break;
        switch (key) {
        case KEY_LEFT:
            move_to(s, s->position - 1);
            break;
        case KEY_RIGHT:
            move_to(s, s->position + 1);
            break;
        case KEY_PGUP:
            move_to(s, s->position - big);
            break;
        case KEY_PGDN:
            move_to(s, s->position + big);
            break;
        case KEY_HOME:
            move_to(s, 0);
            break;
        case KEY_END:
            move_to(s, s->cells - 1);
            break;
        default:
            if (!s->key || !s->key(key, s->ctx)) beep();
            break;
        }
    }
    mouse_hide();
    mouse_events_clear();
    return result;
}
