// The transfers of ranges of programs: the order of their hooks and MIDI messages, where
// they stop, the retries and what a verify finds, and the save that makes no file while
// the voices come.
#include "midi/transfer.h"

#include <dirent.h>
#include <signal.h>

#include <cstring>
#include <string>

#include "midi/midi.h"
#include "tests/files.h"
#include "tests/midi/link_fixture.h"

namespace {

// What the hooks saw, in order, with the bytes sent between them: "p0 s0 <bytes> p1 ...".
std::string trace;
int stop_at = -1;  // the stop hook says stop at this many voices done; -1: never

void add_sent() {
    std::string bytes = sent_hex();
    mpu_sent_clear();
    if (!bytes.empty()) trace += "[" + bytes + "] ";
}
void trace_progress(const Transfer *t) {
    add_sent();
    trace += "p" + std::to_string(t->done);
    if (t->last_no_reply) trace += "!";
    if (t->last_differ) trace += "~" + std::to_string(t->last_differ);
    trace += " ";
}
int trace_stop(const Transfer *t) {
    add_sent();
    trace += "s" + std::to_string(t->done) + " ";
    return t->done == stop_at;
}

Transfer traced(int first, int last, int program) {
    trace.clear();
    mpu_sent_clear();
    return Transfer{.first = first,
                    .last = last,
                    .program = program,
                    .progress = trace_progress,
                    .stop = trace_stop};
}

std::string request(int n) {
    char text[32];
    snprintf(text, sizeof text, "[F0 01 00 %02X F7] ", n);
    return text;
}

// The program data message of program n holding the nibbles of bank voice v.
std::string store(int n, const Bank &bank, int v) {
    std::vector<unsigned char> m = {0xF0, 0x01, 0x05, (unsigned char)n};
    for (int i = 0; i < BANK_DATA_SIZE; i++) m.push_back(bank.data[v][i] & 0x0F);
    m.push_back(0xF7);
    return "[" + hex_bytes(m) + "] ";
}

// A bank whose voice v holds nibbles (v + 5i) mod 16, as packed.
Bank &test_bank() {
    static Bank bank;
    memset(&bank, 0, sizeof bank);
    bank.first = 0;
    bank.last = 99;
    for (int v = 0; v < BANK_SLOTS; v++) {
        bank.whole[v] = 1;
        for (int i = 0; i < BANK_DATA_SIZE; i++) bank.data[v][i] = (char)((v + 5 * i) & 15);
    }
    return bank;
}

// Each transfer walks its range in order: the progress hook before the first voice and
// after each, the stop hook before each, and one request or store per voice between them.
TEST_F(Link, TransfersWalkTheRangeBetweenTheirHooks) {
    begin(HARNESS_SIXTRAK);
    Bank &bank = test_bank();

    static Bank fetched;
    Transfer t = traced(10, 12, 10);
    ASSERT_EQ(transfer_fetch(&fetched, &t), TRANSFER_DONE);
    EXPECT_EQ(trace,
              "p0 s0 " + request(10) + "p1 s1 " + request(11) + "p2 s2 " + request(12) + "p3 ");
    EXPECT_EQ(fetched.first, 10);
    EXPECT_EQ(fetched.last, 12);
    for (int v = 10; v <= 12; v++) {
        EXPECT_EQ(std::string(fetched.names[v], BANK_NAME_SIZE), std::string(31, ' ') + '\0');
        EXPECT_EQ(fetched.whole[v], 1);
        for (int i = 0; i < BANK_DATA_SIZE; i++)
            ASSERT_EQ((unsigned char)fetched.data[v][i], 0x40 | mpu_sixtrak()->memory[v][i])
                << "voice " << v << " nibble " << i;
    }

    t = traced(3, 4, 50);
    ASSERT_EQ(transfer_store(&bank, &t), TRANSFER_DONE);
    EXPECT_EQ(trace, "p0 s0 " + store(50, bank, 3) + "p1 s1 " + store(51, bank, 4) + "p2 ");
    for (int k = 0; k < 2; k++)
        for (int i = 0; i < BANK_DATA_SIZE; i++)
            ASSERT_EQ(mpu_sixtrak()->memory[50 + k][i], bank.data[3 + k][i]) << k << " " << i;

    // The verify finds program 51 changed in nibbles 0 and 5, and says so after it.
    mpu_sixtrak()->memory[51][0] ^= 1;
    mpu_sixtrak()->memory[51][5] ^= 8;
    t = traced(3, 4, 50);
    ASSERT_EQ(transfer_verify(&bank, &t), TRANSFER_DIFFER);
    EXPECT_EQ(trace, "p0 s0 " + request(50) + "p1 s1 " + request(51) + "p2~33 ");
    EXPECT_EQ(t.differ, 1);
    mpu_sixtrak()->memory[51][0] ^= 1;
    mpu_sixtrak()->memory[51][5] ^= 8;
    t = traced(3, 4, 50);
    EXPECT_EQ(transfer_verify(&bank, &t), TRANSFER_DONE);
    EXPECT_EQ(t.differ, 0);
}

// A restore with its check asks for each voice back after its store, stores one that
// differs once more, and counts those that still differ; with the pace found as it goes,
// it stores again after longer pauses until the voice holds, and keeps that pause. The
// instrument at the wire rate loses stores as the switches say.
TEST_F(Link, ARestoreChecksEachVoiceAndStoresItAgain) {
    struct Case {
        const char *switches;
        int auto_pace;
        TransferStatus status;
        int stored_again;
        std::vector<int> differ;  // programs
        int pace_ms;              // that held, with auto_pace
    };
    const Case cases[] = {
        {"", 0, TRANSFER_DONE, 0, {}, 0},
        {"drop-store=22", 0, TRANSFER_DONE, 1, {}, 0},
        {"drop-stores=2", 0, TRANSFER_DIFFER, 1, {20}, 0},
        {"drop-stores=3", 1, TRANSFER_DONE, 3, {}, 100},
        {"store-gap=60", 1, TRANSFER_DONE, 2, {}, 50},
        {"drop-stores=9", 1, TRANSFER_DIFFER, 7, {20, 21}, 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.switches + std::string(c.auto_pace ? " auto" : ""));
        begin(HARNESS_SIXTRAK_REALISTIC);
        ASSERT_EQ(sixtrak_set_switches(mpu_sixtrak(), c.switches), 0);
        Bank &bank = test_bank();
        Transfer t = {.first = 10, .last = 14, .program = 20, .check = 1, .auto_pace = c.auto_pace};
        EXPECT_EQ(transfer_restore(&bank, &t), c.status);
        EXPECT_EQ(t.stored_again, c.stored_again);
        std::vector<int> differ;
        for (int n = 0; n < BANK_SLOTS; n++)
            if (t.differs[n]) differ.push_back(n);
        EXPECT_EQ(differ, c.differ);
        EXPECT_EQ(t.differ, (int)c.differ.size());
        EXPECT_EQ(c.auto_pace ? t.pace_ms : 0, c.pace_ms);
        EXPECT_EQ(midi_link.pace_ms, 0) << "the setting is left as it was";
        for (int v = 10; v <= 14; v++) {
            if (t.differs[v + 10]) continue;
            for (int i = 0; i < BANK_DATA_SIZE; i++)
                ASSERT_EQ(mpu_sixtrak()->memory[v + 10][i], bank.data[v][i]) << v << " " << i;
        }
        harness_end();
    }
}

// A voice asked for back that gives no reply ends the restore there; without the check
// a restore is a store.
TEST_F(Link, ARestoreEndsAtAVoiceThatDoesNotAnswer) {
    begin(HARNESS_SIXTRAK);
    Bank &bank = test_bank();
    ASSERT_EQ(sixtrak_set_switches(mpu_sixtrak(), "silent=3"), 0);
    Transfer t = traced(3, 5, 3);
    t.check = 1;
    EXPECT_EQ(transfer_restore(&bank, &t), TRANSFER_NO_REPLY);
    EXPECT_EQ(t.done, 1);
    t = traced(3, 4, 50);
    ASSERT_EQ(transfer_restore(&bank, &t), TRANSFER_DONE);
    EXPECT_EQ(trace, "p0 s0 " + store(50, bank, 3) + "p1 s1 " + store(51, bank, 4) + "p2 ");
}

// The stop hook ends each transfer before the voice it is asked about: nothing more is
// sent, and done says how far it came.
TEST_F(Link, TheStopHookEndsATransferBeforeTheNextVoice) {
    begin(HARNESS_SIXTRAK);
    Bank &bank = test_bank();
    static Bank fetched;
    struct Case {
        const char *what;
        TransferStatus (*run)(Transfer *t);
    };
    static const Case cases[] = {
        {"fetch", [](Transfer *t) { return transfer_fetch(&fetched, t); }},
        {"store", [](Transfer *t) { return transfer_store(&test_bank(), t); }},
        {"verify", [](Transfer *t) { return transfer_verify(&test_bank(), t); }},
    };
    const std::string memory_before((const char *)mpu_sixtrak()->memory,
                                    sizeof mpu_sixtrak()->memory);
    for (const Case &c : cases) {
        for (int at : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.what << " stopped at " << at);
            stop_at = at;
            Transfer t = traced(20, 29, 20);
            EXPECT_EQ(c.run(&t), TRANSFER_STOPPED);
            EXPECT_EQ(t.done, at);
            std::string one = strcmp(c.what, "store") == 0 ? store(20, bank, 20) : request(20);
            EXPECT_EQ(trace, at == 0 ? "p0 s0 " : "p0 s0 " + one + "p1 s1 ");
        }
    }
    stop_at = -1;
    // The one store that went through was the bank's own voice 20 to program 20.
    std::string memory_after((const char *)mpu_sixtrak()->memory, sizeof mpu_sixtrak()->memory);
    for (int i = 0; i < BANK_DATA_SIZE; i++)
        EXPECT_EQ(mpu_sixtrak()->memory[20][i], bank.data[20][i]) << i;
    EXPECT_EQ(memory_after.substr(0, 20 * 32), memory_before.substr(0, 20 * 32));
    EXPECT_EQ(memory_after.substr(21 * 32), memory_before.substr(21 * 32));
}

// A stop asked for during the pause after a store ends the pause and the transfer after
// that voice, told as a stop before the next voice is; without a stop the pauses last
// the whole pace (on the harness's virtual clock).
TEST_F(Link, AStopDuringTheStorePauseEndsItThere) {
    begin(HARNESS_SIXTRAK);
    Bank &bank = test_bank();
    const int pace_before = midi_link.pace_ms;
    ASSERT_EQ(midi_set_pace(MIDI_PACE_MAX_MS), 0);

    stop_at = 1;
    Transfer t = traced(20, 29, 20);
    uint64_t began = clock_us();
    EXPECT_EQ(transfer_store(&bank, &t), TRANSFER_STOPPED);
    uint64_t took = clock_us() - began;
    EXPECT_EQ(t.done, 1);
    EXPECT_EQ(trace, "p0 s0 " + store(20, bank, 20) + "s1 p1 ");
    EXPECT_LT(took, (uint64_t)MIDI_PACE_MAX_MS * 1000u);

    // A stop in the pause after the last voice stops nothing: every voice went through.
    t = traced(30, 30, 30);
    EXPECT_EQ(transfer_store(&bank, &t), TRANSFER_DONE);
    EXPECT_EQ(t.done, 1);
    stop_at = -1;

    ASSERT_EQ(midi_set_pace(100), 0);
    t = traced(40, 41, 40);
    began = clock_us();
    EXPECT_EQ(transfer_store(&bank, &t), TRANSFER_DONE);
    EXPECT_GE(clock_us() - began, 2 * 100000u);
    for (int i = 0; i < BANK_DATA_SIZE; i++)
        ASSERT_EQ(mpu_sixtrak()->memory[41][i], bank.data[41][i]) << i;
    midi_set_pace(pace_before);
}

// With nobody to answer, a fetch asks for its first voice three times in all and ends
// there; a verify asks for each program thrice, counts every one as differing, and says
// after each that it gave no reply.
TEST_F(Link, UnansweredVoicesAreAskedForThriceThenTold) {
    begin(HARNESS_NO_MIDI);
    static Bank fetched;
    Transfer t = traced(5, 6, 5);
    EXPECT_EQ(transfer_fetch(&fetched, &t), TRANSFER_NO_REPLY);
    add_sent();
    EXPECT_EQ(t.done, 0);
    EXPECT_EQ(fetched.whole[5], 0);
    std::string thrice = "[F0 01 00 05 F7 F0 01 00 05 F7 F0 01 00 05 F7] ";
    EXPECT_EQ(trace, "p0 s0 " + thrice);

    t = traced(5, 6, 5);
    EXPECT_EQ(transfer_verify(&test_bank(), &t), TRANSFER_DIFFER);
    EXPECT_EQ(t.differ, 2);
    EXPECT_EQ(trace, "p0 s0 " + thrice + "p1! s1 " +
                         "[F0 01 00 06 F7 F0 01 00 06 F7 F0 01 00 06 F7] p2! ");
}

// A range or programs outside 0 to 99 are refused before anything is sent or touched.
TEST_F(Link, RangesOutsideTheProgramsAreRefused) {
    begin(HARNESS_SIXTRAK);
    static Bank bank;
    const int ranges[][3] = {{5, 4, 5}, {-1, 3, 0}, {98, 100, 98}, {0, 9, 91}, {0, 0, -1}};
    for (const auto &r : ranges) {
        SCOPED_TRACE(testing::Message() << r[0] << "-" << r[1] << " at " << r[2]);
        Transfer t = traced(r[0], r[1], r[2]);
        EXPECT_EQ(transfer_fetch(&bank, &t), TRANSFER_BAD_RANGE);
        EXPECT_EQ(transfer_store(&bank, &t), TRANSFER_BAD_RANGE);
        EXPECT_EQ(transfer_verify(&bank, &t), TRANSFER_BAD_RANGE);
        std::string path = std::string(harness_dir()) + "/bank.bnk";
        EXPECT_EQ(transfer_save(path.c_str(), BANK_SAVE_NEW, BANK_FORM_RECORDS, &bank, &t),
                  TRANSFER_BAD_RANGE);
        add_sent();
        EXPECT_EQ(trace, "");
        EXPECT_EQ(read_file(path), "<missing>");
    }
}

// ---------------------------------------------------------------------------------------
// The save
// ---------------------------------------------------------------------------------------

// The names in the work directory that begin with `prefix`, space-separated.
std::string names_beginning(const std::string &prefix) {
    std::string s;
    if (DIR *d = opendir(harness_dir())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name).rfind(prefix, 0) == 0)
                s += (s.empty() ? "" : " ") + std::string(e->d_name);
        closedir(d);
    }
    return s;
}

std::string seen_beside;  // what the progress hook found beside the name during the fetch
void look_beside(const Transfer *) { seen_beside += names_beginning("bank.bnk"); }
int begun;
int begin_counts(const Transfer *) { return begun++, 0; }
int begin_refuses(const Transfer *) { return begun++, -1; }

// The voices come first, with no file beside the name meanwhile; the bank is written whole
// afterwards. A name that cannot take it, or a begin hook that gives up, is told before
// any MIDI byte; a fetch that stops or gets no reply leaves no file.
TEST_F(Link, ASaveFetchesFirstAndThenWritesTheBankWhole) {
    struct Case {
        const char *what;
        HarnessMidi midi;
        const char *existing;  // bytes already under the name, nullptr for none
        int (*begin)(const Transfer *);
        int stop_at;
        TransferStatus status;
        BankSaveResult saved;
        const char *left;  // what is under the name afterwards
    };
    const Case cases[] = {
        {"whole", HARNESS_SIXTRAK, nullptr, begin_counts, -1, TRANSFER_DONE, BANK_SAVED, nullptr},
        {"taken", HARNESS_SIXTRAK, "theirs", begin_counts, -1, TRANSFER_FILE, BANK_SAVE_EXISTS,
         "theirs"},
        {"not begun", HARNESS_SIXTRAK, nullptr, begin_refuses, -1, TRANSFER_NOT_BEGUN, BANK_SAVED,
         "<missing>"},
        {"stopped", HARNESS_SIXTRAK, nullptr, begin_counts, 1, TRANSFER_STOPPED, BANK_SAVED,
         "<missing>"},
        {"no reply", HARNESS_NO_MIDI, nullptr, begin_counts, -1, TRANSFER_NO_REPLY, BANK_SAVED,
         "<missing>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        begin(c.midi);
        const std::string path = std::string(harness_dir()) + "/bank.bnk";
        if (c.existing) write_file(path, c.existing);
        mpu_sent_clear();
        seen_beside.clear();
        begun = 0;
        stop_at = c.stop_at;
        static Bank bank;
        Transfer t = {.first = 7,
                      .last = 9,
                      .program = 7,
                      .begin = c.begin,
                      .progress = look_beside,
                      .stop = trace_stop};
        EXPECT_EQ(transfer_save(path.c_str(), BANK_SAVE_NEW, BANK_FORM_RECORDS, &bank, &t),
                  c.status);
        stop_at = -1;
        EXPECT_EQ(t.saved, c.saved);
        EXPECT_EQ(seen_beside, "") << "a file beside the name during the fetch";
        EXPECT_EQ(begun, c.status == TRANSFER_FILE ? 0 : 1);
        if (c.status == TRANSFER_FILE || c.status == TRANSFER_NOT_BEGUN) {
            EXPECT_EQ(sent_hex(), "") << "nothing asked for";
        }
        if (c.left) {
            EXPECT_EQ(read_file(path), c.left);
        } else {
            std::string want = bank_header(7, 9);
            for (int v = 7; v <= 9; v++) {
                want += std::string(31, ' ') + '\0';
                for (int i = 0; i < BANK_DATA_SIZE; i++)
                    want += (char)(0x40 | mpu_sixtrak()->memory[v][i]);
            }
            EXPECT_EQ(read_file(path), want);
        }
        EXPECT_EQ(names_beginning("bank.bnk"), c.left && !c.existing ? "" : "bank.bnk")
            << "nothing beside the name";
        harness_end();
    }
}

// An ending signal that comes while the bank is written waits until the temporary file is
// gone and the bank is in place, then reaches the handler that was there.
volatile sig_atomic_t terminated;
int terminated_during_write = -1;
void note_term(int) { terminated = 1; }
int raise_term_mid_write(long written) {
    if (written == 6 + 64) {
        raise(SIGTERM);
        terminated_during_write = terminated;
    }
    return 0;
}

TEST_F(Link, AnEndingSignalDuringTheWriteActsOnceTheBankIsInPlace) {
    begin(HARNESS_SIXTRAK);
    struct sigaction note = {}, before;
    note.sa_handler = note_term;
    sigemptyset(&note.sa_mask);
    sigaction(SIGTERM, &note, &before);
    terminated = 0;
    const std::string path = std::string(harness_dir()) + "/bank.bnk";
    bank_save_checkpoint = raise_term_mid_write;
    BankSaveResult r =
        transfer_write(path.c_str(), &test_bank(), 0, 2, BANK_SAVE_NEW, BANK_FORM_RECORDS);
    bank_save_checkpoint = nullptr;
    int after = terminated;
    sigaction(SIGTERM, &before, nullptr);
    EXPECT_EQ(r, BANK_SAVED);
    EXPECT_EQ(terminated_during_write, 0) << "the handler ran while the file was written";
    EXPECT_EQ(after, 1) << "the signal was lost";
    EXPECT_EQ(read_file(path).size(), (size_t)(6 + 3 * 64));
    EXPECT_EQ(names_beginning("bank.bnk"), "bank.bnk");
}

}  // namespace
