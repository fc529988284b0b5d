// Save Synth and Load Synth end to end: the commands run on the scripted platform with the
// emulated Six-Trak on the cable. The instrument's programs are read back from its memory
// file, which it writes on every store; each run starts it from a seeded memory file of
// known programs.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pc/harness.h"
#include "platform/pc/mpu401.h"
#include "tests/files.h"
#include "transfer/transfer.h"
#include "ui/ui.h"
#include "voice/voice.h"

namespace {

enum { PROGRAMS = 100, NIBBLES = 32, RECORD = 64, HEADER = 6 };

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// The names in the work directory.
std::vector<std::string> work_files() {
    std::vector<std::string> names;
    DIR *d = opendir(harness_dir());
    if (!d) return names;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    return names;
}

// The seeded instrument's program n, nibble i.
int seed_nibble(int n, int i) { return (n * 3 + i * 5 + 1) & 15; }

std::string seed_memory() {
    std::string m;
    for (int n = 0; n < PROGRAMS; n++)
        for (int i = 0; i < NIBBLES; i++) m += (char)seed_nibble(n, i);
    return m;
}

// The nibble i of the record of voice v in the banks the tests write. Even voices are
// stored as received from the instrument (bit 6 set), odd ones as packed plain nibbles.
int record_nibble(int v, int i) { return (v + i * 7) & 15; }

// A bank file with the header first..last and `records` records (-1: all of them).
std::string bank(int first, int last, int records = -1) {
    return bank_file(first, last, records, [](int v) {
        char name[16];
        snprintf(name, sizeof name, "VOICE %02d", v);
        std::string r = record_name(name);
        for (int i = 0; i < NIBBLES; i++)
            r += (char)(record_nibble(v, i) | (v % 2 == 0 ? 0x40 : 0));
        return r;
    });
}

// The bytes the program wrote to the MIDI interface since the run began.
std::string sent() {
    static unsigned char buf[MPU_SENT_KEEP];
    int n = mpu_sent(buf, MPU_SENT_KEEP);
    return std::string((const char *)buf, n > 0 ? n : 0);
}

// The program dump request for program n.
std::string request(int n) { return std::string("\xF0\x01\x00", 3) + (char)n + '\xF7'; }

// The program data message that stores the test banks' record of voice v as program n.
std::string program_data(int n, int v) {
    std::string m = std::string("\xF0\x01\x05", 3) + (char)n;
    for (int i = 0; i < NIBBLES; i++) m += (char)record_nibble(v, i);
    return m + '\xF7';
}

// Whether screen row `row` shows `text`.
bool row_shows(int row, const std::string &text) {
    return harness_text(row).find(text) != std::string::npos;
}

// Every test starts the instrument from a fresh copy of the seeded memory file, kept
// outside the work directory so that it outlives harness_end for inspection.
class Transfer : public testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/tonrix-transfer-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        seed_dir = dir;
        seed_path = seed_dir + "/sixtrak.mem";
    }
    void TearDown() override {
        harness_end();
        remove(seed_path.c_str());
        rmdir(seed_dir.c_str());
    }

    // Starts a run with the seeded instrument (or none) on the cable. The windows of a run
    // that was ended inside a prompt are still on the toolkit's stack: they go first.
    void begin(HarnessMidi midi = HARNESS_SIXTRAK) {
        win_close_all();
        write_file(seed_path, seed_memory());
        HarnessOptions options;
        options.midi = midi;
        options.synth_memory = seed_path.c_str();
        harness_begin(options);
    }

    // Puts a file into the work directory.
    void put(const std::string &name, const std::string &bytes) {
        write_file(std::string(harness_dir()) + "/" + name, bytes);
    }
    std::string file(const std::string &name) {
        return read_file(std::string(harness_dir()) + "/" + name);
    }

    // The instrument's program memory: 3200 nibbles, program n at 32 n.
    std::string memory() { return read_file(seed_path); }

    // Starts `command` with `keys` queued. Returns 1 when it then waits for input, 0 when
    // it has ended.
    int run(void (*command)(), const char *keys) {
        harness_keys(keys);
        harness_run(command);
        return harness_wait_idle();
    }

    std::string seed_dir, seed_path;
};

// ---------------------------------------------------------------------------------------
// Save Synth
// ---------------------------------------------------------------------------------------

// The file holds the header, then one record per voice of the range: a blank name of 31
// spaces and a NUL, and the program's nibbles with bit 6 set.
TEST_F(Transfer, SaveWritesTheRangeIntoANewBank) {
    struct Case {
        const char *keys;
        int first, last;
    };
    const Case cases[] = {
        {"0\r0\r", 0, 0},  // one record: 70 bytes
        {"7\r7\r", 7, 7},
        {"12\r14\r", 12, 14},
        {"\r\r", 0, 99},  // the defaults: 6406 bytes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "range keys " << testing::PrintToString(c.keys));
        begin();
        std::string keys = std::string(c.keys) + "bank.bnk\r";
        ASSERT_EQ(run(save_synth, keys.c_str()), 0) << harness_text(11);
        std::string f = file("bank.bnk");
        int count = c.last - c.first + 1;
        ASSERT_EQ((int)f.size(), HEADER + count * RECORD);
        char header[16];
        snprintf(header, sizeof header, "%2d\n%2d\n", c.first, c.last);
        EXPECT_EQ(f.substr(0, HEADER), header);
        for (int k = 0; k < count; k++) {
            std::string rec = f.substr(HEADER + k * RECORD, RECORD);
            EXPECT_EQ(rec.substr(0, 32), std::string(31, ' ') + '\0') << "record " << k;
            for (int i = 0; i < NIBBLES; i++)
                EXPECT_EQ((unsigned char)rec[32 + i], 0x40 | seed_nibble(c.first + k, i))
                    << "voice " << c.first + k << " nibble " << i;
        }
        // One request per voice, in ascending order, and nothing else.
        std::string requests;
        for (int v = c.first; v <= c.last; v++) requests += request(v);
        EXPECT_EQ(sent(), requests);
        EXPECT_EQ(memory(), seed_memory());
        harness_end();
    }
}

// A range with first above last opens the range prompt again, showing the numbers just
// typed; it cannot be left until the range is right.
TEST_F(Transfer, SaveRangePromptReopensWithTheNumbersTyped) {
    begin();
    ASSERT_EQ(run(save_synth, "50\r20\r"), 1);
    EXPECT_TRUE(row_shows(3, "Enter the numbers of the first and last voices to be saved"));
    EXPECT_EQ(harness_text(5, 7, 2), "50");
    harness_keys("\r");  // the second field is drawn when its entry begins
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(harness_text(5, 22, 2), "20");
    harness_keys("\r");  // 50 and 20 again: still refused
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(harness_text(5, 7, 2), "50");
    harness_keys("10\r\r");
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_TRUE(row_shows(11, "Enter the name of the source file to work with"));
    harness_keys("bank.bnk\r");
    ASSERT_EQ(harness_wait_idle(), 0);
    EXPECT_EQ(file("bank.bnk").substr(0, HEADER), "10\n20\n");
}

// Esc at the file name ends either command at once: no file is made, nothing is sent.
TEST_F(Transfer, EscAtTheNameEndsTheCommand) {
    struct Case {
        const char *what;
        void (*command)();
        const char *keys;
    };
    const Case cases[] = {
        {"save", save_synth, "\r\r\x1b"},
        {"load", load_synth, "\x1b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        begin();
        ASSERT_EQ(run(c.command, c.keys), 0);
        EXPECT_TRUE(work_files().empty());
        EXPECT_EQ(sent(), "");
        EXPECT_EQ(memory(), seed_memory());
        harness_end();
    }
}

// Esc at Load Synth's range prompt (either field) or its destination prompt ends the
// command with nothing sent: the screen and the instrument as they were.
TEST_F(Transfer, EscAtLoadSynthsPromptsLeavesWithNothingSent) {
    const char *const cases[] = {"\x1b", "12\r\x1b", "12\r14\r\x1b", "\r\r5\x1b"};
    for (const char *keys : cases) {
        SCOPED_TRACE(testing::PrintToString(keys));
        begin();
        put("bank.bnk", bank(10, 19));
        std::string script = std::string("bank.bnk\r") + keys;
        ASSERT_EQ(run(load_synth, script.c_str()), 0) << harness_text(4);
        EXPECT_EQ(sent(), "");
        EXPECT_EQ(memory(), seed_memory());
        EXPECT_EQ(win_top(), -1);
        harness_end();
    }
}

// An existing name is refused with a message and the file is left byte for byte.
TEST_F(Transfer, SaveLeavesAnExistingFileAlone) {
    begin();
    const std::string old = bank(3, 4) + "tail";
    put("bank.bnk", old);
    ASSERT_EQ(run(save_synth, "\r\rbank.bnk\r"), 1);
    EXPECT_TRUE(row_shows(11, "That file already exists.")) << harness_text(11);
    EXPECT_EQ(harness_attr(11, 40), 0x4E);
    harness_keys(" ");
    EXPECT_EQ(harness_wait_idle(), 0);
    EXPECT_EQ(file("bank.bnk"), old);
    EXPECT_EQ(sent(), "");
}

// The name holds a whole bank or nothing: while the voices are written it does not exist
// (a kill then leaves no partial bank under it), and a file that takes the name meanwhile
// is never replaced.
std::string watched_name;
int name_seen_while_writing;
int name_appears_at_the_end;
int watch_the_name(long written) {
    if (access(watched_name.c_str(), F_OK) == 0) name_seen_while_writing = 1;
    if (name_appears_at_the_end && written == HEADER + 3 * RECORD)
        write_file(watched_name, "theirs");
    return 0;
}

TEST_F(Transfer, SaveNeverShowsAPartialBankNorReplacesOne) {
    for (int appears : {0, 1}) {
        SCOPED_TRACE(appears ? "a file takes the name meanwhile" : "nothing in the way");
        begin();
        watched_name = std::string(harness_dir()) + "/bank.bnk";
        name_seen_while_writing = 0;
        name_appears_at_the_end = appears;
        bank_save_checkpoint = watch_the_name;
        int waiting = run(save_synth, "0\r2\rbank.bnk\r");
        bank_save_checkpoint = nullptr;
        if (appears) {
            ASSERT_EQ(waiting, 1);
            EXPECT_TRUE(row_shows(11, "That file already exists.")) << harness_text(11);
            harness_keys("\r");
            EXPECT_EQ(harness_wait_idle(), 0);
            EXPECT_EQ(file("bank.bnk"), "theirs");
        } else {
            EXPECT_EQ(waiting, 0);
            EXPECT_EQ(name_seen_while_writing, 0);
            EXPECT_EQ(file("bank.bnk").size(), (size_t)(HEADER + 3 * RECORD));
        }
        EXPECT_EQ(work_files(), std::vector<std::string>{"bank.bnk"}) << "no file left beside it";
        harness_end();
    }
}

// Lowers the file size limit of the process so that writes past `bytes` fail with EFBIG
// (the signal the limit raises is ignored meanwhile); restore() puts both back.
struct FileSizeLimit {
    rlimit saved_limit;
    struct sigaction saved_action;

    void apply(rlim_t bytes) {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &saved_action);
        getrlimit(RLIMIT_FSIZE, &saved_limit);
        rlimit lower = saved_limit;
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    void restore() {
        setrlimit(RLIMIT_FSIZE, &saved_limit);
        sigaction(SIGXFSZ, &saved_action, nullptr);
    }
};

// A save that cannot finish tells why and leaves no file behind: no instrument to reply,
// a name that cannot be created, a file that stops taking bytes.
TEST_F(Transfer, SaveFailuresLeaveNoFile) {
    struct Case {
        HarnessMidi midi;
        const char *keys;
        const char *name;
        rlim_t size_limit;  // 0: none
        const char *message;
    };
    const Case cases[] = {
        {HARNESS_NO_MIDI, "12\r14\r", "bank.bnk", 0, "No reply from the synth for voice 12."},
        {HARNESS_SIXTRAK, "\r\r", "missing/bank.bnk", 0, "That file cannot be opened."},
        {HARNESS_SIXTRAK, "\r\r", "bank.bnk", 1000, "That file cannot be written."},
        // 70 bytes stay in the stream's buffer: the failure shows only when it is flushed.
        {HARNESS_SIXTRAK, "0\r0\r", "bank.bnk", 10, "That file cannot be written."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        begin(c.midi);
        std::string keys = std::string(c.keys) + c.name + "\r";
        FileSizeLimit limit;
        if (c.size_limit) limit.apply(c.size_limit);
        int waiting = run(save_synth, keys.c_str());
        if (c.size_limit) limit.restore();
        ASSERT_EQ(waiting, 1);
        EXPECT_TRUE(row_shows(11, c.message)) << harness_text(11);
        EXPECT_EQ(harness_attr(11, 40), 0x4E);
        EXPECT_FALSE(exists(std::string(harness_dir()) + "/" + c.name));
        harness_keys("\r");
        EXPECT_EQ(harness_wait_idle(), 0);
        EXPECT_TRUE(work_files().empty());
        harness_end();
    }
}

// ---------------------------------------------------------------------------------------
// Load Synth
// ---------------------------------------------------------------------------------------

// The chosen records go, in order, to consecutive programs from the destination; every
// other program keeps what it had.
TEST_F(Transfer, LoadSendsTheRangeToConsecutiveDestinations) {
    struct Case {
        std::string file;
        const char *keys;  // after the name
        int first, count, dest;
    };
    const Case cases[] = {
        {bank(10, 19), "12\r14\r50\r", 12, 3, 50},   // records at 134, 198 and 262
        {bank(0, 99), "\r\r\r", 0, 100, 0},          // the whole bank fits only at 0
        {bank(5, 5), "\r\r99\r", 5, 1, 99},          // one voice may go to 99
        {bank(10, 19, 3), "10\r12\r0\r", 10, 3, 0},  // short, but long enough for 10..12
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "keys " << testing::PrintToString(c.keys));
        begin();
        put("bank.bnk", c.file);
        std::string keys = std::string("bank.bnk\r") + c.keys;
        ASSERT_EQ(run(load_synth, keys.c_str()), 0) << harness_text(11);
        std::string mem = memory();
        ASSERT_EQ((int)mem.size(), PROGRAMS * NIBBLES);
        for (int n = 0; n < PROGRAMS; n++) {
            int k = n - c.dest;
            for (int i = 0; i < NIBBLES; i++) {
                int want =
                    k >= 0 && k < c.count ? record_nibble(c.first + k, i) : seed_nibble(n, i);
                ASSERT_EQ(mem[n * NIBBLES + i], want) << "program " << n << " nibble " << i;
            }
        }
        // Only the program data messages, in order, masked to plain nibbles.
        std::string messages;
        for (int k = 0; k < c.count; k++) messages += program_data(c.dest + k, c.first + k);
        EXPECT_EQ(sent(), messages);
        harness_end();
    }
}

// The load prompts: a rejected range reopens with the numbers typed; the destination
// prompt shows the largest destination that fits and reopens with 0 after a refusal.
TEST_F(Transfer, LoadPromptsShowTheirRangesAndReopen) {
    struct Case {
        std::string file;
        const char *keys;
        const char *line1;  // the prompt's first line, screen row 3
        const char *line2;  // its second line, screen row 4 from column 4
        const char *start;  // the Start field, screen row 5, columns 13-14
    };
    const Case cases[] = {
        {bank(10, 19), "bank.bnk\r5\r14\r", "voices to be loaded", "Range is 10 to 19", "5 "},
        {bank(10, 19), "bank.bnk\r15\r12\r", "voices to be loaded", "Range is 10 to 19", "15"},
        {bank(0, 99), "bank.bnk\r\r\r1\r", "destination voice number", "Range is 0 to 0", "0 "},
        {bank(5, 5), "bank.bnk\r\r\r", "destination voice number", "Range is 0 to 99", "0 "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "keys " << testing::PrintToString(c.keys));
        begin();
        put("bank.bnk", c.file);
        ASSERT_EQ(run(load_synth, c.keys), 1);
        EXPECT_TRUE(row_shows(3, c.line1)) << harness_text(3);
        EXPECT_EQ(harness_text(4, 4, (int)strlen(c.line2)), c.line2);
        EXPECT_EQ(harness_text(5, 13, 2), c.start);
        EXPECT_EQ(memory(), seed_memory());
        harness_end();
    }
    // The refused range's End field shows the number typed too, once its entry begins.
    begin();
    put("bank.bnk", bank(10, 19));
    ASSERT_EQ(run(load_synth, "bank.bnk\r5\r14\r\r"), 1);
    EXPECT_EQ(harness_text(5, 26, 2), "14");
}

// A file that cannot be loaded is refused with a message before any prompt or send: one
// that is missing, one whose bytes are no bank (a header of anything but two lines of
// one or two digits, first not above last, with records after it); and, after the range
// prompt, one shorter than the chosen range needs.
TEST_F(Transfer, LoadRefusesWhatItCannotLoad) {
    struct Case {
        std::string file;  // "" for none
        const char *keys;  // after the name
        const char *message;
    };
    const Case cases[] = {
        {"", "", "That file does not exist."},
        {bank(50, 20, 0), "", "That file is not a voice bank file."},
        {" 5\n100\n" + bank(5, 5).substr(HEADER), "", "That file is not a voice bank file."},
        {"200\n300\n", "", "That file is not a voice bank file."},
        {" 0\r\n 0\r\n" + bank(0, 0).substr(HEADER), "", "That file is not a voice bank file."},
        {"0\n 0\n" + bank(0, 0).substr(HEADER), "", "That file is not a voice bank file."},
        {std::string("\x7F"
                     "ELF\x02\x01\x01\0",
                     8) +
             std::string(200, '\x01'),
         "", "That file is not a voice bank file."},
        {"\x01", "", "That file is not a voice bank file."},
        {bank(0, 0, 0), "", "That file is not a voice bank file."},  // a header only
        // .syx: a program twice; a gap in the range; a sibling instrument's dump alone
        {std::string("\xF0\x01\x05\x05", 4) + std::string(32, '\0') + "\xF7" +
             std::string("\xF0\x01\x05\x05", 4) + std::string(32, '\0') + "\xF7",
         "", "Program 5 appears twice in the file."},
        {std::string("\xF0\x01\x05\x05", 4) + std::string(32, '\0') + "\xF7" +
             std::string("\xF0\x01\x05\x07", 4) + std::string(32, '\0') + "\xF7",
         "\r\r", "A voice of that range is missing from the file."},
        {std::string("\xF0\x01\x02\x05", 4) + std::string(32, '\0') + "\xF7", "",
         "That file is not a voice bank file."},
        {bank(10, 19, 3), "\r\r", "That file is shorter than its header says."},
        {bank(10, 19, 3) + "x", "12\r13\r", "That file is shorter than its header says."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.message << " keys " << testing::PrintToString(c.keys));
        begin();
        if (!c.file.empty()) put("bank.bnk", c.file);
        std::string keys = std::string("bank.bnk\r") + c.keys;
        ASSERT_EQ(run(load_synth, keys.c_str()), 1);
        EXPECT_TRUE(row_shows(11, c.message)) << harness_text(11);
        EXPECT_EQ(harness_attr(11, 40), 0x4E);
        harness_keys("\r");
        EXPECT_EQ(harness_wait_idle(), 0);
        EXPECT_EQ(sent(), "");
        EXPECT_EQ(memory(), seed_memory());
        harness_end();
    }
}

// ---------------------------------------------------------------------------------------
// Both ways
// ---------------------------------------------------------------------------------------

// All 100 programs saved, then loaded back to another instrument, make that instrument's
// memory the same as the first one's.
TEST_F(Transfer, SaveThenLoadCarriesAllProgramsAcross) {
    begin();
    ASSERT_EQ(run(save_synth, "\r\rall.bnk\r"), 0) << harness_text(11);
    std::string saved = file("all.bnk");
    ASSERT_EQ(saved.size(), 6406u);
    harness_end();

    // A second instrument whose memory is all zero.
    write_file(seed_path, std::string(PROGRAMS * NIBBLES, '\0'));
    HarnessOptions options;
    options.synth_memory = seed_path.c_str();
    harness_begin(options);
    put("all.bnk", saved);
    ASSERT_EQ(run(load_synth, "all.bnk\r\r\r\r"), 0) << harness_text(11);
    EXPECT_EQ(memory(), seed_memory());
}

// The .syx form both ways: Save Synth to a name ending in ".syx" writes the dumps as the
// instrument sends them; Load Synth reads a .syx file made by hand (programs 5 to 7, nibble
// i of program p being (p + i) mod 16, another instrument's messages between them).
TEST_F(Transfer, SyxFilesBothWays) {
    begin();
    ASSERT_EQ(run(save_synth, "3\r4\rbackup.syx\r"), 0) << harness_text(11);
    std::string dumps;
    for (int n = 3; n <= 4; n++) {
        dumps += std::string("\xF0\x01\x05", 3) + (char)n;
        for (int i = 0; i < NIBBLES; i++) dumps += (char)seed_nibble(n, i);
        dumps += '\xF7';
    }
    EXPECT_EQ(file("backup.syx"), dumps);
    harness_end();

    begin();
    put("hand.syx", read_file(TONRIX_SOURCE_DIR "/tests/voice/fixtures/three_voices.syx"));
    ASSERT_EQ(run(load_synth, "hand.syx\r\r\r50\r"), 0) << harness_text(11);
    std::string mem = memory();
    for (int n = 0; n < PROGRAMS; n++)
        for (int i = 0; i < NIBBLES; i++) {
            int want = n >= 50 && n <= 52 ? (n - 45 + i) & 15 : seed_nibble(n, i);
            ASSERT_EQ(mem[n * NIBBLES + i], want) << "program " << n << " nibble " << i;
        }
}

// Both commands show their progress after each voice, "Voice v: n of N" and a bar of 50
// cells, and Esc between two voices stops them: Save Synth then writes nothing, Load Synth
// keeps what it sent. Any other key typed meanwhile stops nothing.
TEST_F(Transfer, ProgressAndEscBetweenVoices) {
    const std::string bar_after_one = std::string(1, '\xDB') + std::string(49, '\xB0');
    begin();
    ASSERT_EQ(run(save_synth, "\r\rbank.bnk\r\x1b"), 1);
    EXPECT_TRUE(row_shows(11, "Save stopped; no file written.")) << harness_text(11);
    EXPECT_EQ(harness_text(4, 3, 18), "Voice 0: 1 of 100 ");
    EXPECT_EQ(harness_text(5, 3, 50), bar_after_one);
    harness_keys("\r");
    EXPECT_EQ(harness_wait_idle(), 0);
    EXPECT_TRUE(work_files().empty());
    EXPECT_EQ(sent(), request(0)) << "no voice asked for after the Esc";
    harness_end();

    begin();
    put("bank.bnk", bank(10, 19));
    ASSERT_EQ(run(load_synth, "bank.bnk\r\r\r\r\x1b"), 1);
    EXPECT_TRUE(row_shows(11, "Load stopped after voice 10.")) << harness_text(11);
    EXPECT_EQ(harness_text(4, 3, 18), "Voice 10: 1 of 10 ");
    EXPECT_EQ(harness_text(5, 3, 50), std::string(5, '\xDB') + std::string(45, '\xB0'));
    harness_keys("\r");
    EXPECT_EQ(harness_wait_idle(), 0);
    EXPECT_EQ(sent(), program_data(0, 10)) << "one voice sent";
    std::string mem = memory();
    for (int i = 0; i < NIBBLES; i++) EXPECT_EQ(mem[i], record_nibble(10, i)) << i;
    EXPECT_EQ(mem.substr(NIBBLES), seed_memory().substr(NIBBLES));
    harness_end();

    begin();
    ASSERT_EQ(run(save_synth, "0\r9\rbank.bnk\rx"), 0) << harness_text(11);
    EXPECT_EQ(file("bank.bnk").size(), (size_t)(HEADER + 10 * RECORD));
}

}  // namespace
