// A screen's keys and mouse actions, kept in one table per screen: its hint lines are
// made from the table's short words, and F1 (or ?) shows the whole table in a help window.
#pragma once

// One row of a screen's help: the keys or the mouse action, what they do, and the words
// the screen's hint lines show for them.
struct HelpEntry {
    const char *keys;  // "Tab, Shift-Tab", "left button"
    const char *does;  // what they do, at most HELP_DOES_CELLS characters
    const char *hint;  // the hint line's words ("Tab value"); nullptr: not on a hint line
    int line;          // the hint line they stand on: 0 the first, 1 the second
};

// A screen's table: its rows, in the order the help window lists them.
struct HelpTable {
    const char *title;  // in the help window's top border
    const HelpEntry *entries;
    int count;
};

enum {
    HELP_KEYS_CELLS = 18,  // the keys' column of the help window
    HELP_DOES_CELLS = 56,  // what they do, beside them
    HELP_LINES = 21,       // rows a help window can list
};

// Writes hint line `line` of t into out (room for size bytes): the hints of that line's
// rows in the table's order, two spaces between them. Returns the text's length, or -1
// when it does not fit in size - 1 characters (out then holds what fitted).
int help_hint_line(const HelpTable &t, int line, char *out, int size);
// Shows t in a help window over the middle of the screen in PAL_PROMPT, one row each,
// "[ Any key or click closes ]" in its bottom border, until a key or a mouse press; the
// key or press is taken, the window closed and the screen given back as it was, with
// the current colours as they were.
void help_show(const HelpTable &t);
// 1 when `key` (a whole key) opens a screen's help: F1 or ?.
int help_key(int key);
