// The keyboard standing in for the mouse: each key's effect on mouse_state.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/pc/harness.h"
#include "platform/platform.h"
#include "ui/mouse.h"

namespace {

// ---------------------------------------------------------------------------------------
// The keyboard standing in for the mouse
// ---------------------------------------------------------------------------------------

enum KeyKind { PLAIN, EXTENDED };

struct KeyCase {
    KeyKind kind;
    int code;
    uint16_t x, y;  // mouse_state before
    uint16_t event_after, x_after, y_after;
};

TEST(PollKeysAsMouse, KeysMoveThePointerByACellAndClickHeldOnTheScreen) {
    // Each press moves the pointer 8 units, so Up from y 100 gives 92 and Right from x 320 gives
    // 328. Moves stop at the edges: Down from 190 gives 192 instead of 198, and Right from 630
    // gives 632 instead of 638. A press that cannot move the pointer, such as Up at y 0, still
    // reports MOUSE_MOVED.
    const KeyCase cases[] = {
        {EXTENDED, SCAN_UP, 320, 100, MOUSE_MOVED, 320, 92},
        {EXTENDED, SCAN_UP, 320, 4, MOUSE_MOVED, 320, 0},
        {EXTENDED, SCAN_UP, 320, 0, MOUSE_MOVED, 320, 0},
        {EXTENDED, SCAN_DOWN, 320, 100, MOUSE_MOVED, 320, 108},
        {EXTENDED, SCAN_DOWN, 320, 190, MOUSE_MOVED, 320, 192},
        {EXTENDED, SCAN_LEFT, 5, 100, MOUSE_MOVED, 0, 100},
        {EXTENDED, SCAN_LEFT, 320, 100, MOUSE_MOVED, 312, 100},
        {EXTENDED, SCAN_RIGHT, 630, 100, MOUSE_MOVED, 632, 100},
        {EXTENDED, SCAN_RIGHT, 320, 100, MOUSE_MOVED, 328, 100},
        // H, K, M and P are the arrows' codes and move the pointer too
        {PLAIN, 'H', 320, 100, MOUSE_MOVED, 320, 92},
        {PLAIN, 'P', 320, 100, MOUSE_MOVED, 320, 108},
        {PLAIN, 'K', 320, 100, MOUSE_MOVED, 312, 100},
        {PLAIN, 'M', 320, 100, MOUSE_MOVED, 328, 100},
        {PLAIN, KEY_ESC, 320, 100, MOUSE_RIGHT_DOWN, 320, 100},
        {PLAIN, KEY_ENTER, 320, 100, MOUSE_LEFT_DOWN, 320, 100},
        {PLAIN, 'h', 320, 100, 0, 320, 100},
        {EXTENDED, SCAN_HOME, 320, 100, 0, 320, 100},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.kind == EXTENDED ? "extended " : "key ") << c.code
                                        << " at " << c.x << "," << c.y);
        // A session per row keeps keys and pointer state apart, and the key is queued before the
        // program starts so that the poll finds it waiting.
        harness_begin();
        if (c.kind == EXTENDED)
            harness_ext(c.code);
        else
            harness_key(c.code);
        MouseState after = {};
        harness_run([&c, &after] {
            mouse_state_init();
            mouse_reset();
            // Set after the reset, so that the row's own position is the one the key acts on.
            mouse_state = {0, 0, c.x, c.y};
            poll_keys_as_mouse();
            after = mouse_state;
        });
        // Zero means that the program has ended, so `after` has been written and can be read here;
        // the lambda holds it by reference.
        EXPECT_EQ(harness_wait_idle(), 0);
        EXPECT_EQ(after.event, c.event_after);
        EXPECT_EQ(after.x, c.x_after);
        EXPECT_EQ(after.y, c.y_after);
        harness_end();
    }
}

TEST(PollKeysAsMouse, WithoutAKeyNothingChanges) {
    harness_begin();
    harness_mouse(8, 8, 0);  // input comes, but no key
    MouseState after = {};
    harness_run([&after] {
        mouse_state_init();
        // An event of 5 and a position off the origin show up a poll that clears or moves
        // something when there is no key.
        mouse_state = {5, 1, 100, 50};
        poll_keys_as_mouse();
        after = mouse_state;
    });
    EXPECT_EQ(harness_wait_idle(), 0);
    EXPECT_EQ(after.event, 5);
    EXPECT_EQ(after.x, 100);
    EXPECT_EQ(after.y, 50);
    harness_end();
}

}  // namespace
