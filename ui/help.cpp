// The help window and the hint lines, both from a screen's one table of keys.
#include "ui/help.h"

#include <cstdio>
#include <cstring>

#include "ui/mouse.h"
#include "ui/ui.h"

int help_hint_line(const HelpTable &t, int line, char *out, int size) {
    if (size <= 0) return -1;
    out[0] = 0;
    int len = 0;
    for (int i = 0; i < t.count; i++) {
        const HelpEntry &e = t.entries[i];
        if (!e.hint || e.line != line) continue;
        int n = snprintf(out + len, (size_t)(size - len), "%s%s", len ? "  " : "", e.hint);
        if (n < 0 || n >= size - len) return -1;
        len += n;
    }
    return len;
}

int help_key(int key) { return key == KEY_F1 || key == '?'; }

void help_show(const HelpTable &t) {
    int rows = t.count < HELP_LINES ? t.count : HELP_LINES;
    int top = (25 - (rows + 2)) / 2;
    int saved = text_attr(-1);
    set_colors(PAL_PROMPT, PAL_PROMPT);
    int h = win_open(top, 1, top + rows + 1, 78, 2);
    if (h >= 0) {
        if (t.title) win_title(h, t.title, 0);
        win_footer(h, "[ Any key or click closes ]");
        for (int i = 0; i < rows; i++) {
            char line[HELP_KEYS_CELLS + HELP_DOES_CELLS + 4];
            snprintf(line, sizeof line, " %-*.*s %.*s", HELP_KEYS_CELLS, HELP_KEYS_CELLS,
                     t.entries[i].keys, HELP_DOES_CELLS, t.entries[i].does);
            win_puts_at(h, i, 0, line);
        }
        mouse_events_clear();
        for (;;) {
            MousePress press;
            if (mouse_take_press(&press)) break;
            if (read_waiting_key() != KEY_NONE) break;
        }
        mouse_events_clear();
        win_close(h);
    }
    set_colors(saved, saved);
}
