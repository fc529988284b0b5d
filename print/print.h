// The patch sheet: a voice's parameters printed on the printer stream under a name.
#pragma once

#include "voice/voice.h"

// Asks for the patch name and prints the sheet of *voice's values (Print Patch prints the
// current voice). A printer that cannot take the sheet is told to the user. Returns 0 when
// the sheet went to the printer, -1 when it did not.
int print_patch(const Voice *voice);

// Formats the sheet of *voice's values under `name` (at most its first 32 characters)
// into buf (at least PATCH_SHEET_MAX bytes), NUL-terminated; a control byte of the name
// (below 0x20, and 0x7F) is printed as a space. Returns its length, or -1
// when name, voice or buf is missing.
enum { PATCH_SHEET_MAX = 4096 };
int format_patch_sheet(const char *name, const Voice *voice, char *buf);
