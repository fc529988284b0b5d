// The parameter table's invariants, row by row.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/files.h"
#include "voice/voice.h"

namespace {

TEST(ParamTable, EveryRowKeepsTheInvariants) {
    for (int i = 0; i < PARAM_COUNT; i++) {
        const ParamDef &p = param_table[i];
        SCOPED_TRACE(testing::Message() << "index " << i << " \"" << p.name << "\"");
        EXPECT_EQ(p.number, i + 2);
        EXPECT_GT(p.max, 0);
        EXPECT_LE(p.max << p.shift, 127);
        EXPECT_EQ(p.shift, 7 - bit_count(p.max));
        EXPECT_EQ(p.bits, bit_count(p.max));
        EXPECT_GT(strlen(p.name), 0u);
        EXPECT_LE(strlen(p.name), 20u);
    }
}

TEST(ParamTable, LongestNamesFillTheField) {
    const int longest[] = {0, 29};
    for (int i : longest) {
        EXPECT_EQ(strlen(param_table[i].name), sizeof param_table[i].name - 1)
            << "index " << i << " \"" << param_table[i].name << "\"";
    }
}

}  // namespace
