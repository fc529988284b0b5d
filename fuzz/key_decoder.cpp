// Fuzz target: the terminal's key and mouse escape-sequence decoder, the mouse tracker that
// turns reports into the driver's button state, and the emulated mouse driver fed with the
// result.
//
// Input: two bytes of set-up (UTF-8 or Latin-1, cell or pixel reports and the cell size,
// and the seed of where pauses fall), then the terminal's bytes. A pause is a read that
// finds nothing within its time-out, as when the user stops typing: the decoder must then
// finish what it has (a lone Esc, a sequence cut short). Checked on every input:
// - every call that reads consumes at least one byte, so decoding always ends;
// - every event is of a known kind; a key code is 0..255 and an extended key's scan code
//   1..255; a mouse report lies within one screen's size around the 640 x 200 grid, with
//   only the three button bits;
// - the mouse driver keeps the pointer on the grid and its motion readings within 7.
#include <cstring>

#include "fuzz/fuzz_platform.h"
#include "terminal/key_decoder.h"

namespace {

struct Stream {
    const uint8_t *bytes;
    size_t len, at;
    uint32_t seed;  // where pauses fall: a pause before about one byte in eight
    int paused;     // the pause before bytes[at] has been given
    long reads;
};

int stream_next(void *context, int timeout_ms) {
    Stream *s = (Stream *)context;
    s->reads++;
    if (s->at >= s->len) return -1;
    if (timeout_ms > 0 && !s->paused) {
        uint32_t h = (s->seed ^ (uint32_t)s->at) * 2654435761u;
        if ((h >> 29) == 0) {
            s->paused = 1;
            return -1;
        }
    }
    s->paused = 0;
    return s->bytes[s->at++];
}

void handler(uint16_t, uint16_t buttons, uint16_t x, uint16_t y) {
    FUZZ_CHECK(buttons <= 3 && x < SCREEN_COLS * 8 && y < SCREEN_ROWS * 8);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::fuzz_platform_begin();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > 8192) return 0;
    Stream s = {data + 2, size - 2, (uint32_t)data[1] * 0x01000193u, 0, 0, 0};
    KeyDecoder d;
    key_decoder_init(&d, ByteSource{stream_next, &s}, data[0] & 1);
    MouseGeometry g = {(data[0] >> 1) & 1, 1 + ((data[0] >> 2) & 7), 1 + ((data[0] >> 5) & 7)};
    if (data[0] == 0xFF) g.cell_w = g.cell_h = 0;  // pixels claimed with no cell size
    MouseTracker t = {0};

    mouse_driver_install(1);
    MouseRegs r = {0, 0, 0, 0};
    mouse_int33(&r);
    r = {12, 0, 0x7F, 0};
    mouse_int33(&r, handler);

    uint64_t now = 1000000;
    for (;;) {
        // Progress: bytes taken from the stream, and the byte read ahead being used up.
        long before = 2 * (long)s.at + (d.pending < 0);
        KeyEvent e;
        int got = key_decode(&d, (int)(s.at % 3) * 4, &e);
        if (got == 0) {
            if (s.at >= s.len && d.pending < 0) break;
            continue;  // a pause before the next byte
        }
        FUZZ_CHECK(2 * (long)s.at + (d.pending < 0) > before);
        FUZZ_CHECK(e.kind >= KEY_EVENT_NONE && e.kind < KEY_EVENT_KIND_COUNT);
        if (e.kind == KEY_EVENT_KEY) FUZZ_CHECK(e.code >= 0 && e.code <= 255);
        if (e.kind == KEY_EVENT_EXTENDED) FUZZ_CHECK(e.code >= 1 && e.code <= 255);
        MouseReport m;
        if (mouse_report_from_event(&t, &e, &g, &m)) {
            FUZZ_CHECK(e.kind == KEY_EVENT_MOUSE);
            FUZZ_CHECK(m.x >= -SCREEN_COLS * 8 && m.x < 2 * SCREEN_COLS * 8);
            FUZZ_CHECK(m.y >= -SCREEN_ROWS * 8 && m.y < 2 * SCREEN_ROWS * 8);
            FUZZ_CHECK((m.buttons & ~7) == 0 && m.buttons == t.buttons);
            now += (uint64_t)(e.mouse_button & 15) * 997;
            m.t_us = now;
            mouse_driver_take(m);
            int row = -1, col = -1;
            if (mouse_pointer_cell(&row, &col))
                FUZZ_CHECK(row >= 0 && row < SCREEN_ROWS && col >= 0 && col < SCREEN_COLS);
            r = {11, 0, 0, 0};
            if (e.mouse_x & 1) mouse_int33(&r);
            FUZZ_CHECK((int16_t)r.cx >= -7 && (int16_t)r.cx <= 7);
            FUZZ_CHECK((int16_t)r.dx >= -7 && (int16_t)r.dx <= 7);
            if (e.mouse_y & 1) {
                r = {(uint16_t)(e.mouse_y & 2 ? 1 : 2), 0, 0, 0};
                mouse_int33(&r);
                r = {4, 0, (uint16_t)(e.mouse_x * 37), (uint16_t)(e.mouse_y * 91)};
                if (e.mouse_x & 2) mouse_int33(&r);
            }
        }
        FUZZ_CHECK(s.reads <= (long)(3 * s.len + 64));
    }
    r = {5, 0, 0, 0};
    mouse_int33(&r);
    FUZZ_CHECK(r.ax <= 3 && r.cx < SCREEN_COLS * 8 && r.dx < SCREEN_ROWS * 8);
    return 0;
}
