// What the editor tests share: the part of start-up the editors rely on, the emulated
// instrument's programs and controllers, and the places of values on the screen.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "midi/midi.h"
#include "platform/pc/harness.h"
#include "platform/pc/mpu401.h"
#include "platform/platform.h"
#include "sixtrak/sixtrak.h"
#include "tests/files.h"
#include "tests/program_boot.h"
#include "ui/mouse.h"
#include "ui/ui.h"
#include "voice/voice.h"

namespace editor_test {

inline void boot() { boot_program(); }

// A voice's 36 values, all within their maxima, that differ from voice to voice.
inline std::vector<int> voice_values(int seed) {
    std::vector<int> v(PARAM_COUNT);
    for (int i = 0; i < PARAM_COUNT; i++) v[i] = (i * 5 + seed) % (param_table[i].max + 1);
    return v;
}

// A voice bank file holding voices first to last, voice v named "VOICE v" with the
// values voice_values(v), its nibbles as received from the synth.
inline std::string values_bank(int first, int last) {
    return bank_file(first, last, -1, [](int v) {
        std::string r = record_name("VOICE " + std::to_string(v));
        unsigned char nibbles[SIXTRAK_NIBBLES];
        sixtrak_pack(voice_values(v).data(), nibbles);
        for (unsigned char b : nibbles) r += (char)(b | 0x40);
        return r;
    });
}

// Stores `values` as program n of the emulated instrument, as a program dump would.
inline void store_program(int n, const std::vector<int> &values) {
    Sixtrak *s = mpu_sixtrak();
    ASSERT_NE(s, nullptr);
    unsigned char nibbles[SIXTRAK_NIBBLES];
    sixtrak_pack(values.data(), nibbles);
    unsigned char reply[64];
    std::vector<int> bytes = {0xF0, 0x01, 0x05, n};
    for (unsigned char b : nibbles) bytes.push_back(b);
    bytes.push_back(0xF7);
    for (int b : bytes) sixtrak_receive(s, b, reply, (int)sizeof reply);
}

// The instrument's program n, as its 36 values.
inline std::vector<int> program_values(int n) {
    std::vector<int> v(PARAM_COUNT);
    sixtrak_unpack(mpu_sixtrak()->memory[n], v.data());
    return v;
}

inline std::vector<int> current_values() {
    return std::vector<int>(param_values, param_values + PARAM_COUNT);
}

inline std::vector<int> edit_buffer() {
    const Sixtrak *s = mpu_sixtrak();
    return std::vector<int>(s->edit, s->edit + SIXTRAK_PARAMS);
}

// One control change that left the interface.
struct Cc {
    int number, value;
    bool operator==(const Cc &o) const { return number == o.number && value == o.value; }
};

inline std::ostream &operator<<(std::ostream &os, const Cc &c) {
    return os << "B0 " << c.number << " " << c.value;
}

// Bytes sent so far, and the control changes among those sent after `from` bytes.
inline int sent_count() {
    static unsigned char buf[MPU_SENT_KEEP];
    return mpu_sent(buf, (int)sizeof buf);
}

inline std::vector<Cc> ccs_since(int from) {
    static unsigned char buf[MPU_SENT_KEEP];
    int n = mpu_sent(buf, (int)sizeof buf);
    std::vector<Cc> out;
    for (int i = from; i + 2 < n; i++) {
        if (buf[i] == 0xB0) {
            out.push_back({buf[i + 1], buf[i + 2]});
            i += 2;
        }
    }
    return out;
}

inline std::string fmt(const char *format, int width, int v) {
    std::string s(40, '\0');
    int n = snprintf(s.data(), s.size(), format, width < 0 ? 0 : width % 32, v);
    s.resize(n > 0 ? (size_t)n : 0);
    return s;
}

// The text shown where parameter i's value stands on the front-panel screen.
inline std::string panel_value(int i) {
    const PanelPlace &p = panel_places[i];
    return harness_text(p.row + 1, p.col + 1, p.width);
}

inline std::string panel_expected(int i, int v) { return fmt("%*d", panel_places[i].width, v); }

// Whether screen row `row` shows `text` somewhere.
inline bool row_shows(int row, const std::string &text) {
    return harness_text(row).find(text) != std::string::npos;
}

// The name line of both editors: window row 22, column 55.
inline std::string name_line() { return harness_text(23, 56, 21); }

// A drag in the editing loop: the pointer goes to cell (col, row), the left button goes
// down there, the pointer moves `cells` rows (up when positive) one cell every dt_us, and
// stays still for a few passes. The release is left to the caller (release_cell).
inline void drag_cells(int col, int row, int cells, uint64_t dt_us = 200000) {
    harness_mouse_cell(col, row, 0);
    harness_mouse_cell(col, row, 1);
    int dir = cells > 0 ? -1 : 1;
    for (int k = 1; k <= (cells > 0 ? cells : -cells); k++)
        harness_mouse_cell(col, row + dir * k, 1, dt_us);
    harness_pass(6);
}

// Lets go of the buttons at cell (col, row); the polling loops then run a few passes, so
// that the drag has ended when the program is idle again.
inline void release_cell(int col, int row) {
    harness_mouse_cell(col, row, 0);
    harness_pass(3);
}

}  // namespace editor_test
