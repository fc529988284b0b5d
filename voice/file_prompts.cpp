// The prompts that name a voice bank file. Every command that works on a bank file asks
// through ask_source_file, so the name typed last is offered again by the next command;
// ask_dest_file is the librarian's second file. Neither opens or checks the file.
#include "ui/ui.h"
#include "voice/voice.h"

// The name last typed at ask_source_file (at most 31 characters); empty at start. Kept
// for the whole run, also when a prompt was left with Esc.
char source_file_name[FILE_NAME_SIZE];
// The name typed at ask_dest_file; empty at start.
char dest_file_name[FILE_NAME_SIZE];

namespace {

// A dialog on screen rows 10 to 13 from column 10 to `right`, showing `prompt` with a
// 31-character entry field under it, pre-filled with and edited into `name`. Returns
// edit_string's key: 27 for Esc.
int ask_file(int right, const char *prompt, char *name)
{
    set_colors(0x71, 0x71);
    int w = win_open(10, 10, 13, right, 2);
    win_puts_at(w, 0, 2, prompt);
    // Row 2 is beyond the two interior rows and lands on the last one, under the prompt.
    int key = edit_string(w, 2, 2, FILE_NAME_SIZE - 1, name, name);
    win_close(w);
    set_colors(0x1F, 0x1F);
    return key;
}

}  // namespace

// Asks for the source file's name into source_file_name. Returns 27 when the entry ended
// with Esc (the typed text stays in the buffer), any other value to go on.
int ask_source_file()
{
    return ask_file(63, "Enter the name of the source file to work with", source_file_name);
}

// The same for dest_file_name, in a window five columns wider.
int ask_dest_file()
{
    return ask_file(68, "Enter the name of the destination file to work with", dest_file_name);
}
