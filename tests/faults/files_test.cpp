// Files that fail the commands: voice bank files cut short, files and folders the user may
// not write, and a disk that is full. Each time the user is told, and no file loses what
// it held.
#include "faults_fixture.h"

#include <sys/stat.h>

#include "librarian/librarian.h"
#include "print/print.h"
#include "sixtrak/sixtrak.h"
#include "transfer/transfer.h"

using namespace faults;

namespace {

const char SHORTER[] = "That file is shorter than its header says.";

// A command that reads a voice bank file, and the keys that bring it to the file.
struct Reader {
    const char *name;
    void (*run)();
    const char *keys_before;  // typed before the file's name
    const char *keys_after;   // typed after it
};

void load_synth_command() { load_synth(); }
void edit_disk_command() {
    boot();
    edit_disk_voice();
}
void librarian_command() {
    boot();
    run_librarian();
}

const Reader readers[] = {
    {"Load Synth", load_synth_command, "", "\r\r"},  // the file's whole range
    {"Edit Disk", edit_disk_command, "", ""},
    {"Librarian source", librarian_command, "", ""},
    {"Librarian destination", librarian_command, "good.bnk\r", ""},
};

std::string instrument_memory() {
    const Sixtrak *s = mpu_sixtrak();
    return s ? std::string((const char *)s->memory, sizeof s->memory) : "";
}

// Bytes the program sent after start-up: the program data of a load, if any.
long sent_after_boot(long at_boot) { return mpu_stats().data_writes - at_boot; }

class Files : public testing::Test {
protected:
    void TearDown() override {
        no_override.restore();
        full_disk.restore();
        harness_end();
    }
    NoOverride no_override;
    FullDisk full_disk;
};

}  // namespace

// A bank whose header names more voices than the file holds: every command that reads
// one says so and ends, sends nothing and leaves the file as it was.
TEST_F(Files, ABankCutShortIsToldByEveryCommandThatReadsOne) {
    struct Cut {
        const char *what;
        std::string bytes;
    };
    const Cut cuts[] = {
        {"cut inside a record", bank(0, 9, 3) + std::string(40, 'x')},
        {"cut after the header", bank(10, 19, 0)},
        {"cut inside the header", " 0\n 9"},
    };
    for (const Reader &r : readers) {
        for (const Cut &c : cuts) {
            SCOPED_TRACE(testing::Message() << r.name << ", " << c.what);
            harness_begin();
            put("bank.bnk", c.bytes);
            put("good.bnk", bank(0, 4));
            const std::string programs = instrument_memory();
            harness_run(r.run);
            ASSERT_EQ(harness_wait_idle(), 1);
            const long at_boot = mpu_stats().data_writes;
            harness_keys(r.keys_before);
            harness_keys("bank.bnk\r");
            harness_keys(r.keys_after);
            ASSERT_EQ(harness_wait_idle(), 1);
            int row = row_of(SHORTER);
            EXPECT_GE(row, 0) << "screen row 11: " << harness_text(11);
            if (row >= 0) {
                EXPECT_EQ(harness_attr(row, (int)harness_text(row).find("That")), 0x4E);
            }
            harness_key(' ');
            EXPECT_EQ(harness_wait_idle(), 0) << "the command goes on: " << harness_text(11);
            EXPECT_EQ(file("bank.bnk"), c.bytes);
            EXPECT_EQ(file("good.bnk"), bank(0, 4));
            EXPECT_EQ(sent_after_boot(at_boot), 0);
            EXPECT_EQ(instrument_memory(), programs);
            harness_end();
        }
    }
}

// A folder named where a bank file is asked for: each command says it cannot use it and
// ends, and nothing is sent or made.
TEST_F(Files, AFolderNamedAsABankIsRefused) {
    const char *messages[] = {
        "That file is not a voice bank file.",  // Load Synth
        "That file does not exist.",            // Edit Disk: no folder opens for update
        "That file is not a voice bank file.",  // the librarian's source
        "That file cannot be opened.",          // the librarian's destination
    };
    static_assert(sizeof messages / sizeof messages[0] == sizeof readers / sizeof readers[0]);
    for (size_t i = 0; i < sizeof readers / sizeof readers[0]; i++) {
        const Reader &r = readers[i];
        SCOPED_TRACE(r.name);
        harness_begin();
        put("good.bnk", bank(0, 4));
        ASSERT_EQ(mkdir(path_of("bank.bnk").c_str(), 0755), 0);
        harness_run(r.run);
        ASSERT_EQ(harness_wait_idle(), 1);
        const long at_boot = mpu_stats().data_writes;
        harness_keys(r.keys_before);
        harness_keys("bank.bnk\r");
        ASSERT_EQ(harness_wait_idle(), 1);
        EXPECT_GE(row_of(messages[i]), 0) << "screen row 11: " << harness_text(11);
        harness_key(' ');
        harness_key(KEY_ESC);  // the librarian asks for its destination again
        EXPECT_EQ(harness_wait_idle(), 0) << "the command goes on: " << harness_text(11);
        EXPECT_EQ(sent_after_boot(at_boot), 0);
        EXPECT_EQ(listing(), "bank.bnk good.bnk");
        harness_end();
    }
}

// Files and folders the user may not write. Reading a read-only bank works; writing into
// one, or into a folder that takes no new files, is refused with a message; the file is
// left as it was, and no stray file appears.
TEST_F(Files, ReadOnlyFilesAreReadButNeverWritten) {
    struct Case {
        const char *what;
        void (*run)();
        const char *keys;        // the whole dialogue up to the message (or the end)
        const char *file;        // the bank file in the work directory
        mode_t file_mode;        // its permissions
        const char *message;     // nullptr: the command goes through
    };
    const Case cases[] = {
        {"Load Synth from a read-only bank", load_synth_command, "bank.bnk\r\r\r\r",
         "bank.bnk", 0444, nullptr},
        {"Save Synth into a read-only folder", [] { save_synth(); }, "0\r1\rro/new.bnk\r",
         nullptr, 0, "That file cannot be opened."},
        {"Edit Disk on a read-only bank", edit_disk_command, "bank.bnk\r", "bank.bnk", 0444,
         "That file does not exist."},
        {"Librarian onto a read-only bank", librarian_command, "bank.bnk\rdest.bnk\r",
         "dest.bnk", 0444, "That file cannot be opened."},
        {"Librarian onto a write-only bank", librarian_command, "bank.bnk\rdest.bnk\r",
         "dest.bnk", 0222, "That file cannot be opened."},
        {"Librarian onto a new bank in a read-only folder", librarian_command,
         "bank.bnk\rro/dest.bnk\r", nullptr, 0, "That file cannot be opened."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        harness_begin();
        put("bank.bnk", bank(0, 4));
        if (c.file && strcmp(c.file, "bank.bnk") != 0) put(c.file, bank(10, 12, -1, "OLD"));
        ASSERT_EQ(mkdir(path_of("ro").c_str(), 0555), 0);
        const std::string before = c.file ? file(c.file) : "";
        if (c.file) {
            ASSERT_EQ(chmod(path_of(c.file).c_str(), c.file_mode), 0);
        }
        no_override.apply();
        harness_run(c.run);
        harness_keys(c.keys);
        int waiting = harness_wait_idle();
        if (c.message) {
            ASSERT_EQ(waiting, 1);
            EXPECT_GE(row_of(c.message), 0) << "screen row 11: " << harness_text(11);
            harness_key(' ');
            harness_key(KEY_ESC);  // the librarian asks for its destination again
            EXPECT_EQ(harness_wait_idle(), 0);
        } else {
            EXPECT_EQ(waiting, 0) << harness_text(11);
        }
        no_override.restore();
        if (c.file) {
            chmod(path_of(c.file).c_str(), 0644);
            EXPECT_EQ(file(c.file), before);
        }
        DIR *ro = opendir(path_of("ro").c_str());
        int entries = 0;
        while (ro && readdir(ro)) entries++;
        if (ro) closedir(ro);
        EXPECT_EQ(entries, 2) << "a file appeared in the read-only folder";
        chmod(path_of("ro").c_str(), 0755);
        harness_end();
    }
}

// The librarian's Save when the destination's folder stops taking new files after the
// destination was opened: the save is refused and the old destination stays whole.
TEST_F(Files, ALibrarianSaveIntoAFolderThatBecameReadOnlyKeepsTheOldFile) {
    harness_begin();
    ASSERT_EQ(mkdir(path_of("out").c_str(), 0755), 0);
    put("bank.bnk", bank(0, 4));
    put("out/dest.bnk", bank(10, 12, -1, "OLD"));
    no_override.apply();
    harness_run(librarian_command);
    harness_keys("bank.bnk\rout/dest.bnk\r");
    ASSERT_EQ(harness_wait_idle(), 1);
    ASSERT_EQ(chmod(path_of("out").c_str(), 0555), 0);
    harness_key(KEY_ESC);  // LIBRARY MENU: Save Patches, range 0 to 99
    harness_keys("\r\r\r");
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_GE(row_of("That file cannot be written."), 0) << harness_text(11);
    harness_key(' ');
    EXPECT_EQ(harness_wait_idle(), 0);
    no_override.restore();
    chmod(path_of("out").c_str(), 0755);
    EXPECT_EQ(file("out/dest.bnk"), bank(10, 12, -1, "OLD"));
}

// A full disk under every command that writes: the write is refused with a message, no
// partial file is left, and a file that existed keeps what it held.
TEST_F(Files, AFullDiskIsToldAndLeavesEveryFileWhole) {
    struct Case {
        const char *what;
        void (*run)();
        const char *keys;     // the dialogue up to the write
        rlim_t room;          // bytes a file may grow to
        const char *message;
        const char *expect_listing;
    };
    const Case cases[] = {
        {"Save Synth of 100 voices", [] { save_synth(); }, "\r\rnew.bnk\r", 1000,
         "That file cannot be written.", "bank.bnk"},
        {"Edit Disk appending a voice", edit_disk_command, "bank.bnk\r4\r\x1b\r5\r\r",
         (rlim_t)(HEADER + 5 * RECORD), "That file cannot be written.", "bank.bnk"},
        {"Librarian saving 100 slots", librarian_command, "bank.bnk\rbank.bnk\r\x1b\r\r\r",
         1000, "That file cannot be written.", "bank.bnk"},
        {"Print Patch", [] {
             prn_select("/dev/full");
             print_patch();
         },
         "\r", 0, "The printer is not ready.", "bank.bnk"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        harness_begin();
        put("bank.bnk", bank(0, 4));
        if (c.room) full_disk.apply(c.room);
        harness_run(c.run);
        harness_keys(c.keys);
        ASSERT_EQ(harness_wait_idle(), 1);
        EXPECT_GE(row_of(c.message), 0) << "screen row 11: " << harness_text(11);
        harness_key(' ');
        harness_wait_idle();
        full_disk.restore();
        EXPECT_EQ(file("bank.bnk"), bank(0, 4));
        EXPECT_EQ(listing(), c.expect_listing);
        harness_end();
    }
}
