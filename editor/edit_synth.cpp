// The editor in synth: fetches one voice from the synthesizer onto the front-panel
// picture, lets the user drag its values live, and from the EDIT MENU stores it into a
// program slot, prints it, resets or randomises it, or picks another voice.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/editor.h"
#include "midi/midi.h"
#include "midi/transfer.h"
#include "platform/platform.h"
#include "print/print.h"
#include "ui/mouse.h"
#include "ui/screen_file.h"
#include "ui/ui.h"
#include "voice/voice.h"

// The editor's full-screen window, opened on the first run and kept open beneath the main
// window until shutdown; edit_screen_ready is 1 once it is open with the picture drawn.
int edit_window = -1;
int edit_screen_ready = 0;

// The state of one run of the command.
static struct {
    int voice;   // the program being edited; 0 on entry, so the first prompt offers 0
    int read;    // 1 when the values shown were read from that program, 0 when it gave no
                 // reply (the values are then what they were before)
    int stored;  // the program the last Save Patch stored into
} synth = {.voice = 0, .read = 0, .stored = 0};

// Fetches voice `voice` from the synthesizer, makes it the one the synthesizer plays and
// unpacks it into param_values. When no complete reply came, says so and keeps the
// current voice as it was.
static void fetch_voice(int voice) {
    static Bank fetched;
    Transfer t = {.first = voice, .last = voice, .program = voice};
    TransferStatus status = transfer_fetch(&fetched, &t);
    midi_flush();
    live_begin();  // an instrument switched on since start-up hears the edits too
    program_change(voice);
    synth.read = status == TRANSFER_DONE;
    if (status == TRANSFER_DONE) {
        memcpy(packed_voice, fetched.data[voice], BANK_DATA_SIZE);
        unpack_voice(packed_voice);
        return;
    }
    char text[64];
    failure_box(no_reply_text(voice, text, sizeof text));
}

// The front-panel screen's hit test, by pixel position: a value's zone, or its label
// above it.
static int panel_hit(int x, int y) { return panel_target_at(y, x); }

// A value stands at its place of panel_places.
static void panel_place(int i, int *row, int *col) {
    *row = panel_places[i].row;
    *col = panel_places[i].col;
}

// Esc ends the editing loop; every other key the editing loop leaves is read and dropped.
static void panel_key(int key) {
    if (key == KEY_ESC) mouse_state.event = MOUSE_RIGHT_DOWN;
}

// Asks for the voice to edit (the number last edited offered), fetches it and shows it.
// Asked after a Save Patch, Esc leaves the prompt: the voice stored is the one edited on.
static int choose_voice(int after_save) {
    int n = prompt_voice_number(2, "Enter the number of the voice to be edited", synth.voice,
                                after_save);
    if (n < 0) {
        synth.voice = synth.stored;
        synth.read = 1;
        return -1;
    }
    synth.voice = n;
    fetch_voice(synth.voice);
    win_set_colors(edit_window, PAL_TITLE, PAL_NORMAL);
    show_all_values(edit_window);
    win_puts_at(edit_window, 22, 1, edit_help_line);
    return 0;
}

// Draws the 36 current values on the front-panel picture.
static void show_values() { show_all_values(edit_window); }

// Asks, in a message box's colours, whether values that were not read from program
// `voice` are to be stored all the same. Returns 1 for Y; 0 for N, Enter or Esc (any other
// key rings the error signal and the question waits on). PAL_NORMAL is current afterwards.
static int confirm_unread_store(int voice) {
    char text[72];
    snprintf(text, sizeof text, "Voice %d was not read from the synth. Store over it? (Y/N)",
             voice);
    return ask_yes_no_box(text);
}

// Stores the current values, packed, into a program slot the user names (the voice being
// edited offered), the bits no value covers kept as they came. Values that were not read
// from the synthesizer are stored only when the user says so; a notice then says where the
// voice is kept and how to keep it on disk. Returns SAVE_CHOOSE_VOICE, or SAVE_MENU_AGAIN
// when nothing was stored.
static SaveNext save_patch() {
    int target = prompt_voice_number(10, "Enter the number to save the voice data   ", synth.voice);
    if (!synth.read && !confirm_unread_store(synth.voice)) return SAVE_MENU_AGAIN;
    repack_voice(packed_voice);
    midi_flush();
    store_program(target, packed_voice);
    synth.stored = target;
    char text[80];
    snprintf(text, sizeof text,
             "Voice %d is stored in the synth. On disk: Save Synth, or tonrix backup", target);
    edit_notice(text);
    return SAVE_CHOOSE_VOICE;
}

// The main menu's "Edit Synth": runs until Quit Edit, which returns with the current
// colours at PAL_MENU and edit_window still open underneath.
void edit_synth_voice() {
    synth.voice = 0;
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

    static const EditVariant panel = {
        .window = &edit_window,
        .hit = panel_hit,
        .place = panel_place,
        .key = panel_key,
        .begin = nullptr,
        .centre_pointer = 0,
        .audition = 0,
        .key_pointer = 0,
        .screen_order = 1,
        .arrows_focus = 1,
        .voice_number = &synth.voice,
        .help = &edit_synth_help,
        .voice = &synth.voice,
        .morph_target = nullptr,
        .morph_row = 0,
        .morph_rows_back = nullptr,
    };
    static const EditActions actions = {
        .choose = choose_voice,
        .save = save_patch,
        .show_all = show_values,
    };
    edit_voice(panel, actions);
}
