// Start-up as far as the commands rely on it, for tests that run one command on the
// program thread: a clean screen and window stack, the synth editor's window not made yet,
// the resting colours, then the devices' start-up of the program itself (the mouse
// handler installed when there is a mouse, the link started: the emulated instrument takes
// controllers only after it).
#pragma once

#include "editor/editor.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "ui/ui.h"

inline void boot_program() {
    win_close_all();
    ui_reset();
    video_reset();
    edit_window = -1;
    edit_screen_ready = 0;
    set_colors(PAL_NORMAL, PAL_NORMAL);
    program_start(START_DEVICES);
}
