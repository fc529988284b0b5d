// The voice editors: the edit screen machinery (hit test, values, dragging, the keyboard
// standing in for the mouse) and the editor in synth and the editor on disk.
#pragma once

int param_at(int y, int x);
void show_all_values(int window);
int drag_value(int window, int col, int row, int value, int max, int width, int number,
               int shift);
void poll_keys_as_mouse();

extern const char *const edit_menu_items[6];

// The editor in synth's window, kept open once made.
extern int edit_window;
extern int edit_screen_ready;

void edit_synth_voice();
void edit_disk_voice();
