// The voice bank file: header lines, record layout, reads past the end, write failures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/files.h"
#include "voice/voice.h"

namespace {

// A file of its own in the system's temporary directory, removed afterwards.
struct TempFile {
    char path[64];
    TempFile() {
        snprintf(path, sizeof path, "/tmp/tonrix_bank_XXXXXX");
        int fd = mkstemp(path);
        if (fd >= 0) close(fd);
    }
    ~TempFile() { remove(path); }
};

// Writes a bank for voices first..last as a save does: a blank name (31 spaces and a NUL)
// and, as data, the voice number's low nibble in every byte, with bit 6 set.
int write_bank(const char *path, int first, int last) {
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

TEST(BankFile, HeaderLines) {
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
TEST(BankFile, HeaderRefusesNumbersOutsideTheRange) {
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

TEST(BankFile, LayoutOfSavedBanks) {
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

TEST(BankFile, RecordRoundTripsAFullName) {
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
TEST(BankFile, ReadsPastTheEndGiveFF) {
    struct Case {
        const char *what;
        size_t present;  // bytes of the record in the file
    };
    const Case cases[] = {
        {"at the end", 0}, {"half a name", 16}, {"name only", 32}, {"63 bytes", 63}};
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

TEST(BankFile, ReadNumber) {
    struct Case {
        const char *text;
        int first, second;  // two numbers read one after the other
    };
    const Case cases[] = {
        {" 5\n42\n", 5, 42},
        {"42\n 7\n", 42, 7},
        {" 0\n99\n", 0, 99},
        {"ab\n12\n", 0, 12},                // no digits
        {"7x\n  3 \n", 7, 3},               // stops at the first non-digit
        {"\n\n", 0, 0},                     // empty lines
        {"", 0, 0},                         // nothing at all
        {" 5", 5, 0},                       // no line feed, then the end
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
TEST(BankFile, WriteFailuresAreReported) {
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

// What opening a file finds: a bank only for two header lines of "%2s\n" form, first not
// above last, with record bytes after them.
TEST(BankFile, OpeningChecksTheHeader) {
    const std::string rec(64, 'r');
    struct Case {
        std::string bytes;
        BankStatus status;
        int first, last;
    };
    const Case cases[] = {
        {" 5\n42\n" + rec, BANK_OK, 5, 42},
        {"07\n07\n" + rec, BANK_OK, 7, 7},
        {" 0\n99\nx", BANK_OK, 0, 99},  // records cut short: still a bank
        {"", BANK_EMPTY, 0, 0},
        {" 0\n 0\n", BANK_NOT_BANK, 0, 0},  // a header only
        {" 0\n 0", BANK_NOT_BANK, 0, 0},
        {"42\n 5\n" + rec, BANK_NOT_BANK, 0, 0},
        {"5\n 6\n" + rec, BANK_NOT_BANK, 0, 0},
        {" 5\r\n 6\r\n" + rec, BANK_NOT_BANK, 0, 0},
        {"100\n99\n" + rec, BANK_NOT_BANK, 0, 0},
        {"-1\n 5\n" + rec, BANK_NOT_BANK, 0, 0},
        {"  \n 5\n" + rec, BANK_NOT_BANK, 0, 0},
        {std::string("\x7F"
                     "ELF\x02\x01",
                     6) +
             rec,
         BANK_NOT_BANK, 0, 0},
    };
    TempFile f;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes.substr(0, 8)));
        write_file(f.path, c.bytes);
        BankFile bf;
        EXPECT_EQ(bank_open(&bf, f.path, BANK_READ), c.status);
        EXPECT_EQ(bf.fp != nullptr, c.status == BANK_OK || c.status == BANK_EMPTY);
        if (c.status == BANK_OK) {
            EXPECT_EQ(bf.first, c.first);
            EXPECT_EQ(bf.last, c.last);
            EXPECT_EQ(ftell(bf.fp), VOICE_HEADER_SIZE);
        }
        bank_close(&bf);
    }
    BankFile bf;
    EXPECT_EQ(bank_open(&bf, "/tmp/tonrix-no-such-bank", BANK_READ), BANK_CANNOT_OPEN);
    EXPECT_EQ(bank_open(&bf, "/tmp", BANK_READ), BANK_NOT_REGULAR);
    EXPECT_EQ(bank_open(&bf, "/dev/null", BANK_UPDATE), BANK_NOT_REGULAR);
}

// A bank cut inside voice 12's record: 10 and 11 are whole and read, 12 to 14 are not.
TEST(BankFile, ACutBankHoldsItsWholeRecordsOnly) {
    TempFile f;
    ASSERT_EQ(write_bank(f.path, 10, 14), 0);
    std::string bytes = read_file(f.path);
    write_file(f.path, bytes.substr(0, VOICE_HEADER_SIZE + 2 * VOICE_RECORD_SIZE + 40));
    BankFile bf;
    ASSERT_EQ(bank_open(&bf, f.path, BANK_UPDATE), BANK_OK);
    EXPECT_TRUE(bank_holds(&bf, 10, 11));
    EXPECT_FALSE(bank_holds(&bf, 10, 12));
    EXPECT_FALSE(bank_holds(&bf, 9, 9));
    EXPECT_TRUE(bank_holds_any(&bf));
    static Bank bank;
    bank_read_all(&bf, &bank);
    EXPECT_EQ(bank.first, 10);
    EXPECT_EQ(bank.last, 14);
    for (int v = 0; v < BANK_SLOTS; v++) EXPECT_EQ(bank.whole[v], v == 10 || v == 11) << v;
    EXPECT_EQ(std::string(bank.data[11], 32), std::string(32, '\x4B'));
    EXPECT_EQ(std::string(bank.data[12], 32), std::string(32, '\0'));

    // Storing: voice 12's record can be written over (it begins inside the file), the
    // append after the last voice cannot (it would leave a gap), nor a voice outside.
    char data[32] = {};
    EXPECT_EQ(bank_store(&bf, 15, voice_name, data), -1);
    EXPECT_EQ(bank_store(&bf, 9, voice_name, data), -1);
    EXPECT_EQ(bank_store(&bf, 12, voice_name, data), 0);
    EXPECT_TRUE(bank_holds(&bf, 10, 12));
    EXPECT_EQ(bf.last, 14);
    bank_close(&bf);
    EXPECT_EQ(read_file(f.path).size(), (size_t)VOICE_HEADER_SIZE + 3 * VOICE_RECORD_SIZE);
}

// An append after the last voice of a whole bank rewrites the header to count it.
TEST(BankFile, AStoreAfterTheLastVoiceAppends) {
    TempFile f;
    ASSERT_EQ(write_bank(f.path, 10, 11), 0);
    BankFile bf;
    ASSERT_EQ(bank_open(&bf, f.path, BANK_UPDATE), BANK_OK);
    char data[32];
    memset(data, 0x05, sizeof data);
    char name[32] = "NEW";
    ASSERT_EQ(bank_store(&bf, 12, name, data), 0);
    EXPECT_EQ(bf.last, 12);
    bank_close(&bf);
    std::string bytes = read_file(f.path);
    ASSERT_EQ(bytes.size(), (size_t)VOICE_HEADER_SIZE + 3 * VOICE_RECORD_SIZE);
    EXPECT_EQ(bytes.substr(0, 6), "10\n12\n");
    EXPECT_EQ(bytes.substr(6 + 128, 64), std::string(name, 32) + std::string(data, 32));
}

// Whole banks: a new name is never written over; a replace writes through a link and
// refuses what is no regular file; what is saved loads back the same.
TEST(BankFile, SavingAWholeBank) {
    static Bank bank, back;
    memset(&bank, 0, sizeof bank);
    for (int v = 3; v <= 5; v++) {
        snprintf(bank.names[v], BANK_NAME_SIZE, "VOICE %d", v);
        memset(bank.data[v], v, BANK_DATA_SIZE);
    }
    char dir[] = "/tmp/tonrix_save_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d = dir;
    const std::string bank_path = d + "/bank.bnk", link_path = d + "/link.bnk";
    const std::string fifo_path = d + "/fifo";

    EXPECT_EQ(bank_save(bank_path.c_str(), &bank, 3, 5, BANK_SAVE_NEW), BANK_SAVED);
    ASSERT_EQ(bank_load(bank_path.c_str(), &back), BANK_OK);
    EXPECT_EQ(back.first, 3);
    EXPECT_EQ(back.last, 5);
    for (int v = 3; v <= 5; v++) {
        EXPECT_EQ(memcmp(back.names[v], bank.names[v], BANK_NAME_SIZE), 0) << v;
        EXPECT_EQ(memcmp(back.data[v], bank.data[v], BANK_DATA_SIZE), 0) << v;
    }
    const std::string saved = read_file(bank_path.c_str());
    EXPECT_EQ(bank_save(bank_path.c_str(), &bank, 4, 4, BANK_SAVE_NEW), BANK_SAVE_EXISTS);
    EXPECT_EQ(read_file(bank_path.c_str()), saved);

    ASSERT_EQ(symlink("bank.bnk", link_path.c_str()), 0);
    EXPECT_EQ(bank_save(link_path.c_str(), &bank, 4, 4, BANK_SAVE_REPLACE), BANK_SAVED);
    char target[32] = {};
    EXPECT_GT(readlink(link_path.c_str(), target, sizeof target - 1), 0) << "still a link";
    EXPECT_EQ(read_file(bank_path.c_str()).size(), (size_t)VOICE_HEADER_SIZE + VOICE_RECORD_SIZE);

    ASSERT_EQ(mkfifo(fifo_path.c_str(), 0644), 0);
    EXPECT_EQ(bank_save(fifo_path.c_str(), &bank, 3, 5, BANK_SAVE_REPLACE),
              BANK_SAVE_CANNOT_CREATE);
    EXPECT_EQ(bank_save((d + "/no/such.bnk").c_str(), &bank, 3, 5, BANK_SAVE_NEW),
              BANK_SAVE_CANNOT_CREATE);
    EXPECT_EQ(bank_load(fifo_path.c_str(), &back), BANK_NOT_REGULAR);

    unlink(fifo_path.c_str());
    unlink(link_path.c_str());
    unlink(bank_path.c_str());
    EXPECT_EQ(rmdir(dir), 0) << "no temporary file is left";
}

// What bank_seen was told: each name, and a copy of each bank (an empty one for nullptr).
struct Seen {
    std::vector<std::string> paths;
    std::vector<Bank> banks;
    std::vector<int> with_bank;
};
Seen seen;
void note_seen(const char *path, const Bank *bank) {
    seen.paths.push_back(path);
    seen.with_bank.push_back(bank != nullptr);
    seen.banks.push_back(bank ? *bank : Bank{});
}

// A save tells bank_seen the bank its file now holds, as a read of the file gives it (the
// range saved, whole; a .syx file's names blank and its nibbles' high bits gone), so the
// file need not be read back; a read tells the bank it read, an open none.
// A save never takes a file the program holds as its own, under any of its names, nor
// the name its journal would have; other names are saved as ever.
TEST(BankFile, ASaveNeverTakesTheProgramsOwnFiles) {
    char dir[] = "/tmp/tonrix_own_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d = dir, own = d + "/lib.db";
    write_file(own, "OWN");
    ASSERT_EQ(symlink("lib.db", (d + "/link").c_str()), 0);
    ASSERT_EQ(link(own.c_str(), (d + "/hard").c_str()), 0);
    ASSERT_EQ(symlink("lib.db-wal", (d + "/dangling").c_str()), 0);
    ASSERT_EQ(bank_own_add(own.c_str(), "the library", "the library's journal"), 0);
    static Bank bank;
    memset(&bank, 0, sizeof bank);
    struct Case {
        const char *name;
        BankSaveMode mode;
        BankSaveResult result;
    };
    const Case cases[] = {
        {"lib.db", BANK_SAVE_REPLACE, BANK_SAVE_OWN},
        {"link", BANK_SAVE_REPLACE, BANK_SAVE_OWN},
        {"hard", BANK_SAVE_UPDATE, BANK_SAVE_OWN},
        {"lib.db-wal", BANK_SAVE_NEW, BANK_SAVE_OWN},
        {"dangling", BANK_SAVE_REPLACE, BANK_SAVE_OWN},
        {"other.bnk", BANK_SAVE_NEW, BANK_SAVED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bank_save((d + "/" + c.name).c_str(), &bank, 0, 0, c.mode), c.result);
    }
    EXPECT_STREQ(bank_own_file((d + "/hard").c_str()), "That file is the library.");
    EXPECT_STREQ(bank_own_file((d + "/lib.db-shm").c_str()), "That file is the library's journal.");
    EXPECT_EQ(bank_own_file((d + "/other.bnk").c_str()), nullptr);
    EXPECT_STREQ(bank_save_refusal(BANK_SAVE_OWN),
                 "That file is one the program keeps for itself.");
    EXPECT_EQ(read_file(own), "OWN");
    EXPECT_EQ(read_file(d + "/lib.db-wal"), "<missing>");
    bank_own_clear();
    EXPECT_EQ(system(("rm -rf '" + d + "'").c_str()), 0);
}

TEST(BankFile, TheBankSeenIsTheBankTheFileHolds) {
    static Bank bank, back;
    memset(&bank, 0, sizeof bank);
    bank.first = 0;
    bank.last = 9;
    for (int v = 0; v <= 9; v++) {
        snprintf(bank.names[v], BANK_NAME_SIZE, "NAME \"%d\"", v);
        for (int i = 0; i < BANK_DATA_SIZE; i++) bank.data[v][i] = (char)(0x30 | ((v + i) & 0x0F));
        bank.whole[v] = v != 4;  // a voice not whole in memory is whole once written
    }
    char dir[] = "/tmp/tonrix_seen_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d = dir;
    bank_seen = note_seen;
    for (const char *name : {"/bank.bnk", "/bank.syx"}) {
        const std::string path = d + name;
        seen = Seen{};
        ASSERT_EQ(bank_save(path.c_str(), &bank, 3, 5, BANK_SAVE_NEW), BANK_SAVED) << name;
        ASSERT_EQ(seen.paths.size(), 1u) << name;
        EXPECT_EQ(seen.paths[0], path);
        ASSERT_TRUE(seen.with_bank[0]) << name;
        ASSERT_EQ(bank_load_unseen(path.c_str(), &back), BANK_OK) << name;
        EXPECT_EQ(seen.paths.size(), 1u) << name << ": bank_load_unseen tells no one";
        EXPECT_EQ(memcmp(&seen.banks[0], &back, sizeof back), 0) << name;

        seen = Seen{};
        ASSERT_EQ(bank_load(path.c_str(), &back), BANK_OK) << name;
        ASSERT_EQ(seen.paths.size(), 1u) << name;
        ASSERT_TRUE(seen.with_bank[0]) << name;
        EXPECT_EQ(memcmp(&seen.banks[0], &back, sizeof back), 0) << name;

        seen = Seen{};
        BankFile bf;
        ASSERT_EQ(bank_open(&bf, path.c_str(), BANK_READ), BANK_OK) << name;
        bank_close(&bf);
        ASSERT_EQ(seen.paths.size(), 1u) << name;
        EXPECT_FALSE(seen.with_bank[0]) << name;
        unlink(path.c_str());
    }
    bank_seen = nullptr;
    EXPECT_EQ(rmdir(dir), 0);
}

TEST(BankFile, NamesAreShownWithoutControlBytes) {
    struct Case {
        std::string name;  // the record's 32 bytes, padded with NULs
        const char *shown;
    };
    const Case cases[] = {
        {"PLAIN", "PLAIN"},
        {"A\nB\rC\tD\fE", "A B C D E"},
        {"\x01\x1b[2J\x7F", "  [2J "},
        {"\xC4\xFF high", "\xC4\xFF high"},
        {std::string(32, 'N'), "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        char name[32] = {};
        memcpy(name, c.name.data(), c.name.size());
        char shown[33];
        memset(shown, 'x', sizeof shown);
        bank_name_shown(name, shown);
        EXPECT_STREQ(shown, c.shown);
    }
}

// ---------------------------------------------------------------------------------------
// .syx files
// ---------------------------------------------------------------------------------------

// The fixture was made by hand from the dump format, byte by byte: the dumps of programs
// 5, 6 and 7 (nibble i of program p is (p + i) mod 16), with a sibling instrument's dump
// (F0 01 02 ...) and a universal message (F0 7E ...) between the first two.
std::string fixture() {
    return read_file(TONRIX_SOURCE_DIR "/tests/voice/fixtures/three_voices.syx");
}

// Nibbles as a voice received from the instrument holds them: bit 6 set.
std::string with_bit6(const std::string &nibbles) {
    std::string s = nibbles;
    for (char &c : s) c = (char)(0x40 | (c & 0x0F));
    return s;
}

// The dump of program p as the instrument sends it, with nibble i = (p + i) mod 16.
std::string dump(int p) {
    std::string d("\xF0\x01\x05", 3);
    d += (char)p;
    for (int i = 0; i < 32; i++) d += (char)((p + i) & 0x0F);
    return d + '\xF7';
}

TEST(BankFile, ASyxFileIsReadAsItsDumps) {
    TempFile f;
    write_file(f.path, fixture());
    static Bank bank;
    BankForm form = BANK_FORM_RECORDS;
    ASSERT_EQ(bank_load(f.path, &bank, &form), BANK_OK);
    EXPECT_EQ(form, BANK_FORM_SYX);
    EXPECT_EQ(bank.first, 5);
    EXPECT_EQ(bank.last, 7);
    for (int p = 5; p <= 7; p++) {
        EXPECT_TRUE(bank.whole[p]);
        EXPECT_EQ(std::string(bank.names[p], 32), std::string(31, ' ') + '\0') << "a blank name";
        for (int i = 0; i < 32; i++)  // as received from the instrument
            EXPECT_EQ(bank.data[p][i], 0x40 | ((p + i) & 0x0F)) << p << " " << i;
    }
    // Written again, the bank is the instrument's three dumps without the other messages.
    TempFile g;
    remove(g.path);
    std::string path = std::string(g.path) + ".SYX";
    ASSERT_EQ(bank_form_for(path.c_str()), BANK_FORM_SYX) << "by the name's ending";
    ASSERT_EQ(bank_save(path.c_str(), &bank, 5, 7, BANK_SAVE_NEW), BANK_SAVED);
    EXPECT_EQ(read_file(path), dump(5) + dump(6) + dump(7));
    EXPECT_EQ(bank_form_for(path.c_str()), BANK_FORM_SYX) << "by content";
    remove(path.c_str());
}

// What other tools leave in .syx files is read: real-time bytes anywhere, padding after
// the last message, programs with gaps or in any order, a file cut short.
TEST(BankFile, SyxFilesFromOtherToolsAreRead) {
    std::string clocked = dump(5);
    clocked.insert(9, "\xF8\xFE");
    struct Case {
        const char *what;
        std::string bytes;
        int first, last;
        std::vector<int> missing;
    };
    const Case cases[] = {
        {"real-time bytes inside and between", "\xFE" + clocked + "\xF8" + dump(6), 5, 6, {}},
        {"CR LF after the last dump", dump(5) + "\r\n", 5, 5, {}},
        {"NUL padding", dump(5) + dump(6) + std::string(40, '\0'), 5, 6, {}},
        {"gaps", dump(5) + dump(9) + dump(7), 5, 9, {6, 8}},
        {"descending", dump(6) + dump(5), 5, 6, {}},
        {"the last dump cut short", dump(5) + dump(8).substr(0, 20), 5, 8, {6, 7, 8}},
        {"another message cut short", dump(5) + "\xF0\x7E\x00", 5, 5, {}},
    };
    TempFile f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(f.path, c.bytes);
        static Bank bank;
        ASSERT_EQ(bank_load(f.path, &bank), BANK_OK);
        EXPECT_EQ(bank.first, c.first);
        EXPECT_EQ(bank.last, c.last);
        for (int v = c.first; v <= c.last; v++) {
            bool missing = std::find(c.missing.begin(), c.missing.end(), v) != c.missing.end();
            EXPECT_EQ(bank.whole[v], !missing) << v;
            if (!missing) {
                EXPECT_EQ(std::string(bank.data[v], 32), with_bit6(dump(v).substr(4, 32)));
            }
        }
    }
}

// What no .syx bank is, and the first byte that shows it.
TEST(BankFile, SyxFilesThatHoldNoBank) {
    const std::string sibling = "\xF0\x01\x02\x05" + std::string(32, '\x01') + "\xF7";
    std::string high = dump(5);
    high[10] = 0x10;
    struct Case {
        const char *what;
        std::string bytes;
        const char *says;
    };
    const Case cases[] = {
        {"the same program twice", dump(5) + dump(6) + dump(5),
         "byte 74 (0xF0) starts a second dump of program 5"},
        {"a dump one byte short", dump(5).substr(0, 35) + "\xF7",
         "byte 35 (0xF7) ends a program dump that is not 37 bytes long"},
        {"no dump of ours", sibling, "no program dump is whole in it"},
        {"only a cut dump", dump(5).substr(0, 20), "no program dump is whole in it"},
        {"a data byte above 0F", high, "byte 10 (0x10) is no nibble in a program dump"},
        {"a program above 99", "\xF0\x01\x05\x64" + std::string(32, '\0') + "\xF7",
         "byte 3 (0x64) is no program number 0 to 99"},
        {"bytes between messages", dump(5) + "x" + dump(6),
         "byte 37 (0x78) is outside any message"},
        {"padding between messages", dump(5) + "\n" + dump(6),
         "byte 37 (0x0A) is outside any message"},
        {"a status byte inside", dump(5).substr(0, 10) + "\x90" + dump(5).substr(10),
         "byte 10 (0x90) cuts a message short"},
    };
    TempFile f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(f.path, c.bytes);
        BankFile bf;
        EXPECT_EQ(bank_open(&bf, f.path, BANK_READ), BANK_NOT_BANK);
        EXPECT_EQ(bf.fp, nullptr);
        char text[120];
        EXPECT_STREQ(bank_fault_text(&bf.fault, text, sizeof text), c.says);
    }
    write_file(f.path, cases[0].bytes);
    static Bank bank;
    BankFault fault;
    ASSERT_EQ(bank_load(f.path, &bank, nullptr, &fault), BANK_NOT_BANK);
    char text[80];
    EXPECT_STREQ(bank_read_refusal(BANK_NOT_BANK, &fault, text, sizeof text),
                 "Program 5 appears twice in the file.");
}

// The librarian's save over a .syx file keeps the other devices' messages it held, after
// the dumps in their order; a plain replace writes the dumps alone.
TEST(BankFile, AnUpdateOfASyxFileKeepsTheOtherMessages) {
    TempFile f;
    write_file(f.path, fixture());
    static Bank bank;
    ASSERT_EQ(bank_load(f.path, &bank), BANK_OK);
    const std::string others = fixture().substr(37, 43);  // between the first two dumps
    ASSERT_EQ(others.substr(0, 3), "\xF0\x01\x02");
    EXPECT_EQ(bank_save(f.path, &bank, 5, 6, BANK_SAVE_UPDATE), BANK_SAVED);
    EXPECT_EQ(read_file(f.path), dump(5) + dump(6) + others);
    EXPECT_EQ(bank_save(f.path, &bank, 5, 7, BANK_SAVE_UPDATE), BANK_SAVED);
    EXPECT_EQ(read_file(f.path), dump(5) + dump(6) + dump(7) + others) << "kept once";
    EXPECT_EQ(bank_save(f.path, &bank, 5, 7, BANK_SAVE_REPLACE), BANK_SAVED);
    EXPECT_EQ(read_file(f.path), dump(5) + dump(6) + dump(7));
}

// Runs f in a child process that cannot make files in `dir` (as another user when this
// one is root, which may write anywhere). Returns f's result, or -1.
int in_child_barred_from(const std::string &dir, const std::function<int()> &f) {
    pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
        signal(SIGXFSZ, SIG_IGN);
        int fd = open((dir + "/probe").c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd >= 0) _exit(101);  // the folder takes new files after all
        _exit(f());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

int fail_at = -1;  // the checkpoint call that fails, -1 for none
int calls = 0;
int failing_checkpoint(long) { return calls++ == fail_at ? -1 : 0; }

// A bank replaced where no file can be made beside it is rewritten in place: the file
// holds the old bytes or the new ones whatever fails (a file size limit, any step), and
// the new ones once it succeeds, growing or shrinking.
TEST(BankFile, ARewriteInPlaceLeavesTheOldFileOrTheNew) {
    static Bank small, large;
    memset(&small, 0, sizeof small);
    memset(&large, 0, sizeof large);
    for (int v = 0; v < BANK_SLOTS; v++) {
        snprintf(large.names[v], BANK_NAME_SIZE, "LARGE %d", v);
        memset(large.data[v], 0x40 | (v & 0x0F), BANK_DATA_SIZE);
        snprintf(small.names[v], BANK_NAME_SIZE, "SMALL %d", v);
    }
    char tmpl[] = "/tmp/tonrix_inplace_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, path = dir + "/bank.bnk", other = dir + ".bnk";
    ASSERT_EQ(bank_save(other.c_str(), &large, 0, 99, BANK_SAVE_NEW), BANK_SAVED);
    const std::string large_bytes = read_file(other);
    ASSERT_EQ(bank_save(other.c_str(), &small, 3, 4, BANK_SAVE_REPLACE), BANK_SAVED);
    const std::string small_bytes = read_file(other);
    write_file(path, small_bytes);
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    auto save_large = [&] {
        return (int)bank_save(path.c_str(), &large, 0, 99, BANK_SAVE_REPLACE);
    };
    // Under a file size limit the room for the new bank is not there.
    int r = in_child_barred_from(dir, [&] {
        rlimit limit = {(rlim_t)small_bytes.size() + 100, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        return save_large();
    });
    EXPECT_EQ(r, BANK_SAVE_FAILED);
    EXPECT_TRUE(read_file(path) == small_bytes);
    // A failure at each step of the write puts the old bytes back.
    for (int k = 0; k < 5; k++) {
        SCOPED_TRACE(k);
        r = in_child_barred_from(dir, [&] {
            fail_at = k == 4 ? 101 : k;  // the last: once the bytes are all in
            bank_save_checkpoint = failing_checkpoint;
            return save_large();
        });
        EXPECT_EQ(r, BANK_SAVE_FAILED);
        EXPECT_TRUE(read_file(path) == small_bytes);
    }
    EXPECT_EQ(in_child_barred_from(dir, save_large), BANK_SAVED);
    EXPECT_TRUE(read_file(path) == large_bytes);
    EXPECT_EQ(
        in_child_barred_from(
            dir, [&] { return (int)bank_save(path.c_str(), &small, 3, 4, BANK_SAVE_REPLACE); }),
        BANK_SAVED);
    EXPECT_EQ(read_file(path), small_bytes) << "cut to its new length";
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "not rewritten in place";
    chmod(dir.c_str(), 0755);
    unlink(path.c_str());
    unlink(other.c_str());
    EXPECT_EQ(rmdir(dir.c_str()), 0) << "no temporary file is left";
}

// A voice stored in a .syx file rewrites its dump in place, or appends one after the last.
TEST(BankFile, StoringIntoASyxFile) {
    TempFile f;
    write_file(f.path, fixture());
    BankFile bf;
    ASSERT_EQ(bank_open(&bf, f.path, BANK_UPDATE), BANK_OK);
    char name[32] = "NOT KEPT";
    char data[32];
    memset(data, 0x43, sizeof data);  // as received: bit 6 set
    EXPECT_EQ(bank_store(&bf, 6, name, data), 0);
    EXPECT_TRUE(bank_can_store(&bf, 8));
    EXPECT_FALSE(bank_can_store(&bf, 9));
    EXPECT_EQ(bank_store(&bf, 8, name, data), 0);
    EXPECT_EQ(bf.last, 8);
    char back[32];
    EXPECT_EQ(bank_read_voice(&bf, 8, nullptr, back), 0);
    EXPECT_EQ(std::string(back, 32), std::string(32, '\x43'));
    bank_close(&bf);
    std::string d6 = "\xF0\x01\x05\x06" + std::string(32, '\x03') + "\xF7";
    std::string d8 = "\xF0\x01\x05\x08" + std::string(32, '\x03') + "\xF7";
    std::string want = fixture();
    want.replace(80, 37, d6);  // program 6's dump starts after 37 + 37 + 6 bytes
    EXPECT_EQ(read_file(f.path), want + d8);
}

// Stores into a .syx file from another tool: a dump with real-time bytes inside is
// rewritten around them; a program the file lacks goes after the last message, in the
// place of the padding or the cut dump that followed it, so the file reads whole again.
TEST(BankFile, StoringIntoASyxFileFromAnotherTool) {
    std::string clocked = dump(5);
    clocked.insert(9, "\xF8");
    const std::string tails[] = {"\r\n", std::string(50, '\0'), dump(9).substr(0, 30)};
    for (const std::string &tail : tails) {
        SCOPED_TRACE(testing::PrintToString(tail.substr(0, 4)));
        TempFile f;
        write_file(f.path, clocked + dump(7) + tail);
        BankFile bf;
        ASSERT_EQ(bank_open(&bf, f.path, BANK_UPDATE), BANK_OK);
        EXPECT_FALSE(bank_holds(&bf, 6, 6));
        char data[32];
        memset(data, 0x4A, sizeof data);
        EXPECT_EQ(bank_store(&bf, 5, nullptr, data), 0);
        EXPECT_EQ(bank_store(&bf, 6, nullptr, data), 0);
        bank_close(&bf);
        std::string d5 = "\xF0\x01\x05\x05" + std::string(32, '\x0A') + "\xF7";
        std::string d6 = d5;
        d6[3] = 6;
        d5.insert(9, "\xF8");
        EXPECT_EQ(read_file(f.path), d5 + dump(7) + d6);
        static Bank bank;
        ASSERT_EQ(bank_load(f.path, &bank), BANK_OK);
        EXPECT_TRUE(bank.whole[5] && bank.whole[6] && bank.whole[7]);
    }
}

}  // namespace
