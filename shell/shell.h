// The program shell: start-up, the main menu and its dispatch, the DOS shell, the quit
// question and shutdown.
#pragma once

extern int main_window;
extern unsigned saved_cursor;
extern const char *const main_menu_items[7];

// The program's entry: start-up, then the main menu loop. Never returns; the program ends
// in confirm_quit.
[[noreturn]] void program_main();
void confirm_quit();
void dos_shell();
