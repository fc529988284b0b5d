// The voice engine keeps its own range for each of the instrument's parameters (the top
// of each curve); it agrees with the program's parameter table.
#include <gtest/gtest.h>

#include "sound/engine.h"
#include "voice/voice.h"

namespace {

TEST(TableAgreement, EachCurveEndsAtTheTablesMaximum) {
    for (int i = 0; i < PARAM_COUNT; i++)
        EXPECT_EQ(engine_max(i), param_table[i].max)
            << "parameter " << i << " \"" << param_table[i].name << "\", curve \""
            << engine_curve_name(i) << "\"";
}

}  // namespace
