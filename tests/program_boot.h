// Start-up as far as the commands rely on it, for tests that run one command on the
// program thread: a clean screen and window stack, the synth editor's window not made yet,
// the resting colours, the mouse handler installed when there is a mouse, the link started
// (the emulated instrument takes controllers only after it).
#pragma once

#include "editor/editor.h"
#include "editor/mouse.h"
#include "midi/midi.h"
#include "platform/platform.h"
#include "ui/ui.h"

inline void boot_program() {
    win_close_all();
    ui_reset();
    video_reset();
    edit_window = -1;
    edit_screen_ready = 0;
    set_colors(0x1F, 0x1F);
    mouse_state_init();
    if (mouse_reset().status) mouse_set_handler(0x0B, mouse_event_handler);
    mpu_command(MPU_RESET);
    mpu_command(MPU_UART_MODE);
    synth_init();
}
