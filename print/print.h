// The patch sheet: the current voice's parameters printed on the printer stream.
#pragma once

// Asks for the patch name and prints the sheet.
void print_patch();

// Formats the sheet for `name` and the current param_values into buf (at least
// PATCH_SHEET_MAX bytes). Returns its length.
enum { PATCH_SHEET_MAX = 4096 };
int format_patch_sheet(const char *name, char *buf);
