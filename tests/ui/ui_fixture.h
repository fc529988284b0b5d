// Shared by the toolkit's tests: a scripted platform with a fresh toolkit, a way to queue
// a mixed script of ordinary and extended keys, and screen snapshots.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/pc/harness.h"
#include "platform/platform.h"
#include "tests/keys.h"
#include "ui/ui.h"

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
