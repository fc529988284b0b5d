// The two editors' keys and mouse actions, one table each: Edit Synth's two hint lines
// under the panel (which tools/make_edit2_scn.py writes into EDIT2.SCN from this table),
// Edit Disk's two under the listing, and the help window F1 opens.
#include "editor/editor.h"
#include "ui/help.h"

// Each row is {keys, what they do, hint words or nullptr, hint line}; a hint line lists
// its rows' words in the table's order.
// clang-format off
static const HelpEntry synth_rows[] = {
    {"Tab, Shift-Tab", "move the focus to the next or previous value", "Tab/arrows value", 0},
    {"arrow keys", "move the focus to the nearest value that way", nullptr, 0},
    {"+ or =, -", "raise or lower the focused value by one step", "+/- PgUp/Dn Home/End step", 0},
    {"PgUp, PgDn", "raise or lower it by an eighth of its range", nullptr, 0},
    {"Home, End", "set it to its maximum, or to 0", nullptr, 0},
    {"0 to 9", "type a value: Enter sets it, Esc leaves it as it was", "0-9 type", 0},
    {"r", "give the value back its value as fetched", "R revert", 0},
    {"c", "switch between the edited voice and the one fetched", "C compare", 0},
    {"Ctrl-Z, Ctrl-Y", "undo, redo", "Ctrl-Z/Y", 1},
    {"Space", "play the test note; Space again releases it", "Space note", 1},
    {"<, >", "move the test note an octave down or up", "< > octave", 1},
    {"left button", "hold on a value and move the mouse up or down", "Drag or wheel a value", 1},
    {"wheel", "over a value or its label: one step up or down", nullptr, 1},
    {"right button, Esc", "the EDIT MENU: store, print, reset, random, new, quit", nullptr, 1},
    {"l", "lock the focused value against variations, or free it", nullptr, 1},
    {"v", "eight variations of the voice, heard at once (or menu v)", "V vary", 1},
    {"F1, ?", "this help", "F1 help", 1},
};
static const HelpEntry disk_rows[] = {
    {"Tab, Shift-Tab", "move the focus down or up the listing", "Tab value", 0},
    {"arrow keys, Enter", "move the pointer, and click where it is", "arrows, Enter pointer", 0},
    {"+ or =, -", "raise or lower the value under the pointer by one step", "+/- PgUp/Dn Home/End", 0},
    {"PgUp, PgDn", "raise or lower it by an eighth of its range", nullptr, 0},
    {"Home, End", "set it to its maximum, or to 0", nullptr, 0},
    {"0 to 9", "type a value: Enter sets it, Esc leaves it as it was", "0-9 type", 0},
    {"F1, ?", "this help", "F1 help", 0},
    {"r", "give the value back its value as read from the file", "R revert", 1},
    {"c", "switch between the edited voice and the one read", "C compare", 1},
    {"Ctrl-Z, Ctrl-Y", "undo, redo", "Ctrl-Z/Y", 1},
    {"Space", "play the test note (the voice is sent first)", "Space note", 1},
    {"<, >", "move the test note an octave down or up", "< > octave", 1},
    {"a", "send the voice, so the synth plays it unstored", "A audition", 1},
    {"l", "lock the focused value against variations, or free it", nullptr, 1},
    {"v", "eight variations of the voice, heard at once (or menu v)", "V vary", 1},
    {"m", "a morph line from this voice to another of the file", nullptr, 1},
    {"left button", "hold on a value and move the mouse up or down", nullptr, 1},
    {"wheel", "over a value: one step up or down", nullptr, 1},
    {"right button, Esc", "the EDIT MENU: save, print, reset, random, new, quit", nullptr, 1},
};
static const HelpEntry variations_rows[] = {
    {"1 to 8, click", "hear that variation: sent whole, the test note played", "1-8 hear", 0},
    {"0", "hear the voice being edited", nullptr, 0},
    {"Enter", "take the variation heard as the edited voice", "Enter take", 0},
    {"n", "eight new variations of the one heard", "N new", 0},
    {"m, Ins", "mark the variation heard as a parent, or unmark it", "M mark", 0},
    {"b", "eight children of the two or more marked", "B breed", 0},
    {"[ ], - +", "less or more change (a nudge to wild), drawn anew", "[ ] amount", 0},
    {"Space", "release the test note, or play it again", "Space note", 0},
    {"Up, Down", "hear the row above or below", "Up/Down next", 1},
    {"Esc, right button", "back to the editor, the voice as it was", "Esc back", 1},
    {"F1, ?", "this help", "F1 help", 1},
};
// clang-format on

const HelpTable variations_help = {
    .title = " Variations: keys and mouse ",
    .entries = variations_rows,
    .count = (int)(sizeof variations_rows / sizeof variations_rows[0]),
};

const HelpTable edit_synth_help = {
    .title = " Edit Synth: keys and mouse ",
    .entries = synth_rows,
    .count = (int)(sizeof synth_rows / sizeof synth_rows[0]),
};
const HelpTable edit_disk_help = {
    .title = " Edit Disk: keys and mouse ",
    .entries = disk_rows,
    .count = (int)(sizeof disk_rows / sizeof disk_rows[0]),
};
