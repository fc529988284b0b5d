// The mouse interface: one thin operation per mouse driver service, each loading the
// input registers, calling the driver and keeping the outputs that matter; and the
// keyboard standing in for the mouse.
#include "ui/mouse.h"

#include "platform/platform.h"
#include "ui/keys.h"

enum {
    POINTER_STEP = 8,     // one text cell of the 640 x 200 grid
    POINTER_MAX_X = 632,  // the last cell's pixel in each direction
    POINTER_MAX_Y = 192,
    PRESSES_KEPT = 8,  // presses waiting for a loop; beyond them the oldest is dropped
};

// The presses not yet taken by a loop, oldest first, and whether the pointer moved since
// the latest of them.
static struct {
    MousePress waiting[PRESSES_KEPT];
    int count;
    int moved;
} presses = {
    .waiting = {},
    .count = 0,
    .moved = 0,
};

// Keeps a press at (x, y) for mouse_take_press.
static void press_keep(uint16_t event, uint16_t x, uint16_t y) {
    if (presses.count == PRESSES_KEPT) {
        for (int i = 1; i < PRESSES_KEPT; i++) presses.waiting[i - 1] = presses.waiting[i];
        presses.count--;
    }
    presses.waiting[presses.count++] = MousePress{event, x, y, presses.moved};
    presses.moved = 0;
}

// The record the event handler fills and the foreground polls, and the one pointer
// through which everything reaches it.
static MouseState mouse_record;
MouseState *mouse_state_ptr = &mouse_record;

// Result records, one per service; the next call of the same service overwrites them.
MouseInfo mouse_info;
static ButtonInfo button_info;
static MotionCounts motion_counts;
static WheelInfo wheel_info;

// The register block shared by all operations.
static MouseRegs regs;

static void call_driver(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx,
                        MouseHandler handler = nullptr) {
    regs = {ax, bx, cx, dx};
    mouse_int33(&regs, handler);
}

MouseInfo &mouse_reset() {
    call_driver(0, 0, 0, 0);
    mouse_info.status = (int16_t)regs.ax;
    mouse_info.button_count = (int16_t)regs.bx;
    return mouse_info;
}

void mouse_show() { call_driver(1, 0, 0, 0); }

void mouse_hide() { call_driver(2, 0, 0, 0); }

void mouse_set_position(int x, int y) { call_driver(4, 0, (uint16_t)x, (uint16_t)y); }

ButtonInfo &mouse_button_press(int button) {
    call_driver(5, (uint16_t)button, 0, 0);
    button_info = {(int16_t)regs.ax, (int16_t)regs.bx, (int16_t)regs.cx, (int16_t)regs.dx};
    return button_info;
}

MotionCounts &mouse_read_motion() {
    call_driver(11, 0, 0, 0);
    motion_counts = {(int16_t)regs.cx, (int16_t)regs.dx};
    return motion_counts;
}

WheelInfo &mouse_read_wheel() {
    call_driver(3, 0, 0, 0);
    wheel_info = {(int16_t)(regs.bx & 0xFF), (int16_t)(int8_t)(regs.bx >> 8), (int16_t)regs.cx,
                  (int16_t)regs.dx};
    return wheel_info;
}

void mouse_set_handler(int mask, void (*handler)(uint16_t, uint16_t, uint16_t, uint16_t)) {
    call_driver(12, 0, (uint16_t)mask, 0, handler);
}

void mouse_event_handler(uint16_t mask, uint16_t buttons, uint16_t x, uint16_t y) {
    mouse_state_ptr->event = mask;
    mouse_state_ptr->buttons = buttons;
    mouse_state_ptr->x = x;
    mouse_state_ptr->y = y;
    if (mask == MOUSE_LEFT_DOWN || mask == MOUSE_RIGHT_DOWN) press_keep(mask, x, y);
    if (mask & MOUSE_MOVED) presses.moved = 1;
}

int mouse_take_press(MousePress *press) {
    if (presses.count == 0) return 0;
    *press = presses.waiting[0];
    for (int i = 1; i < presses.count; i++) presses.waiting[i - 1] = presses.waiting[i];
    presses.count--;
    return 1;
}

void mouse_events_clear() {
    mouse_state.event = 0;
    presses.count = 0;
    presses.moved = 0;
}

void mouse_state_init() { mouse_state_ptr = &mouse_record; }

void poll_keys_as_mouse() {
    int key = read_waiting_key();
    if (key != KEY_NONE) key_as_mouse(key);
}

void key_as_mouse(int key) {
    if (key == KEY_ESC) {
        mouse_state.event = MOUSE_RIGHT_DOWN;
        press_keep(MOUSE_RIGHT_DOWN, mouse_state.x, mouse_state.y);
    }
    if (key == KEY_ENTER) {
        mouse_state.event = MOUSE_LEFT_DOWN;
        press_keep(MOUSE_LEFT_DOWN, mouse_state.x, mouse_state.y);
    }
    // The arrows' scan codes move the pointer also when they come as ordinary characters.
    switch (key) {
    case KEY_UP:
    case key_code(KEY_UP):
        if (mouse_state.y < POINTER_STEP) mouse_state.y = POINTER_STEP;
        mouse_state.y = (uint16_t)(mouse_state.y - POINTER_STEP);
        mouse_state.event = MOUSE_MOVED;
        presses.moved = 1;
        break;
    case KEY_DOWN:
    case key_code(KEY_DOWN):
        mouse_state.y = (uint16_t)(mouse_state.y + POINTER_STEP);
        if (mouse_state.y > POINTER_MAX_Y) mouse_state.y = POINTER_MAX_Y;
        mouse_state.event = MOUSE_MOVED;
        presses.moved = 1;
        break;
    case KEY_LEFT:
    case key_code(KEY_LEFT):
        if (mouse_state.x < POINTER_STEP) mouse_state.x = POINTER_STEP;
        mouse_state.x = (uint16_t)(mouse_state.x - POINTER_STEP);
        mouse_state.event = MOUSE_MOVED;
        presses.moved = 1;
        break;
    case KEY_RIGHT:
    case key_code(KEY_RIGHT):
        mouse_state.x = (uint16_t)(mouse_state.x + POINTER_STEP);
        if (mouse_state.x > POINTER_MAX_X) mouse_state.x = POINTER_MAX_X;
        mouse_state.event = MOUSE_MOVED;
        presses.moved = 1;
        break;
    default:
        break;
    }
    mouse_set_position(mouse_state.x, mouse_state.y);
}

void key_pointer_show(int shown) {
    key_pointer_place(shown, mouse_state.y / POINTER_STEP, mouse_state.x / POINTER_STEP);
}
