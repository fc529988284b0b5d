// The patch sheet: byte for byte against golden sheets, and print_patch end to end on the
// scripted platform (prompt, name entry, printer).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/pc/harness.h"
#include "platform/platform.h"
#include "print/print.h"
#include "ui/ui.h"
#include "voice/voice.h"

namespace {

std::string golden(const char *file) {
    std::string path = std::string(TONRIX_SOURCE_DIR) + "/tests/print/" + file;
    std::string s;
    FILE *fp = fopen(path.c_str(), "rb");
    if (!fp) return "(missing " + path + ")";
    int c;
    while ((c = getc(fp)) != EOF) s += static_cast<char>(c);
    fclose(fp);
    return s;
}

enum Values { ALL_ZERO, ALL_MAX, INDEX_CUTOFF_5 };

// The voice printed.
Voice sheet_voice;

// Sets sheet_voice's values: all 0; every parameter at its max (the cutoff at 127); or
// each at its index, kept within its max, with the cutoff at 5.
void set_voice(Values v) {
    sheet_voice = Voice{};
    for (int p = 0; p < PARAM_COUNT; p++) {
        int max = param_table[p].max;
        sheet_voice.values[p] = static_cast<int16_t>(v == ALL_ZERO  ? 0
                                                     : v == ALL_MAX ? max
                                                                    : std::min(p, max));
    }
    if (v == INDEX_CUTOFF_5) sheet_voice.values[19] = 5;
}

struct SheetCase {
    const char *name;
    Values voice;
    const char *golden;
};

const SheetCase sheet_cases[] = {
    {" ", ALL_ZERO, "sheet_all_zero.txt"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", ALL_MAX, "sheet_name32_max.txt"},
    {"Brass 5", INDEX_CUTOFF_5, "sheet_cutoff5.txt"},
};

TEST(PatchSheet, MatchesGoldenSheets) {
    for (const SheetCase &c : sheet_cases) {
        SCOPED_TRACE(c.golden);
        set_voice(c.voice);
        static char buf[PATCH_SHEET_MAX];
        int len = format_patch_sheet(c.name, &sheet_voice, buf);
        ASSERT_GT(len, 0);
        std::string sheet(buf, static_cast<size_t>(len));
        EXPECT_EQ(sheet, golden(c.golden));
        EXPECT_EQ(std::count(sheet.begin(), sheet.end(), '\n'), 51);
        EXPECT_EQ(sheet.find('\r'), std::string::npos);
        EXPECT_EQ(sheet.back(), '\f');
    }
}

// Only the first 32 characters of a longer name are printed.
TEST(PatchSheet, NameIsCutAt32) {
    set_voice(ALL_ZERO);
    static char buf[PATCH_SHEET_MAX];
    int len = format_patch_sheet("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", &sheet_voice, buf);
    ASSERT_GT(len, 0);
    EXPECT_EQ(std::string(buf, 45), "      NAME: ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\n");
    EXPECT_EQ(format_patch_sheet(nullptr, &sheet_voice, buf), -1);
    EXPECT_EQ(format_patch_sheet("name", nullptr, buf), -1);
}

// The prompt as the user sees it, then the typed name on the printer.
TEST(PrintPatch, PromptsAndPrints) {
    struct Case {
        const char *keys;  // typed at the name field, Enter included
        Values voice;
        const char *golden;
        int bells;
    };
    const Case cases[] = {
        {"\r", ALL_ZERO, "sheet_all_zero.txt", 0},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\r", ALL_MAX, "sheet_name32_max.txt", 0},
        {"Brass 5\r", INDEX_CUTOFF_5, "sheet_cutoff5.txt", 0},
        // Esc cannot cancel the prompt; a 33rd character is refused.
        {"Brass 5\x1b\r", INDEX_CUTOFF_5, "sheet_cutoff5.txt", 1},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456\r", ALL_MAX, "sheet_name32_max.txt", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "keys \"" << c.keys << '"');
        harness_begin();
        set_voice(c.voice);
        harness_run([] { print_patch(&sheet_voice); });
        ASSERT_EQ(harness_wait_idle(), 1);
        // Window rows 10-14, columns 1-46: the prompt on screen row 11 from column 4 (its
        // last two spaces wrap to the next row), the field on the last interior row (13)
        // from column 7, 32 cells, showing " ".
        EXPECT_EQ(harness_text(11, 4, 43), "Enter the name of the patch to be printed \xB3");
        EXPECT_EQ(harness_text(13, 7, 32), std::string(32, ' '));
        EXPECT_EQ(harness_attr(13, 7), 0x07);
        EXPECT_EQ(harness_attr(13, 38), 0x07);
        EXPECT_EQ(harness_attr(11, 4), 0x71);
        int bells_before = harness_bells();
        harness_keys(c.keys);
        harness_wait_idle();
        EXPECT_TRUE(harness_done());
        EXPECT_EQ(harness_printed(), golden(c.golden));
        EXPECT_EQ(harness_bells() - bells_before, c.bells);
        EXPECT_EQ(text_attr(-1), 0x1F);
        EXPECT_EQ(win_top(), -1);
        harness_end();
    }
}

// A printer that cannot take the sheet is told to the user; nothing is printed.
TEST(PrintPatch, PrinterNotReady) {
    harness_begin();
    char bad[600];
    snprintf(bad, sizeof bad, "%s/no/such/dir/printer.prn", harness_dir());
    prn_select(bad);
    set_voice(ALL_ZERO);
    harness_run([] { print_patch(&sheet_voice); });
    ASSERT_EQ(harness_wait_idle(), 1);
    harness_keys("\r");
    ASSERT_EQ(harness_wait_idle(), 1);
    // The message box: rows 10-12, centred on the text, "[ Hit A Key ]" in its border.
    EXPECT_EQ(harness_text(11, 24, 27), "  The printer is not ready.");
    EXPECT_EQ(harness_attr(11, 28), 0x4E);
    EXPECT_EQ(harness_text(12, 32, 13), "[ Hit A Key ]");
    harness_key('x');
    harness_wait_idle();
    EXPECT_TRUE(harness_done());
    EXPECT_EQ(text_attr(-1), 0x1F);
    EXPECT_EQ(harness_printed(), "");
    harness_end();
}

}  // namespace
