// Stand-ins for the menu's commands while their modules are still being written: each
// returns at once. The real definitions override these weak ones; this file goes once
// every command has landed.
#include "editor/editor.h"
#include "librarian/librarian.h"
#include "transfer/transfer.h"

__attribute__((weak)) void load_synth() {}
__attribute__((weak)) void save_synth() {}
__attribute__((weak)) void edit_synth_voice() {}
__attribute__((weak)) void edit_disk_voice() {}
__attribute__((weak)) void run_librarian() {}
