// The editor in synth: fetches one voice from the synthesizer onto the front-panel
// picture, lets the user drag its values live, and from the EDIT MENU stores it into a
// program slot, prints it, resets or randomises it, or picks another voice.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/editor.h"
#include "editor/mouse.h"
#include "midi/midi.h"
#include "platform/platform.h"
#include "print/print.h"
#include "shell/screen_file.h"
#include "ui/ui.h"
#include "voice/voice.h"

// The editor's full-screen window, opened on the first run and kept open beneath the main
// window until shutdown; edit_screen_ready is 1 once it is open with the picture drawn.
int edit_window = -1;
int edit_screen_ready = 0;

// Asks for a voice number 0 to 99 in a prompt window at (top, 1)-(top + 4, 48) with the
// two given lines, offering `offered`; asks again until the number is in range. Returns it.
static int ask_voice_number(int top, const char *line0, int offered) {
    int n = offered;
    NumberField field = {.col = 11, .value = &n, .offered = &offered, .lo = 0, .hi = 99};
    prompt_numbers({.top = top, .left = 1, .bottom = top + 4, .right = 48,
                    .lines = {line0, "Range is 00 to 99"}},
                   &field, 1);
    return n;
}

// Fetches voice `voice` from the synthesizer, makes it the one the synthesizer plays and
// unpacks it into param_values. When no complete reply came, says so and keeps the
// current voice as it was.
static void fetch_voice(int voice) {
    char kept[sizeof packed_voice];
    memcpy(kept, packed_voice, sizeof kept);
    midi_flush();
    char *reply = request_program(voice, packed_voice);
    midi_flush();
    program_change(voice);
    if (reply != nullptr) {
        unpack_voice(packed_voice);
        return;
    }
    memcpy(packed_voice, kept, sizeof kept);
    char text[64];
    snprintf(text, sizeof text, "No reply from the synth for voice %d.", voice);
    failure_box(text);
}

// The editing loop on the front-panel screen: a left click on a value drags it, Esc or a
// right click ends the loop; other keys are read and dropped.
static void edit_loop() {
    mouse_show();
    mouse_state.event = 0;
    while (mouse_state.event != MOUSE_RIGHT_DOWN) {
        if (mouse_state.event == MOUSE_LEFT_DOWN) {
            int i = param_at(mouse_state.y, mouse_state.x);
            if (i >= 0) {
                const ParamDef &p = param_table[i];
                win_puts_at(edit_window, 22, 55, p.name);
                param_values[i] = (int16_t)drag_value(edit_window, p.col, p.row,
                                                      param_values[i], p.max, p.width,
                                                      p.number, p.shift);
            }
            mouse_state.event = 0;
            win_puts_at(edit_window, 22, 55, edit_name_blank);
        }
        if (con_kbhit()) {
            if (con_getch() == KEY_ESC) mouse_state.event = MOUSE_RIGHT_DOWN;
        }
    }
    mouse_hide();
}

// Sets all 36 values to 0, sending each to the synthesizer in table order, then redraws.
static void reset_voice() {
    for (int i = 0; i < PARAM_COUNT; i++) {
        param_values[i] = 0;
        send_parameter(param_table[i].number, 0, param_table[i].shift);
    }
    show_all_values(edit_window);
}

// Gives every value a random number within 0 to its maximum, sending each, then redraws.
static void randomise_voice() {
    for (int i = 0; i < PARAM_COUNT; i++) {
        const ParamDef &p = param_table[i];
        param_values[i] = (int16_t)random_value(i);
        send_parameter(p.number, param_values[i], p.shift);
    }
    show_all_values(edit_window);
}

// Stores the current values, packed, into a program slot the user names (voice offered).
static void save_patch(int voice) {
    int target = ask_voice_number(10, "Enter the number to save the voice data   ", voice);
    pack_voice(packed_voice);
    midi_flush();
    send_program(target, packed_voice);
}

// The main menu's "Edit Synth": runs until Quit Edit, which returns with the current
// colours at PAL_MENU and edit_window still open underneath.
void edit_synth_voice() {
    int voice = 0;
    if (!edit_screen_ready) {
        set_colors(PAL_NORMAL, PAL_NORMAL);
        edit_window = win_open(0, 0, 24, 79, 1);
        win_title(edit_window, "Edit voice parameters in SixTrak", 0);
        if (load_edit_screen(edit_window) == -1) {
            failure_box("Error in writing edit screen");
            win_close(edit_window);
            return;
        }
        edit_screen_ready = 1;
    }
    win_activate(edit_window);

    int choose = 1;
    for (;;) {
        if (choose) {
            voice = ask_voice_number(2, "Enter the number of the voice to be edited", voice);
            fetch_voice(voice);
            win_set_colors(edit_window, PAL_TITLE, PAL_NORMAL);
            show_all_values(edit_window);
            win_puts_at(edit_window, 22, 1, edit_help_line);
            choose = 0;
        }
        edit_loop();
        text_attr(PAL_MENU);
        set_menu_colors(PAL_MENU, PAL_MENU_HIGHLIGHT);
        int m = popup_menu(1, 2, EDIT_MENU_COUNT, edit_menu_items, "EDIT MENU", 1);
        switch (m) {
        case EDIT_SAVE_PATCH:
            save_patch(voice);
            choose = 1;
            break;
        case EDIT_PRINT_PATCH:
            print_patch();
            break;
        case EDIT_NEW_EDIT:
            choose = 1;
            break;
        case EDIT_RESET:
            reset_voice();
            break;
        case EDIT_RANDOM:
            randomise_voice();
            break;
        case EDIT_QUIT:
            return;
        default:  // Esc: back to editing
            break;
        }
    }
}
