// The librarian: builds a destination voice bank file from a source one in two panes.
#pragma once

void run_librarian();

// Checkpoint of Save, for tests; nullptr in the program. When set, Save calls it before
// each write to the new destination file with the number of bytes written so far, and
// once more with the total after every byte is flushed to disk, just before the new file
// takes the old one's place. A result of -1 makes that step fail as a write error would.
extern int (*librarian_save_checkpoint)(long written);
