// The user's folders: where the program keeps its files in the home folder (the XDG base
// directories), and the making of the folders above a file. At the ground: uses no other
// folder of the program.
#pragma once

#include <sys/types.h>

#include <cstddef>

// The user's folders the program keeps files in, each under its own tonrix/ folder.
enum UserFolder {
    FOLDER_STATE,   // $XDG_STATE_HOME, else ~/.local/state: the instrument's memory, the log
    FOLDER_DATA,    // $XDG_DATA_HOME, else ~/.local/share: the voice library
    FOLDER_CONFIG,  // $XDG_CONFIG_HOME, else ~/.config: the settings file
    USER_FOLDER_COUNT
};

// The file `name` in the program's folder of kind `folder`: $XDG_..._HOME/tonrix/NAME when
// that variable holds an absolute path, else $HOME/<the default>/tonrix/NAME. Returns 0, or
// -1 when neither variable is set, `folder` is out of range or the path does not fit `size`.
int user_file_path(UserFolder folder, const char *name, char *out, size_t size);

// Creates the folders above the file `path` that are missing, each with `mode` (less the
// umask). Returns 0, or -1 with errno (ENAMETOOLONG for a path longer than PATH_MAX).
int make_parent_dirs(const char *path, mode_t mode);
