// Screen text files: TITLE.SCN and EDIT2.SCN, 22 lines of code page 437 text drawn onto
// the interior of a full-screen bordered window in its text attribute.
#include "ui/screen_file.h"

#include <cstdio>

#include "platform/platform.h"
#include "ui/ui.h"

namespace {

enum { LINE_BUFFER = 79 };  // a line is at most 78 characters, its newline included

// Reads one byte as a text-mode stream does: a CR LF pair comes out as one newline.
int text_getc(FILE *fp) {
    int c = getc(fp);
    if (c == '\r') {
        int next = getc(fp);
        if (next == '\n') return '\n';
        if (next != EOF) ungetc(next, fp);
    }
    return c;
}

// Reads a line as the standard line read does with a buffer of `size` bytes: at most
// size - 1 characters, up to and including a newline. Returns 0, or -1 at the end of the
// file with nothing read, the buffer then left as it was.
int read_line(FILE *fp, char *buf, int size) {
    int n = 0;
    while (n < size - 1) {
        int c = text_getc(fp);
        if (c == EOF) break;
        buf[n++] = (char)c;
        if (c == '\n') break;
    }
    if (n == 0) return -1;
    buf[n] = 0;
    return 0;
}

}  // namespace

// Draws the first 22 lines of screen file `name` onto rows 0-21 of `window`: rows 0-20
// each with a newline added, row 21 without. At the end of the file the last line read
// is drawn again on every row left (an empty file draws blank rows). Returns 0, or -1
// when the file cannot be opened, nothing drawn then.
int draw_screen_file(int window, const char *name) {
    FILE *fp = data_file_open(name, "r");
    if (!fp) return -1;
    char line[LINE_BUFFER] = "";
    for (int r = 0; r < SCREEN_FILE_LINES; r++) {
        read_line(fp, line, sizeof line);
        if (r < SCREEN_FILE_LINES - 1)
            win_printf_at(window, r, 0, "%s\n", line);
        else
            win_printf_at(window, r, 0, "%s", line);
    }
    fclose(fp);
    return 0;
}

// Draws TITLE.SCN into `window`; when it cannot be found, says so in a message box and
// leaves the window as it was.
int show_title_screen(int window) {
    if (draw_screen_file(window, "title.scn") == 0) return 0;
    failure_box("The file TITLE.SCN cannot be found");
    return -1;
}

// Draws EDIT2.SCN into `window`. Returns 0, or -1 after saying in a message box that it
// cannot be found.
int load_edit_screen(int window) {
    if (draw_screen_file(window, "edit2.scn") == 0) return 0;
    failure_box("The file EDIT2.SCN cannot be found");
    return -1;
}
