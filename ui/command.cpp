// The opening and closing of a full-screen command: its window, and the failure it kept
// told on the way out, before the window goes.
#include "ui/ui.h"

void command_open(CommandScreen *s, const char *title, int right) {
    set_colors(PAL_NORMAL, PAL_NORMAL);
    s->window = win_open(0, 0, 24, right, 1);
    s->message = nullptr;
    if (title) win_title(s->window, title, 0);
}

void command_close(CommandScreen *s) {
    if (s->message) failure_box(s->message);
    win_close(s->window);
    s->window = -1;
}
