// The editor on disk: opens a voice bank file for update, lists one of its voices in two
// columns, lets the user drag values (each step sent to the synthesizer), and from the
// EDIT MENU stores the voice under a name into any record of the file or as a new record
// after the last one, prints it, resets or randomises it, or picks another voice.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/editor.h"
#include "editor/mouse.h"
#include "platform/platform.h"
#include "print/print.h"
#include "ui/ui.h"
#include "voice/voice.h"

// The state of one run of the command.
static struct {
    int window;  // the full-screen editor window
    BankFile bank;  // the voice bank file, open for update
    int first;   // voice numbers of the header; last grows when a voice is appended
    int last;
    int voice;   // the voice being edited
} disk;

// Returns the index of the parameter whose listed value holds text cell (c, r): the last
// two of its three cells in either column of the listing. -1 when none does.
int listing_param_at(int c, int r) {
    if (30 < c && c < 33 && 2 < r && r < 21) return r - 3;
    if (69 < c && c < 72 && 2 < r && r < 21) return r + 15;
    return -1;
}

// Writes the 18 lines of the two-column listing from the window's cursor on.
static void write_listing() {
    for (int k = 0; k < 18; k++) {
        win_printf(disk.window, "[%2d] %21s = %3d       [%2d] %21s = %3d\n", k,
                   param_table[k].name, param_values[k], k + 18, param_table[k + 18].name,
                   param_values[k + 18]);
    }
}

// The top line: the file and its range of voices.
static void write_file_line() {
    win_printf_at(disk.window, 0, 0, "File %s has voices from %d to %d.\n", source_file_name,
                  disk.first, disk.last);
}

// Asks for a voice of the file to edit, reads its record and lists it.
static void choose_voice() {
    write_file_line();
    char range[40];
    snprintf(range, sizeof range, "Range is %d to %d\n", disk.first, disk.last);
    NumberField field = {.col = 11, .value = &disk.voice, .offered = &disk.voice,
                         .lo = disk.first, .hi = disk.last};
    // The lines start on row 1: the newline after the range scrolls them up to rows 0
    // and 1, leaving the last row to the field.
    prompt_numbers({.top = 2, .left = 1, .bottom = 6, .right = 48,
                    .lines = {"Enter the number of the voice to be edited", range},
                    .line_row = 1},
                   &field, 1);
    bank_seek(&disk.bank, disk.voice);
    read_voice_record(packed_voice, disk.bank.fp);
    win_clear_line(disk.window, 1);
    win_printf_at(disk.window, 1, 0, "Voice (%d) %.32s contents are:\n", disk.voice, voice_name);
    unpack_voice(packed_voice);
    write_listing();
    win_puts_at(disk.window, 22, 1, edit_help_line);
}

// The editing loop on the listing, with the pointer starting at the middle of the screen
// and the keyboard standing in for the mouse. A right click or Esc ends it.
static void edit_loop() {
    write_file_line();
    mouse_show();
    mouse_state.x = 320;
    mouse_state.y = 100;
    mouse_set_position(320, 100);
    mouse_state.event = 0;
    while (mouse_state.event != MOUSE_RIGHT_DOWN) {
        if (mouse_state.event == MOUSE_LEFT_DOWN) {
            int c = mouse_state.x / 8;
            int r = mouse_state.y / 8;
            int i = listing_param_at(c, r);
            if (i >= 0) {
                const ParamDef &p = param_table[i];
                int end = c < 50 ? 32 : 71;
                win_puts_at(disk.window, 22, 55, p.name);
                param_values[i] = (int16_t)drag_value(disk.window, end - p.width, r - 1,
                                                      param_values[i], p.max, p.width,
                                                      p.number, p.shift);
            }
            mouse_state.event = 0;
            win_puts_at(disk.window, 22, 55, edit_name_blank);
        }
        poll_keys_as_mouse();
    }
    mouse_hide();
}

// Flushes what was written. Returns 0, or -1 when the file did not take it.
static int flush_file() {
    return fflush(disk.bank.fp) == 0 ? 0 : -1;
}

// Writes the current voice, under voice_name, as the record of voice `target`; a target
// just after the last voice is appended, the record first and then the header that counts
// it. Returns 0, or -1 when the file could not be written (last is then unchanged).
static int store_voice(int target) {
    if (bank_seek(&disk.bank, target) == -1) return -1;
    if (write_voice_record(packed_voice, disk.bank.fp) == -1 || flush_file() == -1) return -1;
    if (target == disk.last + 1) {
        rewind(disk.bank.fp);
        if (write_voice_header(disk.bank.fp, disk.first, target) == -1 || flush_file() == -1)
            return -1;
        disk.last = target;
    }
    return 0;
}

// Asks for the record to store the voice in (up to one after the last, at most 99) and
// for its name, and writes it. Returns 0, or -1 after telling the user the write failed.
static int save_patch() {
    int target = -1;
    int upper = disk.last + 1;
    if (upper > 99) upper = 99;
    char range[40];
    snprintf(range, sizeof range, "Range is %d to %d", disk.first, upper);
    NumberField field = {.col = 11, .value = &target, .offered = &disk.voice,
                         .lo = disk.first, .hi = upper};
    prompt_numbers({.top = 10, .left = 1, .bottom = 14, .right = 48,
                    .lines = {"Enter the number to save the voice data   ", range}},
                   &field, 1);

    char name_copy[sizeof voice_name + 1];
    memset(name_copy, 0, sizeof name_copy);
    memcpy(name_copy, voice_name, sizeof voice_name);
    int w = prompt_open({.top = 10, .left = 1, .bottom = 14, .right = 48,
                         .lines = {"Enter the name of the voice being saved   "}});
    edit_string(w, 3, 11, (int)sizeof voice_name, name_copy, name_copy);
    prompt_close(w);
    memset(voice_name, 0, sizeof voice_name);
    memcpy(voice_name, name_copy, strnlen(name_copy, sizeof voice_name));

    pack_voice(packed_voice);
    if (store_voice(target) == -1) {
        failure_box("That file cannot be written.");
        return -1;
    }
    return 0;
}

// The main menu's "Edit Disk": runs until Quit Edit, which returns with the current
// colours at PAL_MENU; every other way out leaves them at PAL_NORMAL.
void edit_disk_voice() {
    set_colors(PAL_NORMAL, PAL_NORMAL);
    disk.window = win_open(0, 0, 24, 79, 1);
    win_title(disk.window, "Edit voice parameters on disk", 0);
    disk.bank = {};
    const char *message = nullptr;
    int choose = 1;
    if (ask_source_file() == KEY_ESC) goto done;
    if (bank_open(&disk.bank, source_file_name, BANK_UPDATE) != BANK_OK) {
        message = "That file does not exist.";
        goto done;
    }
    // Voice numbers are two digits: a range outside 0 to 99, or one that ends before it
    // begins, leaves no voice that could be chosen.
    if (disk.bank.last < disk.bank.first || disk.bank.first < 0 || disk.bank.last > 99) {
        message = "That file is not a voice bank file.";
        goto done;
    }
    // A record the header names but the file lacks would be edited as junk, and an
    // append after it would leave a gap of junk records.
    if (!bank_holds(&disk.bank, disk.bank.first, disk.bank.last)) {
        message = "That file is shorter than its header says.";
        goto done;
    }
    disk.first = (int)disk.bank.first;
    disk.last = (int)disk.bank.last;
    disk.voice = disk.first;

    for (;;) {
        if (choose) {
            choose_voice();
            choose = 0;
        }
        edit_loop();
        text_attr(PAL_MENU);
        set_menu_colors(PAL_MENU, PAL_MENU_HIGHLIGHT);
        int m = popup_menu(1, 2, EDIT_MENU_COUNT, edit_menu_items, "EDIT MENU", 1);
        switch (m) {
        case EDIT_SAVE_PATCH:
            if (save_patch() == -1) goto done;
            choose = 1;
            break;
        case EDIT_PRINT_PATCH:
            print_patch();
            break;
        case EDIT_NEW_EDIT:
            choose = 1;
            break;
        case EDIT_RESET:
            for (int i = 0; i < PARAM_COUNT; i++) param_values[i] = 0;
            win_gotoxy(disk.window, 2, 0);
            write_listing();
            break;
        case EDIT_RANDOM:
            for (int i = 0; i < PARAM_COUNT; i++) param_values[i] = (int16_t)random_value(i);
            win_gotoxy(disk.window, 2, 0);
            write_listing();
            break;
        case EDIT_QUIT:
            goto done;
        default:  // Esc: back to editing
            break;
        }
    }
done:
    bank_close(&disk.bank);
    if (message) failure_box(message);
    win_close(disk.window);
}
