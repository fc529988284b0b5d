// The librarian: builds a destination voice bank file from a source one in two panes.
#pragma once

void run_librarian();
