// Shared helpers for the synth link tests: the harness with a chosen cable, and the bytes
// the interface sent, as hex text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/harness.h"
#include "platform/pc/mpu401.h"
#include "platform/platform.h"
#include "sixtrak/sixtrak.h"
#include "tests/hex.h"

// Everything written to the data port since power-up or the last mpu_sent_clear.
inline std::string sent_hex() {
    static unsigned char buf[MPU_SENT_KEEP];
    return hex_bytes(buf, mpu_sent(buf, MPU_SENT_KEEP));
}

struct Link : ::testing::Test {
    void begin(HarnessMidi midi = HARNESS_SIXTRAK) {
        HarnessOptions o;
        o.midi = midi;
        harness_begin(o);
    }
    void TearDown() override { harness_end(); }
};
