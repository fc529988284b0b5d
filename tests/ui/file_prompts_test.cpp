// The bank file name prompts on the scripted platform.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/pc/harness.h"
#include "ui/ui.h"

namespace {

int prompt_result;

// Starts a prompt on the program thread and waits until it waits for keys.
void start(int (*prompt)()) {
    prompt_result = -2;
    harness_run([prompt] { prompt_result = prompt(); });
    ASSERT_EQ(harness_wait_idle(), 1);
}

// Types `keys` and waits until the prompt has returned.
void finish(const char *keys) {
    harness_keys(keys);
    harness_wait_idle();
    ASSERT_TRUE(harness_done());
}

class FilePrompt : public testing::Test {
protected:
    void SetUp() override {
        memset(source_file_name, 0, sizeof source_file_name);
        memset(dest_file_name, 0, sizeof dest_file_name);
        harness_begin();
    }
    void TearDown() override { harness_end(); }
};

// Window rows 10-13 from column 10: the prompt on screen row 11 from column 13, the
// field under it on row 12, columns 13 to 43, in the field colours.
TEST_F(FilePrompt, SourceShowsAnEmptyFieldAndCarriesTheNameOver) {
    start(ask_source_file);
    EXPECT_EQ(harness_text(11, 13, 46), "Enter the name of the source file to work with");
    EXPECT_EQ(harness_text(12, 13, 31), std::string(31, ' '));
    EXPECT_EQ(harness_attr(12, 13), 0x07);
    EXPECT_EQ(harness_attr(12, 43), 0x07);
    EXPECT_EQ(harness_attr(11, 13), 0x71);
    EXPECT_EQ(harness_text(10, 10, 1), "\xD5");  // double-horizontal corners
    EXPECT_EQ(harness_text(10, 63, 1), "\xB8");
    EXPECT_EQ(harness_text(13, 63, 1), "\xBE");
    finish("bank1.syx\r");
    EXPECT_EQ(prompt_result, 0);
    EXPECT_STREQ(source_file_name, "bank1.syx");
    EXPECT_EQ(text_attr(-1), 0x1F);
    EXPECT_EQ(win_top(), -1);

    // The next prompt, from any command, offers the name again; Enter keeps it.
    harness_end();
    harness_begin();
    start(ask_source_file);
    EXPECT_EQ(harness_text(12, 13, 31), "bank1.syx" + std::string(22, ' '));
    finish("\r");
    EXPECT_EQ(prompt_result, 0);
    EXPECT_STREQ(source_file_name, "bank1.syx");
}

// Esc ends with 27 and leaves what was typed in the buffer; the first printable key
// replaces the offered name.
TEST_F(FilePrompt, EscReturns27AndKeepsTheText) {
    struct Case {
        int (*prompt)();
        char *buffer;
    };
    const Case cases[] = {{ask_source_file, source_file_name}, {ask_dest_file, dest_file_name}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.buffer == source_file_name ? "source" : "destination");
        strcpy(c.buffer, "old.bnk");
        start(c.prompt);
        finish("new\x1b");
        EXPECT_EQ(prompt_result, 27);
        EXPECT_STREQ(c.buffer, "new");
        EXPECT_EQ(text_attr(-1), 0x1F);
        harness_end();
        harness_begin();
    }
}

// 31 characters fill the field; a 32nd is refused with the error signal.
TEST_F(FilePrompt, ThirtySecondCharacterIsRefused) {
    struct Case {
        int (*prompt)();
        char *buffer;
    };
    const Case cases[] = {{ask_source_file, source_file_name}, {ask_dest_file, dest_file_name}};
    const std::string full(31, 'a');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.buffer == source_file_name ? "source" : "destination");
        start(c.prompt);
        int bells = harness_bells();
        harness_keys(full.c_str());
        harness_keys("b");
        ASSERT_EQ(harness_wait_idle(), 1);
        EXPECT_EQ(harness_bells() - bells, 1);
        EXPECT_EQ(harness_text(12, 13, 31), full);
        finish("\r");
        EXPECT_EQ(prompt_result, 0);
        EXPECT_EQ(std::string(c.buffer), full);
        harness_end();
        harness_begin();
    }
}

// The destination's window is five columns wider, its field the same 31 cells.
TEST_F(FilePrompt, DestinationWindow) {
    start(ask_dest_file);
    EXPECT_EQ(harness_text(11, 13, 51), "Enter the name of the destination file to work with");
    EXPECT_EQ(harness_text(10, 68, 1), "\xB8");
    EXPECT_EQ(harness_text(13, 68, 1), "\xBE");
    EXPECT_EQ(harness_attr(12, 43), 0x07);
    EXPECT_EQ(harness_attr(12, 44), 0x71);
    finish("dest.bnk\r");
    EXPECT_EQ(prompt_result, 0);
    EXPECT_STREQ(dest_file_name, "dest.bnk");
    EXPECT_EQ(source_file_name[0], '\0');
    EXPECT_EQ(text_attr(-1), 0x1F);
}

}  // namespace
