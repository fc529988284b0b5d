// The voice editors: the edit screen machinery (hit test, values, dragging, the keyboard
// standing in for the mouse) and the editor in synth and the editor on disk.
#pragma once

int param_at(int y, int x);
void show_all_values(int window);
int drag_value(int window, int col, int row, int value, int max, int width, int number,
               int shift);
void poll_keys_as_mouse();

// A fresh value for parameter i from the pseudo-random generator, within 0 to its max
// (Random Pat in both editors).
int random_value(int i);

enum {
    EDIT_SAVE_PATCH, EDIT_PRINT_PATCH, EDIT_NEW_EDIT, EDIT_RESET, EDIT_RANDOM, EDIT_QUIT,
    EDIT_MENU_COUNT
};
extern const char *const edit_menu_items[6];

// The editor in synth's window, kept open once made.
extern int edit_window;
extern int edit_screen_ready;

void edit_synth_voice();
void edit_disk_voice();

// The arithmetic of one drag pass, on its own so that it can be checked by table:
// drag_limit is `max` held within 1 to 128; drag_step returns the value after a pass
// that read `dv` mickeys of vertical motion (positive downward), within 0 to the limit.
int drag_limit(int max);
int drag_step(int value, int dv, int max);

// The hit test of the editor on disk's two-column listing: the parameter index whose
// value field holds text cell (c, r) (its last two cells), or -1.
int listing_param_at(int c, int r);

// The help line of both editors and the 21 spaces that blank the name line.
extern const char edit_help_line[];
extern const char edit_name_blank[];
