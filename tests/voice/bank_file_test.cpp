// The voice bank file: header lines, record layout, reads past the end, write failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "tests/files.h"
#include "voice/voice.h"

namespace {

// A file of its own in the system's temporary directory, removed afterwards.
struct TempFile {
    char path[64];
    TempFile()
    {
        snprintf(path, sizeof path, "/tmp/tonrix_bank_XXXXXX");
        int fd = mkstemp(path);
        if (fd >= 0) close(fd);
    }
    ~TempFile() { remove(path); }
};

// Writes a bank for voices first..last as a save does: a blank name (31 spaces and a NUL)
// and, as data, the voice number's low nibble in every byte, with bit 6 set.
int write_bank(const char *path, int first, int last)
{
    FILE *fp = fopen(path, "wb");
    if (!fp) return -1;
    int rc = write_voice_header(fp, first, last);
    memset(voice_name, ' ', 31);
    voice_name[31] = '\0';
    for (int v = first; v <= last && rc == 0; v++) {
        char data[32];
        memset(data, 0x40 | (v & 0x0F), sizeof data);
        rc = write_voice_record(data, fp);
    }
    if (fclose(fp) != 0) rc = -1;
    return rc;
}

TEST(BankFile, HeaderLines)
{
    struct Case {
        int first, last;
        const char *bytes;
    };
    const Case cases[] = {
        {7, 7, " 7\n 7\n"},
        {5, 42, " 5\n42\n"},
        {0, 99, " 0\n99\n"},
        {10, 9, "10\n 9\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " to " << c.last);
        char buf[16] = {};
        FILE *fp = fmemopen(buf, sizeof buf, "wb");
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(write_voice_header(fp, c.first, c.last), 0);
        fclose(fp);
        EXPECT_EQ(std::string(buf), c.bytes);
    }
}

// A number outside 0..99 would lengthen its line and move every record: nothing is written.
TEST(BankFile, HeaderRefusesNumbersOutsideTheRange)
{
    const int cases[][2] = {{-1, 5}, {0, 100}, {100, 100}, {5, -3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c[0] << " to " << c[1]);
        char buf[16] = {};
        FILE *fp = fmemopen(buf, sizeof buf, "wb");
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(write_voice_header(fp, c[0], c[1]), -1);
        EXPECT_EQ(ftell(fp), 0);
        fclose(fp);
    }
}

TEST(BankFile, LayoutOfSavedBanks)
{
    TempFile f;
    ASSERT_EQ(write_bank(f.path, 7, 7), 0);
    std::string bytes = read_file(f.path);
    ASSERT_EQ(bytes.size(), 70u);
    EXPECT_EQ(bytes.substr(0, 6), std::string("\x20\x37\x0A\x20\x37\x0A"));
    EXPECT_EQ(bytes.substr(6, 32), std::string(31, ' ') + std::string(1, '\0'));
    EXPECT_EQ(bytes.substr(38, 32), std::string(32, '\x47'));

    ASSERT_EQ(write_bank(f.path, 0, 99), 0);
    ASSERT_EQ(read_file(f.path).size(), 6406u);
    FILE *fp = fopen(f.path, "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(read_number(fp), 0);
    EXPECT_EQ(read_number(fp), 99);
    EXPECT_EQ(ftell(fp), VOICE_HEADER_SIZE);
    EXPECT_EQ(VOICE_HEADER_SIZE + (99 - 0) * VOICE_RECORD_SIZE, 6342);
    ASSERT_EQ(fseek(fp, 6342, SEEK_SET), 0);
    char data[32];
    memset(voice_name, 'x', sizeof voice_name);
    EXPECT_EQ(read_voice_record(data, fp), data);
    EXPECT_EQ(std::string(voice_name, 32), std::string(31, ' ') + std::string(1, '\0'));
    EXPECT_EQ(std::string(data, 32), std::string(32, '\x43'));  // 99 & 15 = 3
    EXPECT_EQ(getc(fp), EOF);
    fclose(fp);
}

TEST(BankFile, RecordRoundTripsAFullName)
{
    TempFile f;
    FILE *fp = fopen(f.path, "wb+");
    ASSERT_NE(fp, nullptr);
    const char name[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";  // 32 characters, no NUL kept
    memcpy(voice_name, name, 32);
    char data[32];
    for (int i = 0; i < 32; i++) data[i] = static_cast<char>(i & 0x0F);
    ASSERT_EQ(write_voice_record(data, fp), 0);
    rewind(fp);
    memset(voice_name, 0, sizeof voice_name);
    char back[32] = {};
    read_voice_record(back, fp);
    fclose(fp);
    EXPECT_EQ(std::string(voice_name, 32), std::string(name, 32));
    EXPECT_EQ(memcmp(back, data, 32), 0);
}

// Past the end of the file every byte reads as 0xFF, in the name as in the data.
TEST(BankFile, ReadsPastTheEndGiveFF)
{
    struct Case {
        const char *what;
        size_t present;  // bytes of the record in the file
    };
    const Case cases[] = {{"at the end", 0}, {"half a name", 16}, {"name only", 32}, {"63 bytes", 63}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        char record[64];
        memset(record, 0x41, sizeof record);
        FILE *fp = c.present ? fmemopen(record, c.present, "rb") : fopen("/dev/null", "rb");
        ASSERT_NE(fp, nullptr);
        char data[32] = {};
        EXPECT_EQ(read_voice_record(data, fp), data);
        fclose(fp);
        for (size_t i = 0; i < 64; i++) {
            unsigned char got = static_cast<unsigned char>(i < 32 ? voice_name[i] : data[i - 32]);
            EXPECT_EQ(got, i < c.present ? 0x41 : 0xFF) << "byte " << i;
        }
    }
}

TEST(BankFile, ReadNumber)
{
    struct Case {
        const char *text;
        int first, second;  // two numbers read one after the other
    };
    const Case cases[] = {
        {" 5\n42\n", 5, 42},
        {"42\n 7\n", 42, 7},
        {" 0\n99\n", 0, 99},
        {"ab\n12\n", 0, 12},         // no digits
        {"7x\n  3 \n", 7, 3},        // stops at the first non-digit
        {"\n\n", 0, 0},              // empty lines
        {"", 0, 0},                  // nothing at all
        {" 5", 5, 0},                // no line feed, then the end
        {"123456789012\n", 123456789, 12},  // a line is at most 9 characters
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
        char buf[32];
        snprintf(buf, sizeof buf, "%s", c.text);
        size_t n = strlen(buf);
        FILE *fp = n ? fmemopen(buf, n, "rb") : fopen("/dev/null", "rb");
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(read_number(fp), c.first);
        EXPECT_EQ(read_number(fp), c.second);
        fclose(fp);
    }
}

// A device that takes nothing: every write is reported, not just the final close.
TEST(BankFile, WriteFailuresAreReported)
{
    FILE *fp = fopen("/dev/full", "wb");
    ASSERT_NE(fp, nullptr);
    setvbuf(fp, nullptr, _IONBF, 0);
    char data[32] = {};
    EXPECT_EQ(write_voice_header(fp, 0, 99), -1);
    EXPECT_EQ(write_voice_record(data, fp), -1);
    fclose(fp);

    // Buffered, the failure shows when the stream is flushed.
    fp = fopen("/dev/full", "wb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(write_voice_header(fp, 0, 0), 0);
    EXPECT_EQ(write_voice_record(data, fp), 0);
    EXPECT_NE(fflush(fp), 0);
    fclose(fp);

    FILE *ro = fmemopen(data, sizeof data, "rb");
    ASSERT_NE(ro, nullptr);
    EXPECT_EQ(write_voice_record(data, ro), -1);
    EXPECT_EQ(write_voice_header(ro, 1, 2), -1);
    fclose(ro);
}

}  // namespace
