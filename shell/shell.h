// The program shell: start-up, the main menu and its dispatch, the DOS shell, the quit
// question and shutdown.
//
// shell/ is the top of the program: it uses every command folder (transfer/, editor/,
// librarian/, print/) and what lies beneath them (midi/, voice/, ui/, the platform).
#pragma once

struct Library;

extern int main_window;
extern unsigned saved_cursor;
// What the main screen's MIDI box says on its last row in place of the title screen's
// words, at most 19 characters ("no sound: no output" when the emulated instrument has no
// output to play on); nullptr, the default, leaves the screen as drawn. Set before
// program_main.
extern const char *midi_box_note;
extern const char *const main_menu_items[7];

// How much of start-up program_start performs.
enum StartPart {
    START_WHOLE,    // every step: main_window with the title screen, the random seed, the
                    // mouse (and the message when there is none), the link, the cursor,
                    // the test note's release at exit
    START_DEVICES,  // the mouse and the link only: for tests and benchmarks that run one
                    // command on a screen of their own
};

// Performs start-up, in the program's order, as far as `part` says.
void program_start(StartPart part);

// The program's entry: start-up, then the main menu loop. Never returns; the program ends
// in confirm_quit.
[[noreturn]] void program_main();
// The entry of `tonrix library`: start-up as for the main menu but without the title
// screen, the voice library's screen on *library, then shutdown as Quit does it. Never
// returns.
[[noreturn]] void program_library(Library *library);
// Asks the quit question; on no it returns with PAL_NORMAL current, on yes it closes
// every window and file, puts the cursor and the mouse back and ends with status 0.
void confirm_quit();
// Runs the user's command interpreter in a bare full-screen window; the screen comes back
// as it was, and PAL_NORMAL is current.
void dos_shell();
