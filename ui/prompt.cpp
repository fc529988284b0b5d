// The prompt dialogs' one shape: the window and its lines, and the number prompt that asks
// again until the numbers are in range.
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
        for (int i = 0; i < count; i++)
            input_number(h, PROMPT_FIELD_ROW, fields[i].col, PROMPT_DIGITS, fields[i].value,
                         *fields[i].offered);
        prompt_close(h);
    } while (!numbers_in_range(fields, count));
    return 0;
}
