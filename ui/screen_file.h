// Screen text files (TITLE.SCN, EDIT2.SCN): 22 lines drawn onto the interior of a
// full-screen bordered window.
#pragma once

enum { SCREEN_FILE_LINES = 22 };

// Draws the screen file `name` (found as data_file_open finds it) into `window`.
// Returns 0, or -1 when it cannot be opened (nothing is drawn then).
int draw_screen_file(int window, const char *name);

// Draws TITLE.SCN; when it is missing, says so in a message box. Returns 0 when it was
// drawn, -1 when it is missing.
int show_title_screen(int window);

// Draws EDIT2.SCN; returns 0, or -1 after saying it is missing.
int load_edit_screen(int window);
