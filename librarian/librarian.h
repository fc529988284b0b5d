// The librarian: builds a destination voice bank file from a source one in two panes.
//
// librarian/ holds this one command; it uses midi/ (to let a voice be heard), voice/, ui/
// and the platform, and no other command.
#pragma once

// The main menu's "Librarian". "Quit Lib Edit" returns with PAL_MENU current, as the
// LIBRARY MENU left it; a save and every other way out return with PAL_NORMAL.
void run_librarian();
