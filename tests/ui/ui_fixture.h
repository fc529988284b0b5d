// Shared by the toolkit's tests: a scripted platform with a fresh toolkit, a way to queue
// a mixed script of ordinary and extended keys, and screen snapshots.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/harness.h"
#include "platform/platform.h"
#include "ui/ui.h"

// An extended key in a key script: 0 and then `scan`.
constexpr int X(int scan) { return 0x100 | scan; }

// A script of keys: each entry an ordinary code, or X(scan) for an extended key.
using Keys = std::vector<int>;

inline void queue_keys(const Keys &keys) {
    for (int k : keys) {
        if (k & 0x100)
            harness_ext(k & 0xFF);
        else
            harness_key(k);
    }
}

// Prints a key script for failure messages.
inline std::string show_keys(const Keys &keys) {
    std::string s;
    for (int k : keys) {
        if (!s.empty()) s += ' ';
        if (k & 0x100)
            s += "X" + std::to_string(k & 0xFF);
        else if (k >= 33 && k <= 126)
            s += (char)k;
        else
            s += "#" + std::to_string(k);
    }
    return s;
}

struct Screen {
    VideoCell cells[SCREEN_ROWS][SCREEN_COLS];
    bool operator==(const Screen &o) const { return memcmp(cells, o.cells, sizeof cells) == 0; }
};

inline Screen snap() {
    Screen s;
    memcpy(s.cells, video, sizeof video);
    return s;
}

// Fills the screen with a pattern of glyphs and attributes, so that restores show.
inline void fill_pattern() {
    for (int r = 0; r < SCREEN_ROWS; r++)
        for (int c = 0; c < SCREEN_COLS; c++)
            video[r][c] = {(unsigned char)('a' + (r * 7 + c) % 26), (unsigned char)(r * 80 + c)};
}

class Ui : public ::testing::Test {
  protected:
    void SetUp() override {
        harness_begin();
        ui_reset();
    }
    void TearDown() override { harness_end(); }
};
