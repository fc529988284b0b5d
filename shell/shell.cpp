// The program shell: start-up, the main menu and its dispatch, the DOS shell, the quit
// question and shutdown.
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "browser/browser.h"
#include "editor/editor.h"
#include "librarian/librarian.h"
#include "midi/midi.h"
#include "platform/platform.h"
#include "transfer/transfer.h"
#include "ui/help.h"
#include "ui/mouse.h"
#include "ui/screen_file.h"
#include "ui/ui.h"

// Program-shell state, living for the whole run.
// main_window: the full-screen title window, open beneath every other window until
// shutdown. saved_cursor: the hardware cursor position taken at the end of start-up (row
// in the high byte, column in the low byte), put back at shutdown.
int main_window = -1;
unsigned saved_cursor = 0;
const char *midi_box_note = nullptr;

enum MenuItem {
    MENU_LOAD_SYNTH,
    MENU_SAVE_SYNTH,
    MENU_EDIT_SYNTH,
    MENU_EDIT_DISK,
    MENU_DOS_SHELL,
    MENU_LIBRARIAN,
    MENU_QUIT,
    MENU_ITEM_COUNT
};

// The main menu's items, each exactly 14 characters; the index is what popup_menu returns.
const char *const main_menu_items[7] = {
    "  Load Synth  ", "  Save Synth  ", "  Edit Synth  ", "  Edit Disk   ",
    "  DOS Shell   ", "  Librarian   ", "  Quit        ",
};
static_assert(sizeof main_menu_items / sizeof main_menu_items[0] == MENU_ITEM_COUNT);

// The main menu's keys and mouse actions, and what each command does: its help window
// (F1 or ?). The title screen's own Keys box and hint line are part of its picture.
// clang-format off
static const HelpEntry main_menu_rows[] = {
    {"Up, Down", "move the highlight", nullptr, 0},
    {"Backspace, Space", "move it up, down", nullptr, 0},
    {"Enter, left click", "run the command highlighted, or the one clicked", nullptr, 0},
    {"Esc", "ask whether to quit", nullptr, 0},
    {"F1, ?", "this help; in every screen, the keys of that screen", nullptr, 0},
    {"Load Synth", "send voices of a bank file into the synthesizer", nullptr, 0},
    {"Save Synth", "copy the synthesizer's voices into a new bank file", nullptr, 0},
    {"Edit Synth", "edit a voice live on a picture of the front panel", nullptr, 0},
    {"Edit Disk", "edit a voice inside a bank file", nullptr, 0},
    {"DOS Shell", "your shell; type exit to come back", nullptr, 0},
    {"Librarian", "build a bank from the voices of another, in two panes", nullptr, 0},
    {"Quit", "leave TONRIX", nullptr, 0},
};
// clang-format on
static const HelpTable main_menu_help = {
    .title = " TONRIX: keys and commands ",
    .entries = main_menu_rows,
    .count = (int)(sizeof main_menu_rows / sizeof main_menu_rows[0]),
};

// What each main menu item runs. Each command leaves the colours as its contract says:
// the resting colours (PAL_NORMAL), or, ended from its own command menu (Quit Edit, Quit
// Lib Edit), that menu's PAL_MENU, in which the next main menu draws its frame.
static void (*const menu_commands[])() = {
    load_synth,        // MENU_LOAD_SYNTH
    save_synth,        // MENU_SAVE_SYNTH
    edit_synth_voice,  // MENU_EDIT_SYNTH
    edit_disk_voice,   // MENU_EDIT_DISK
    dos_shell,         // MENU_DOS_SHELL
    run_librarian,     // MENU_LIBRARIAN
    confirm_quit,      // MENU_QUIT
};
static_assert(sizeof menu_commands / sizeof menu_commands[0] == MENU_ITEM_COUNT);

// Flushes every file stream still open. The commands close their own files before they
// return, so what is still open here belongs to the platform (the instrument's log, the
// log file), which closes it on the way out; the exit that follows closes the rest. A
// close-all here would leave those streams' buffers behind (glibc's only unbuffers them),
// and the standard streams must stay usable while the terminal is given back.
static void close_all_streams() { fflush(nullptr); }

// What the last command said it did (notice_take), in a window of its own under the menu,
// in the prompt colours; the current colours stay as they were. Returns the window, or -1
// when there is no notice.
static int show_notice() {
    const char *text = notice_take();
    if (!text) return -1;
    int saved = text_attr(-1);
    int n = (int)strlen(text);
    int left = (80 - n - 4) / 2;
    set_colors(PAL_PROMPT, PAL_PROMPT);
    int w = win_open(21, left, 23, left + n + 3, 1);
    win_puts_at(w, 0, 1, text);
    set_colors(saved, saved);
    return w;
}

// The main menu loop. Each pass brings main_window to the top and opens the menu anew,
// so its highlight starts on the first item, in the colours the last command left
// current. Never returns: the program ends in confirm_quit.
[[noreturn]] static void main_menu_loop() {
    set_colors(PAL_NORMAL, PAL_NORMAL);
    for (;;) {
        win_activate(main_window);
        set_menu_colors(PAL_MENU, PAL_MENU_HIGHLIGHT);
        int notice_window = show_notice();
        int choice =
            popup_menu(12, 32, MENU_ITEM_COUNT, main_menu_items, "MAIN MENU", 1, &main_menu_help);
        win_close(notice_window);
        cursor_off();
        // Esc, or a menu that could not be opened, asks the quit question.
        if (choice < 0 || choice >= MENU_ITEM_COUNT) choice = MENU_QUIT;
        menu_commands[choice]();
    }
}

// The mouse's start-up: the driver reset, the event handler installed when a mouse is
// present, the pointer to mouse_state set either way. Returns 1 when a mouse is present.
static int start_mouse() {
    int mouse_present = mouse_reset().status != 0;
    if (mouse_present) mouse_set_handler(MOUSE_EVENT_MASK, mouse_event_handler);
    mouse_state_init();
    return mouse_present;
}

// Where the title screen's MIDI box names the channel ("channel 1, omni on"), in the
// main window; its last row, whose words midi_box_note may take, is below it.
enum { CHANNEL_ROW = 17, CHANNEL_COL = 52, NOTE_ROW = 18 };

// The MIDI box names the link's channel: the title screen's own words for channel 1.
static void show_channel(int window) {
    if (midi_link.channel == 0) return;
    char text[32];
    snprintf(text, sizeof text, "channel %d, omni on", midi_link.channel + 1);
    win_puts_at(window, CHANNEL_ROW, CHANNEL_COL, text);
}

void program_start(StartPart part) {
    if (part == START_DEVICES) {
        start_mouse();
        link_start();
        return;
    }
    set_colors(PAL_TITLE, PAL_TITLE);
    main_window = win_open(0, 0, 24, 79, 1);
    if (show_title_screen(main_window) == 0) {
        show_channel(main_window);
        if (midi_box_note)
            win_printf_at(main_window, NOTE_ROW, CHANNEL_COL, "%-19.19s", midi_box_note);
    }

    srand((unsigned)(time(nullptr) & 0xFFFF));

    int mouse_present = start_mouse();
    if (!mouse_present) {
        set_colors(PAL_MESSAGE, PAL_MESSAGE);
        message_box("You cannot edit synth voices without a mouse", 1);
        set_colors(PAL_NORMAL, PAL_NORMAL);
    }
    link_start();

    saved_cursor = save_cursor();
    if (mouse_present) cursor_off();
    // However the program ends (a signal, a hang-up), no test note is left sounding. The
    // cable is attached before this, so it is still there when this runs.
    atexit(edit_release_note);
}

// Closes every window and file, puts the cursor and the mouse back as they were found, and
// ends the program with status 0.
[[noreturn]] static void shutdown() {
    win_close_all();
    close_all_streams();
    cursor_on();
    mouse_hide();
    mouse_reset();  // also removes the event handler
    restore_cursor(saved_cursor);
    dos_exit(0);
}

[[noreturn]] void program_library(Library *library) {
    set_colors(PAL_NORMAL, PAL_NORMAL);
    int mouse_present = start_mouse();
    link_start();
    saved_cursor = save_cursor();
    if (mouse_present) cursor_off();
    run_library_browser(library);
    shutdown();
}

// Start-up, then the main menu loop. The command line is not looked at.
[[noreturn]] void program_main() {
    program_start(START_WHOLE);
    main_menu_loop();
}

// The DOS shell: a bare full-screen window with one line on it, the user's command
// interpreter until it ends, then the screen given back as it was and the resting colours
// current again.
void dos_shell() {
    set_colors(PAL_DOS, PAL_DOS);
    int window = win_open(0, 0, 24, 79, 0);
    win_gotoxy(window, 0, 0);
    win_puts(window, "DOS window - type EXIT to return to TONRIX\n");
    dos_system("command");  // an interpreter that cannot start simply returns
    win_close(window);
    set_colors(PAL_NORMAL, PAL_NORMAL);
}

// Asks the quit question. No: the resting colours are set and it returns. Yes: every
// window and file is closed, the cursor and the mouse are put back as they were found,
// and the program ends with status 0.
void confirm_quit() {
    set_colors(PAL_MESSAGE, PAL_MESSAGE);
    int window = win_open(12, 20, 14, 57, 3);
    // Row 1 lies beyond the window's only interior row and is taken as row 0.
    win_puts_at(window, 1, 0, "  Do you really want to quit?   ");
    int yes = ask_yes_no(window, 1, 32, 0);
    win_close(window);
    if (!yes) {
        set_colors(PAL_NORMAL, PAL_NORMAL);
        return;
    }

    shutdown();
}
