// Every prompt dialog of the program: their one shape (the window and its lines, and the
// number prompt that asks again until the numbers are in range), the prompts that name a
// voice bank file, the voice number prompt and the range prompt of the two commands that
// save a range of voices.
//
// Every command that works on a bank file asks through ask_source_file, so the name typed
// last is offered again by the next command; ask_dest_file is the librarian's second file.
// Neither opens or checks the file.
#include "ui/ui.h"

enum {
    PROMPT_BORDER = 2,     // double horizontal and single vertical lines
    PROMPT_TEXT_COL = 2,   // where a prompt's lines start
    PROMPT_FIELD_ROW = 3,  // beyond the interior of every prompt: its last row
    PROMPT_DIGITS = 2,     // voice numbers are two digits everywhere
};

int prompt_open(const PromptBox &box) {
    set_colors(PAL_PROMPT, PAL_PROMPT);
    int h = win_open(box.top, box.left, box.bottom, box.right, PROMPT_BORDER);
    if (h < 0) return -1;
    for (int i = 0; i < 2; i++)
        if (box.lines[i]) win_puts_at(h, box.line_row + i, PROMPT_TEXT_COL, box.lines[i]);
    return h;
}

void prompt_close(int h) {
    win_close(h);
    set_colors(PAL_NORMAL, PAL_NORMAL);
}

// 1 when every field's number lies in its range and, with two, they are in order.
static int numbers_in_range(const NumberField *fields, int count) {
    for (int i = 0; i < count; i++)
        if (*fields[i].value < fields[i].lo || *fields[i].value > fields[i].hi) return 0;
    return count < 2 || *fields[0].value <= *fields[1].value;
}

int prompt_numbers(const PromptBox &box, NumberField *fields, int count) {
    if (count < 1 || count > 2) return -1;
    do {
        int h = prompt_open(box);
        for (int i = 0; i < count; i++)
            if (fields[i].label)
                win_puts_at(h, PROMPT_FIELD_ROW, fields[i].label_col, fields[i].label);
        for (int i = 0; i < count; i++) {
            if (!box.esc_leaves) {
                input_number(h, PROMPT_FIELD_ROW, fields[i].col, PROMPT_DIGITS, fields[i].value,
                             *fields[i].offered);
            } else if (input_number_or_esc(h, PROMPT_FIELD_ROW, fields[i].col, PROMPT_DIGITS,
                                           fields[i].value, *fields[i].offered) < 0) {
                prompt_close(h);
                return KEY_ESC;
            }
        }
        prompt_close(h);
    } while (!numbers_in_range(fields, count));
    return 0;
}

// The name last typed at ask_source_file (at most 31 characters); empty at start. Kept
// for the whole run, also when a prompt was left with Esc.
char source_file_name[FILE_NAME_SIZE];
// The name typed at ask_dest_file; empty at start.
char dest_file_name[FILE_NAME_SIZE];

namespace {

// A dialog on screen rows 10 to 13 from column 10 to `right`, showing `prompt` with a
// 31-character entry field under it, pre-filled with and edited into `name`. Returns
// edit_string's key: KEY_ESC for Esc.
int ask_file(int right, const char *prompt, char *name) {
    int w = prompt_open({.top = 10, .left = 10, .bottom = 13, .right = right, .lines = {prompt}});
    // Row 2 is beyond the two interior rows and lands on the last one, under the prompt.
    int key = edit_string(w, 2, 2, FILE_NAME_SIZE - 1, name, name);
    prompt_close(w);
    return key;
}

}  // namespace

// Asks for the source file's name into source_file_name. Returns KEY_ESC when the entry
// ended with Esc (the typed text stays in the buffer), any other value to go on.
int ask_source_file() {
    return ask_file(63, "Enter the name of the source file to work with", source_file_name);
}

// The same for dest_file_name, in a window five columns wider.
int ask_dest_file() {
    return ask_file(68, "Enter the name of the destination file to work with", dest_file_name);
}

// A voice number 0 to 99 in a 48-column prompt at `top`; two digits are always in range,
// so the number typed is taken.
int prompt_voice_number(int top, const char *line, int offered, int esc_leaves) {
    int n = offered;
    NumberField field = {.col = 11, .value = &n, .offered = &offered, .lo = 0, .hi = 99};
    if (prompt_numbers({.top = top,
                        .left = 1,
                        .bottom = top + 4,
                        .right = 48,
                        .lines = {line, "Range is 00 to 99"},
                        .esc_leaves = esc_leaves},
                       &field, 1) == KEY_ESC)
        return -1;
    return n;
}

// Asks for the first and last voices of a range to be saved until 0 <= *first <= *last <=
// 99; each field offers the number last typed into it.
void ask_save_range(int *first, int *last) {
    NumberField fields[] = {
        {.col = 5, .value = first, .offered = first, .lo = 0, .hi = 99},
        {.col = 20, .value = last, .offered = last, .lo = 0, .hi = 99},
    };
    prompt_numbers({.top = 2,
                    .left = 1,
                    .bottom = 6,
                    .right = 64,
                    .lines = {"Enter the numbers of the first and last voices to be saved",
                              "Range is 00 to 99"}},
                   fields, 2);
}
