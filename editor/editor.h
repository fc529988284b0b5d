// The voice editors: the edit screen machinery (hit test, values, dragging), the editing
// loop and EDIT MENU both editors run, and the editor in synth and the editor on disk.
// They work on the shared current voice (param_values, packed_voice, voice_name) and leave
// it in place when they end.
//
// editor/ holds the two editors and what they share; it uses midi/, voice/, print/, ui/,
// the curve table (sound/curves/, for what a value means) and the platform, and nothing
// above them (no other command).
#pragma once

#include <cstdint>

#include "voice/explore.h"

struct HelpTable;

// The index 0 to 35 of the parameter whose hit zone on the front-panel screen holds the
// pixel position (y, x), or -1: the three rows and three columns of screen cells starting
// at the value's first cell.
int param_at(int y, int x);
// One label of the front-panel picture: its text at window position (row, col).
struct PanelLabel {
    const char *text;
    int row, col;
};
// Where a parameter's value stands on the front-panel edit window, and its label there.
struct PanelPlace {
    int row, col;      // window position of the value's first cell
    int width;         // cells of the value ("%*d"), in both editors: as many as its
                       // largest value has digits
    PanelLabel label;  // on the row above the value or the row below
};
// The one table of the front panel, indexed like param_table: the program draws the
// values at these places and takes clicks there, and tools/make_edit2_scn.py draws the
// labels of screens/EDIT2.SCN from it.
extern const PanelPlace panel_places[36];
// The parameter whose target on the front-panel screen holds pixel position (y, x): its
// hit zone (param_at), or the cells of its label when the label stands above the value.
// -1 when none does.
int panel_target_at(int y, int x);
// Draws the 36 current values at their places of panel_places in `window`.
void show_all_values(int window);
// Lets the user change a value by holding the left button and moving the mouse up or
// down; every pass draws it at window position (row, col) in `width` cells and sends it
// as controller `number` shifted by `shift`; `shown`, when given, is told each value as
// soon as it is drawn (before it is sent). Returns the new value: the value passed when
// the left button alone was not held at the start.
int drag_value(int window, int col, int row, int value, int max, int width, int number, int shift,
               void (*shown)(int value) = nullptr);
// A fresh value for parameter i from the pseudo-random generator, within 0 to its max
// (Random Pat in both editors).
int random_value(int i);

// The EDIT MENU of both editors: its items by index, and their texts.
enum {
    EDIT_SAVE_PATCH,
    EDIT_PRINT_PATCH,
    EDIT_NEW_EDIT,
    EDIT_RESET,
    EDIT_RANDOM,
    EDIT_QUIT,
    EDIT_MENU_COUNT
};
extern const char *const edit_menu_items[6];

// What tells the two editors' editing loops apart.
struct EditVariant {
    const int *window;                         // the editor's window handle
    int (*hit)(int x, int y);                  // the parameter under pixel (x, y), or -1
    void (*place)(int i, int *row, int *col);  // window position of parameter i's value
    void (*key)(int key);                      // a whole key (ui/keys.h); Esc must end
                                               // the loop (mouse_state.event = right press)
    void (*begin)();                           // before the pointer is shown, or nullptr
    int centre_pointer;                        // 1: the pointer starts at the middle
    int audition;                              // 1: `a` sends all 36 values, and so does
                                               // the first test note of a voice
    int key_pointer;                           // 1: the arrow keys move the pointer; with
                                               // no mouse driver it is drawn for them
    int screen_order;                          // 1: Tab follows the values' places, row by
                                               // row and left to right; 0: param_table
    int arrows_focus;                          // 1: the arrow keys move the focus to the
                                               // nearest value their way
    const int *voice_number;                   // the voice shown right in the bottom
                                               // border ("Voice 7"), or nullptr for none
    const HelpTable *help;                     // the keys F1 and ? show
    const int *voice;                          // the voice being edited, named when leaving
                                               // it with changes is asked
    // Asks for the voice to morph towards (`m`) and puts its 36 values in b. Returns 0,
    // or -1 when none was chosen. nullptr: the editor has no morph.
    int (*morph_target)(int16_t *b);
    // The two rows (window rows morph_row and morph_row + 1) the morph line takes while it
    // runs, and what draws them again as they are otherwise, when it ends.
    int morph_row;
    void (*morph_rows_back)();
};

// The variations screen over the editor: `current` (36 values) and eight variations of it
// by the amount last chosen, none touching a value in `locks`; the first is heard at once
// (sent as an audition, with the test note on `test_key`: whole, or where `sounding` says
// the synthesizer plays `current` already, only the values that differ from what it was
// sent last, and so on for each one heard). 0 to 8 hear one anew,
// Up and Down the one before or after, N draws eight new ones from the one heard, M (or
// Ins) marks the one heard and B breeds eight children of those marked, [ and ] (or - and
// +) choose the amount and draw anew, Space releases or sounds the note; Enter takes the
// variation heard, Esc (or the right button) leaves. Returns 1 with the variation in
// taken[0..35], or 0 when none was taken, the synthesizer then playing `current` again.
// The note is released on the way out and the window closed.
int vary_screen(const int16_t *current, ParamLocks locks, int test_key, int sounding,
                int16_t *taken);
// Seeds the screens' random source (seeded from the clock at its first use otherwise).
void vary_seed(uint64_t seed);

// The editing loop on v's window, until a right press (or what v.key makes one). A left
// click on a value drags it (its name and meaning on the name line meanwhile); the
// pointer resting on a value shows them too. The editing keys: Tab and Shift-Tab move a
// keyboard focus (drawn in PAL_MENU, its name on the name line) in v's order, and with
// v.arrows_focus the arrow keys move it; + or =, -, PgUp, PgDn, Home and End change the
// focused value (one step, an eighth of its range but at least 2, its maximum, 0); a digit
// opens an entry at the value whose Enter sets it (Esc cancels); r gives it back its
// value as the voice was taken up; the wheel over a value steps it; Ctrl-Z and Ctrl-Y undo
// and redo; c switches to the voice as it was taken up and back ("ORIGINAL" on the name
// line and the bottom border, the values in PAL_COMPARE, edits ring the bell meanwhile);
// Space sounds and releases a test note, < and > move its key an octave; a sends all 36
// values when v.audition is 1; l locks or frees the focused value against variations (a
// mark in the cell left of it, PAL_LOCKED); v opens the variations screen (vary_screen),
// whose voice taken is one change; m, where v.morph_target is given, opens a morph line
// from the edited voice to the one it names, every step drawn and its changed values sent
// as a drag's are, Enter taking the voice where it rests as one change, Esc going back. Values that
// differ from the voice as taken up are drawn in PAL_CHANGED, and a * stands at the bottom border's
// right end while any do. Every other key goes to v.key. Every change is sent as a drag step is.
// When the loop ends the note is released, the edited values are back and the focus is off the
// screen. With v.key_pointer and no mouse driver, the keyboard's pointer is drawn on mouse_state's
// cell while the loop runs.
void edit_loop(const EditVariant &v);

// Writes `text` (at most 76 characters) over the help line's row of the editor that runs
// (the help line, the readout and the name line), until the next key or press in its
// editing loop, or the next voice, takes it away: what a menu item did.
void edit_notice(const char *text);

// Releases the editors' test note when it still sounds: for the program's way out, which
// may come from a signal while an editing loop runs. Does nothing otherwise.
void edit_release_note();

// What the editing loop does after Save Patch.
enum SaveNext {
    SAVE_CHOOSE_VOICE,  // ask for a voice again
    SAVE_EDIT_ON,       // nothing saved: back to editing the same values
    SAVE_MENU_AGAIN,    // nothing saved: the EDIT MENU again, the values as they are
    SAVE_END_COMMAND,   // end the command
};

// What an editor does for the EDIT MENU's items that differ between the editors.
struct EditActions {
    int (*choose)(int after_save);  // asks for a voice and shows it (also on entry): returns
                                    // 0; -1 when, asked after a Save Patch (after_save 1),
                                    // the user left with Esc: the values stay, as stored
    SaveNext (*save)();             // Save Patch, and what the editing loop does next
    void (*show_all)();             // draws the 36 current values in the editor's window, plainly
                                    // (after Reset to 0 and Random Pat)
};

// Runs an editor from its first voice prompt to Quit Edit (or a Save Patch that ends the
// command): choose, edit, the EDIT MENU, as its items say; `v` in the EDIT MENU opens the
// variations screen (its items unchanged), then editing goes on. The locks last the run. Each voice
// chosen starts a fresh undo history and is the one compared against; Reset to 0 (every value 0)
// and Random Pat (random_value for each) set the values in table order, sending each to the
// synthesizer as it is set, then draw them with a.show_all: changes that undo takes back.
// Quit Edit returns with the current colours at PAL_MENU, as the menu left them; the
// caller closes what the command holds.
void edit_voice(const EditVariant &v, const EditActions &a);

// The editor in synth's window, kept open once made (-1 before), and 1 once it is open
// with the front-panel picture drawn.
extern int edit_window;
extern int edit_screen_ready;

// The main menu's "Edit Synth": fetches voices from the synthesizer onto the front-panel
// picture and edits them live. Quit Edit returns with PAL_MENU current and edit_window
// open underneath; a missing picture returns at once with PAL_NORMAL, after a message.
void edit_synth_voice();
// The main menu's "Edit Disk": edits the voices of a voice bank file, opened for update
// from source_file_name, on a two-column listing. Quit Edit returns with PAL_MENU
// current; Esc at the name prompt and every failure return with PAL_NORMAL.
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

// Each editor's keys and mouse actions (editor/edit_help.cpp): its hint lines (Edit
// Synth's stand in its picture, Edit Disk's are drawn under the listing) and its help
// window (F1 or ?, in the editing loop and in the EDIT MENU).
extern const HelpTable edit_synth_help;
extern const HelpTable edit_disk_help;
// The variations screen's keys: its two hint lines and its help window.
extern const HelpTable variations_help;
