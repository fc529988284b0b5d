// Data files: the screen files as the installation keeps them (UTF-8) read back as the code
// page 437 bytes the program draws, and files in any other form read as they are.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/pc/cp437.h"
#include "platform/pc/harness.h"
#include "platform/platform.h"
#include "tests/files.h"

namespace {

// `cp437` in UTF-8, each byte as the glyph the terminal shows for it.
std::string utf8_of(const std::string &cp437) {
    std::string s;
    for (unsigned char c : cp437) {
        uint32_t u = c < 0x80 ? c : cp437_to_unicode(c);
        if (u < 0x80) {
            s += (char)u;
        } else if (u < 0x800) {
            s += (char)(0xC0 | u >> 6);
            s += (char)(0x80 | (u & 0x3F));
        } else {
            s += (char)(0xE0 | u >> 12);
            s += (char)(0x80 | (u >> 6 & 0x3F));
            s += (char)(0x80 | (u & 0x3F));
        }
    }
    return s;
}

// What data_file_open gives for `name`, or "<none>".
std::string read_data_file(const char *name) {
    FILE *fp = data_file_open(name, "r");
    if (!fp) return "<none>";
    std::string s;
    int c;
    while ((c = fgetc(fp)) != EOF) s += (char)c;
    fclose(fp);
    return s;
}

TEST(DataFiles, TheScreenFilesInUtf8ReadAsTheirCodePageBytes) {
    harness_begin();
    for (const char *name : {"TITLE.SCN", "EDIT2.SCN"}) {
        SCOPED_TRACE(name);
        std::string source = read_file(std::string(TONRIX_SOURCE_DIR "/screens/") + name);
        ASSERT_NE(source, "<missing>");
        write_file(name, utf8_of(source));
        EXPECT_TRUE(read_data_file(name) == source);
    }
    harness_end();
}

TEST(DataFiles, OtherFilesReadAsTheyAre) {
    harness_begin();
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"code page 437 itself", "\xC9\xCD\xBB\n\xBA\xDB\xBA\n"},
        {"plain ASCII", "PANEL\nline two\n"},
        {"a code page 437 byte beside UTF-8", "\xC9 \xE2\x95\x90\n"},
        {"a character with no place in code page 437", "\xE2\x82\xAC\n"},
        {"a sequence cut short", "\xE2\x95\n"},
        {"an overlong form of '/'", "\xC0\xAF\n"},
        {"empty", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_file("title.scn", c.bytes);
        EXPECT_TRUE(read_data_file("TITLE.SCN") == c.bytes);
    }
    harness_end();
}

}  // namespace
