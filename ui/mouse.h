// The mouse interface: thin operations over the mouse driver's services, the event
// handler, and mouse_state, which the handler fills and the foreground polls; and the
// keyboard standing in for the mouse (the arrow keys move a pointer, Enter and Esc click),
// for the editors' and the librarian's loops.
#pragma once

#include <cstdint>

enum { MOUSE_MOVED = 1, MOUSE_LEFT_DOWN = 2, MOUSE_RIGHT_DOWN = 8 };
// The events start-up asks the driver for: moves, left presses and right presses (0x0B).
enum { MOUSE_EVENT_MASK = MOUSE_MOVED | MOUSE_LEFT_DOWN | MOUSE_RIGHT_DOWN };

// The latest mouse event and the pointer position, written by the event handler and by
// the keyboard's stand-in (key_as_mouse), read by the editors' and the librarian's loops.
struct MouseState {
    uint16_t event;    // condition mask of the latest event; 0 once consumed
    uint16_t buttons;  // bit 0 left, bit 1 right
    uint16_t x;        // 0-639
    uint16_t y;        // 0-199
};

// A press kept for the loops that take presses: the driver's left or right press, or Enter
// or Esc standing in for one, with the pointer where it happened.
struct MousePress {
    uint16_t event;  // MOUSE_LEFT_DOWN or MOUSE_RIGHT_DOWN
    uint16_t x, y;   // the pointer at the press
    int moved;       // 1 when the pointer was moved since the press before (or the loop's
                     // start), by the mouse or the arrow keys
};

// Reached through mouse_state_ptr, whether or not a mouse is present.
extern MouseState *mouse_state_ptr;
#define mouse_state (*mouse_state_ptr)

// The result records, one per service; the next call of the same service overwrites its
// record. status of MouseInfo: 0 when no mouse is present. ButtonInfo: the button state
// bits, the presses since the last call, the position of the last press. MotionCounts:
// mickeys since the last read, positive downward and rightward.
struct MouseInfo {
    int16_t status;
    int16_t button_count;
};
struct ButtonInfo {
    int16_t status;
    int16_t count;
    int16_t x;
    int16_t y;
};
struct MotionCounts {
    int16_t horizontal;
    int16_t vertical;
};
struct WheelInfo {
    int16_t buttons;
    int16_t clicks;
    int16_t x;
    int16_t y;
};

extern MouseInfo mouse_info;

// Service 0: resets the driver (which also removes the event handler). Returns mouse_info.
MouseInfo &mouse_reset();
// Services 1 and 2: show and hide the pointer.
void mouse_show();
void mouse_hide();
// Service 4: moves the pointer to pixel (x, y) of the 640 x 200 grid.
void mouse_set_position(int x, int y);
// Service 5: the state of `button` (0 left, 1 right). Without a mouse every field is 0.
ButtonInfo &mouse_button_press(int button);
// Service 11: the motion since the previous read.
MotionCounts &mouse_read_motion();
// The wheel (driver service 3): `clicks` turned since the previous call, negative up (away
// from the user), positive down, within -127 to 127; `x`, `y` where the pointer was at the
// latest of them (where it is now when none came); `buttons` the button state now (bit 0
// left, bit 1 right). A call takes the clicks: the next one counts from 0. Without a mouse
// everything is 0. The event handler and mouse_state never see the wheel.
WheelInfo &mouse_read_wheel();
// Service 12: installs `handler` for the events in `mask` (MOUSE_EVENT_MASK at start-up).
void mouse_set_handler(int mask, void (*handler)(uint16_t, uint16_t, uint16_t, uint16_t));

// Copies the driver's four registers into mouse_state; a press (mask exactly
// MOUSE_LEFT_DOWN or MOUSE_RIGHT_DOWN) is also kept for mouse_take_press, and a move is
// noted for the next press's `moved`.
void mouse_event_handler(uint16_t mask, uint16_t buttons, uint16_t x, uint16_t y);

// The presses wait, oldest first, until a loop takes them: mouse_state holds the latest
// event only, and a move that comes after a press, before the loop looks, would hide it.
// Returns 1 with the oldest press not yet taken in *press, or 0 when none waits.
int mouse_take_press(MousePress *press);
// A loop starts afresh: mouse_state's event is marked consumed (0), the presses not yet
// taken are forgotten, and no move counts for the next press.
void mouse_events_clear();

// Points mouse_state_ptr at its record (start-up step 7).
void mouse_state_init();

// Lets the keyboard stand in for the mouse: reads one waiting key (returns at once when
// none is) and acts on it as key_as_mouse does.
void poll_keys_as_mouse();
// A whole key (ui/keys.h) as the mouse: Esc is a right press, Enter a left press, the
// arrows (also the plain codes of H, K, M and P) move the pointer one text cell within the
// screen; the driver's pointer follows after every key.
void key_as_mouse(int key);
// Without a mouse driver nothing draws a pointer: the keyboard's pointer stands in for it
// on mouse_state's cell while `shown` is 1, and is taken away with 0. With a driver this
// changes nothing.
void key_pointer_show(int shown);
