// The library's names on the screens, through the scripted platform: the Librarian and
// Edit Disk show a voice whose name in its file is blank under the name the library knows,
// marked and dimmed, and write the file's own bytes; a named voice, a voice the library
// does not know and an empty slot show as they always have.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "editor/editor.h"
#include "librarian/librarian.h"
#include "library/library.h"
#include "platform/pc/harness.h"
#include "tests/library/library_fixture.h"
#include "tests/program_boot.h"
#include "ui/keys.h"
#include "ui/mouse.h"
#include "ui/ui.h"

namespace {

// The library as the screens ask it: it knows Brass and Bell, by their fingerprints.
int known_name(const char *nibbles, char *name) {
    unsigned char asked[PARAM_COUNT], known[PARAM_COUNT];
    library_fingerprint(nibbles, asked);
    for (const auto &[data, text] : {std::pair{brass, "Brass"}, std::pair{bell, "Bell"}}) {
        library_fingerprint(data.data(), known);
        if (memcmp(asked, known, sizeof asked) == 0)
            return snprintf(name, BANK_NAME_SIZE + 1, "%s", text), 1;
    }
    return 0;
}

std::string blank() { return std::string(31, ' ') + '\0'; }

// Brass and Bell with blank names, Strings named, and a voice the library does not know.
std::string blank_named_bank() {
    return bank_header(0, 3) + blank() + brass_as_received() + record_name("Strings") + strings +
           blank() + bell + blank() + dark;
}

class ScreenNames : public testing::Test {
protected:
    void SetUp() override {
        voice_library_name = known_name;
        harness_begin();
        mouse_reset();
        mouse_set_handler(MOUSE_EVENT_MASK, mouse_event_handler);
        write_file(std::string(harness_dir()) + "/src.bnk", blank_named_bank());
    }
    void TearDown() override {
        harness_end();
        voice_library_name = nullptr;
    }
    void keys(const std::string &k) {
        harness_keys(k.c_str());
        harness_wait_idle();
    }
    std::string file(const char *name) {
        return read_file(std::string(harness_dir()) + "/" + name);
    }
};

TEST_F(ScreenNames, TheLibrarianShowsTheLibrarysNameDimmedAndSavesTheFilesBytes) {
    harness_run([] { run_librarian(); });
    harness_wait_idle();
    keys("src.bnk\r");
    keys("dst.bnk\r");
    const struct {
        int line;
        std::string text;
        int dim;  // 1: the name's cells in the library's colour
    } cases[] = {
        {0,
         "0 = \xFA"
         "Brass",
         1},
        {1, "1 = Strings", 0},
        {2,
         "2 = \xFA"
         "Bell",
         1},
        {3, "3 =", 0},  // the library does not know it
    };
    for (const auto &c : cases) {
        std::string shown = harness_text(c.line + 1, 1, 38);
        while (!shown.empty() && shown.back() == ' ') shown.pop_back();
        EXPECT_EQ(shown, c.text) << "line " << c.line;
        EXPECT_EQ(harness_attr(c.line + 1, 1), PAL_NORMAL) << "line " << c.line;
        EXPECT_EQ(harness_attr(c.line + 1, 5), c.dim ? PAL_LIBRARY_NAME : PAL_NORMAL)
            << "line " << c.line;
    }
    // Brass to slot 0 of the new destination: shown the same way there, and saved with
    // its blank name.
    harness_mouse_cell(5, 1, 0);
    harness_mouse_cell(5, 1, 1);
    harness_mouse_cell(5, 1, 0);
    harness_wait_idle();
    EXPECT_EQ(harness_attr(1, 5), PAL_PROMPT) << "the selection keeps its highlight";
    EXPECT_EQ(harness_text(1, 1, 11),
              "0 = \xFA"
              "Brass ");
    harness_mouse_cell(45, 1, 0);
    harness_mouse_cell(45, 1, 1);
    harness_mouse_cell(45, 1, 0);
    harness_wait_idle();
    EXPECT_EQ(harness_text(1, 41, 10),
              "0 = \xFA"
              "Brass");
    EXPECT_EQ(harness_attr(1, 45), PAL_LIBRARY_NAME);
    keys("\x1b\r00\r00\r");
    EXPECT_EQ(file("dst.bnk"), bank_header(0, 0) + blank() + brass_as_received());
}

TEST_F(ScreenNames, EditDiskShowsTheLibrarysNameInPlaceOfABlankOne) {
    harness_run([] {
        boot_program();
        edit_disk_voice();
    });
    harness_wait_idle();
    keys("src.bnk\r");
    keys("0\r");
    // "Voice (0) " and then the name's 31 cells: the library's, marked, in its colour.
    EXPECT_EQ(harness_text(2, 1, 23),
              "Voice (0) \xFA"
              "Brass       ");
    EXPECT_EQ(harness_attr(2, 11), PAL_LIBRARY_NAME);
    EXPECT_EQ(harness_text(2, 42, 14), " contents are:");
    // Another voice: a named one shows its own name in the usual colour.
    harness_key(KEY_ESC);
    harness_ext(SCAN_DOWN);
    harness_ext(SCAN_DOWN);
    keys("\r1\r");
    EXPECT_EQ(harness_text(2, 1, 17), "Voice (1) Strings");
    EXPECT_NE(harness_attr(2, 11), PAL_LIBRARY_NAME);
    EXPECT_EQ(file("src.bnk"), blank_named_bank()) << "nothing is written";
}

}  // namespace
