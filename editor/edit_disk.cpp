// The editor on disk: opens a voice bank file for update, lists one of its voices in two
// columns, lets the user drag values (each step sent to the synthesizer), and from the
// EDIT MENU stores the voice under a name into any record of the file or as a new record
// after the last one, prints it, resets or randomises it, or picks another voice.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/editor.h"
#include "midi/midi.h"
#include "platform/platform.h"
#include "print/print.h"
#include "ui/help.h"
#include "ui/mouse.h"
#include "ui/ui.h"
#include "voice/voice.h"

// The state of one run of the command.
static struct {
    CommandScreen screen;  // the full-screen editor window, and the failure kept for the
                           // way out
    BankFile bank;         // the voice bank file, open for update
    int first;             // voice numbers of the header; last grows when a voice is appended
    int last;
    int voice;   // the voice being edited
    int stored;  // the record the last Save Patch wrote
} disk;

// Returns the index of the parameter whose listed value holds text cell (c, r): the last
// two of its three cells in either column of the listing. -1 when none does.
int listing_param_at(int c, int r) {
    if (30 < c && c < 33 && 2 < r && r < 21) return r - 3;
    if (69 < c && c < 72 && 2 < r && r < 21) return r + 15;
    return -1;
}

enum {
    LISTING_ROW = 2,     // the window row of the listing's first line
    LISTING_LINES = 18,  // parameters 0 to 17 in the first column, 18 to 35 in the second
    KEYS_ROW = 20,       // the two lines of keys, below the listing
};

// Writes the 18 lines of the two-column listing from the window's cursor on.
static void write_listing() {
    for (int k = 0; k < LISTING_LINES; k++) {
        win_printf(disk.screen.window, "[%2d] %21s = %3d       [%2d] %21s = %3d\n", k,
                   param_table[k].name, param_values[k], k + 18, param_table[k + 18].name,
                   param_values[k + 18]);
    }
}

// The top line: the file and its range of voices.
static void write_file_line() {
    win_printf_at(disk.screen.window, 0, 0, "File %s has voices from %d to %d.\n", source_file_name,
                  disk.first, disk.last);
}

// The two hint lines under the listing, from the editor's table of keys.
static void write_hint_lines() {
    for (int line = 0; line < 2; line++) {
        char hints[80];
        help_hint_line(edit_disk_help, line, hints, (int)sizeof hints);
        win_puts_at(disk.screen.window, KEYS_ROW + line, 1, hints);
    }
}

// The line above the listing: the voice's number and name, the voice library's name in
// its place when the file's is blank.
static void write_voice_line() {
    char shown[sizeof voice_name + 1];
    bank_name_shown(voice_name, shown);
    win_clear_line(disk.screen.window, 1);
    win_printf_at(disk.screen.window, 1, 0, "Voice (%d) %s contents are:\n", disk.voice, shown);
    // A blank name in the file: the voice library's name in its place, marked and dimmed;
    // the record keeps its own bytes.
    char marked[sizeof voice_name + 2];
    if (voice_marked_library_name(shown, packed_voice, marked)) {
        char head[16];
        int col = snprintf(head, sizeof head, "Voice (%d) ", disk.voice);
        win_write_cells(disk.screen.window, 1, col, (int)strlen(marked), marked, PAL_LIBRARY_NAME);
    }
}

// Asks for a voice of the file to edit, until one whose record the file holds, reads its
// record and lists it. Asked after a Save Patch, Esc leaves the prompt: the voice stays,
// as the record it was stored in. Returns 0, or -1 for that Esc.
static int choose_voice(int after_save) {
    write_file_line();
    char range[40];
    snprintf(range, sizeof range, "Range is %d to %d\n", disk.first, disk.last);
    NumberField field = {
        .col = 11, .value = &disk.voice, .offered = &disk.voice, .lo = disk.first, .hi = disk.last};
    // The lines start on row 1: the newline after the range scrolls them up to rows 0
    // and 1, leaving the last row to the field.
    for (;;) {
        if (prompt_numbers({.top = 2,
                            .left = 1,
                            .bottom = 6,
                            .right = 48,
                            .lines = {"Enter the number of the voice to be edited", range},
                            .line_row = 1,
                            .esc_leaves = after_save},
                           &field, 1) == KEY_ESC) {
            disk.voice = disk.stored;
            write_voice_line();
            return -1;
        }
        if (bank_holds(&disk.bank, disk.voice, disk.voice)) break;
        failure_box("That voice is missing from the file.");
    }
    bank_read_voice(&disk.bank, disk.voice, voice_name, packed_voice);
    write_voice_line();
    unpack_voice(packed_voice);
    write_listing();
    write_hint_lines();
    win_puts_at(disk.screen.window, 22, 1, edit_help_line);
    return 0;
}

// The listing's hit test, by pixel position: the whole three-cell field of a value (the
// cell left of the last two included).
static int listing_hit(int x, int y) {
    int i = listing_param_at(x / 8, y / 8);
    return i >= 0 ? i : listing_param_at(x / 8 + 1, y / 8);
}

// Where parameter i's value stands in the listing: right-aligned to the end of its
// three-cell field, on listing line i (first column) or i - 18 (second column).
static void listing_place(int i, int *row, int *col) {
    int first_column = i < LISTING_LINES;
    *row = LISTING_ROW + (first_column ? i : i - LISTING_LINES);
    *col = (first_column ? 32 : 71) - panel_places[i].width;
}

// Asks for the name the voice is saved under, offering voice_name, and makes the answer
// voice_name. The field shows the name as every name is drawn (control bytes as spaces);
// a name left as shown keeps its own bytes. The prompt cannot be cancelled.
static void ask_voice_name() {
    char shown[sizeof voice_name + 1];
    char name_copy[sizeof voice_name + 1];
    bank_name_shown(voice_name, shown);
    memcpy(name_copy, shown, sizeof name_copy);
    int w = prompt_open({.top = 10,
                         .left = 1,
                         .bottom = 14,
                         .right = 48,
                         .lines = {"Enter the name of the voice being saved   "}});
    edit_string(w, 3, 11, (int)sizeof voice_name, name_copy, name_copy);
    prompt_close(w);
    if (strcmp(name_copy, shown) != 0) {
        memset(voice_name, 0, sizeof voice_name);
        memcpy(voice_name, name_copy, strnlen(name_copy, sizeof voice_name));
    }
}

// Asks for the record to store the voice in (up to one after the last, at most 99) and,
// in a voice bank file, for its name, and writes it, the bits no value covers kept as they
// came. Returns SAVE_CHOOSE_VOICE; SAVE_EDIT_ON after telling the user that the record
// lies past the end of a file shorter than its header says (nothing written: it would leave
// a gap); or SAVE_MENU_AGAIN after telling the user the write failed (the file as it was,
// the edits kept).
static SaveNext save_patch() {
    int target = -1;
    int upper = disk.last + 1;
    if (upper > 99) upper = 99;
    char range[40];
    snprintf(range, sizeof range, "Range is %d to %d", disk.first, upper);
    NumberField field = {
        .col = 11, .value = &target, .offered = &disk.voice, .lo = disk.first, .hi = upper};
    prompt_numbers({.top = 10,
                    .left = 1,
                    .bottom = 14,
                    .right = 48,
                    .lines = {"Enter the number to save the voice data   ", range}},
                   &field, 1);
    if (!bank_can_store(&disk.bank, target)) {
        failure_box(bank_texts[BANK_TEXT_SHORT]);
        return SAVE_EDIT_ON;
    }

    // A .syx file keeps no names: no name is asked for.
    if (disk.bank.form == BANK_FORM_RECORDS) ask_voice_name();

    repack_voice(packed_voice);
    int stored = bank_store(&disk.bank, target, voice_name, packed_voice);
    disk.last = disk.bank.last;
    if (stored == -1) {
        failure_box(bank_texts[BANK_TEXT_CANNOT_WRITE]);
        return SAVE_MENU_AGAIN;
    }
    disk.stored = target;
    return SAVE_CHOOSE_VOICE;
}

// Asks for the voice of the file to morph towards (the one being edited offered), until
// one whose record the file holds, and puts its values in b. Returns 0.
static int morph_target(int16_t *b) {
    char range[40];
    snprintf(range, sizeof range, "Range is %d to %d", disk.first, disk.last);
    static int towards = -1;
    if (towards < disk.first || towards > disk.last) towards = disk.voice;
    NumberField field = {
        .col = 11, .value = &towards, .offered = &towards, .lo = disk.first, .hi = disk.last};
    for (;;) {
        prompt_numbers({.top = 10,
                        .left = 1,
                        .bottom = 14,
                        .right = 48,
                        .lines = {"Enter the number of the voice to morph to", range}},
                       &field, 1);
        if (bank_holds(&disk.bank, towards, towards)) break;
        failure_box("That voice is missing from the file.");
    }
    char name[BANK_NAME_SIZE], nibbles[BANK_DATA_SIZE];
    bank_read_voice(&disk.bank, towards, name, nibbles);
    unpack_values(nibbles, b);
    return 0;
}

// Draws the listing anew with the current values.
static void show_listing() {
    win_gotoxy(disk.screen.window, LISTING_ROW, 0);
    write_listing();
}

// Opens source_file_name, asked for, for update and runs the editor on it until Quit Edit;
// a failure that ends it sooner is kept in disk.screen.message.
static void edit_file() {
    if (ask_source_file() == KEY_ESC) return;
    // A file that cannot be opened for update, missing or not to be written, "does not
    // exist" here.
    CommandScreen &s = disk.screen;
    s.message = bank_read_refusal(bank_open(&disk.bank, source_file_name, BANK_UPDATE),
                                  &disk.bank.fault, s.text, sizeof s.text);
    if (s.message) return;
    // Voices whose records are cut short cannot be chosen; a file with none whole leaves
    // nothing to edit.
    if (!bank_holds_any(&disk.bank)) {
        s.message = bank_texts[BANK_TEXT_SHORT];
        return;
    }
    // Said once, where the user sees it for as long as the file is open.
    if (disk.bank.form == BANK_FORM_SYX) win_footer(s.window, bank_syx_names_note);
    disk.first = (int)disk.bank.first;
    disk.last = (int)disk.bank.last;
    disk.voice = disk.first;

    static const EditVariant listing = {
        .window = &disk.screen.window,
        .hit = listing_hit,
        .place = listing_place,
        .key = key_as_mouse,
        .begin = write_file_line,
        .centre_pointer = 1,
        .audition = 1,
        .key_pointer = 1,
        .screen_order = 0,
        .arrows_focus = 0,
        .voice_number = nullptr,
        .help = &edit_disk_help,
        .voice = &disk.voice,
        .morph_target = morph_target,
        .morph_row = KEYS_ROW,
        .morph_rows_back = write_hint_lines,
    };
    static const EditActions actions = {
        .choose = choose_voice,
        .save = save_patch,
        .show_all = show_listing,
    };
    edit_voice(listing, actions);
}

// The main menu's "Edit Disk": runs until Quit Edit, which returns with the current
// colours at PAL_MENU; every other way out leaves them at PAL_NORMAL.
void edit_disk_voice() {
    command_open(&disk.screen, "Edit voice parameters on disk");
    disk.bank = {};
    edit_file();
    bank_close(&disk.bank);
    command_close(&disk.screen);
}
