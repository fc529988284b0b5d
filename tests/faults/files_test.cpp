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

// A bank whose header is cut is no bank to any command that reads one; one whose records
// are cut is refused by Load Synth (the editor and the librarian show what it holds).
// Each says so and ends, sends nothing and leaves the file as it was.
TEST_F(Files, ABankCutShortIsToldByEveryCommandThatReadsOne) {
    struct Cut {
        const char *what;
        std::string bytes;
        const char *message;
        size_t readers;  // how many of the readers, from the first, refuse it
    };
    const Cut cuts[] = {
        {"cut inside a record", bank(0, 9, 3) + std::string(40, 'x'), SHORTER, 1},
        {"cut after a record", bank(10, 19, 1), SHORTER, 1},
        {"cut after the header", bank(10, 19, 0), "That file is not a voice bank file.", 4},
        {"cut inside the header", " 0\n 9", "That file is not a voice bank file.", 4},
    };
    for (const Cut &c : cuts) {
        for (size_t i = 0; i < c.readers; i++) {
            const Reader &r = readers[i];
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
            if (c.message == SHORTER) harness_keys(r.keys_after);  // up to the range prompt
            ASSERT_EQ(harness_wait_idle(), 1);
            int row = row_of(c.message);
            EXPECT_GE(row, 0) << "screen row 11: " << harness_text(11);
            if (row >= 0) {
                EXPECT_EQ(harness_attr(row, (int)harness_text(row).find("That")), 0x4E);
            }
            harness_key(' ');
            harness_key(KEY_ESC);  // the librarian asks for its destination again
            EXPECT_EQ(harness_wait_idle(), 0) << "the command goes on: " << harness_text(11);
            EXPECT_EQ(file("bank.bnk"), c.bytes);
            EXPECT_EQ(file("good.bnk"), bank(0, 4));
            EXPECT_EQ(sent_after_boot(at_boot), 0);
            EXPECT_EQ(instrument_memory(), programs);
            harness_end();
        }
    }
}

// A name that is no regular file where a bank file is asked for: a folder, a FIFO with
// no writer (which would hold an open or a read for ever), a device. Each command says it
// cannot use it (a folder as a folder, where a reader tells the reason) and ends at once;
// nothing is sent, made or changed.
TEST_F(Files, ANameThatIsNoRegularFileIsRefused) {
    const char *messages[] = {
        "That file is not a voice bank file.",  // Load Synth
        "That file is not a voice bank file.",  // Edit Disk
        "That file is not a voice bank file.",  // the librarian's source
        "That file cannot be opened.",          // the librarian's destination
    };
    static_assert(sizeof messages / sizeof messages[0] == sizeof readers / sizeof readers[0]);
    struct Kind {
        const char *what;
        int (*make)(const char *path);
    };
    const Kind kinds[] = {
        {"a folder", [](const char *p) { return mkdir(p, 0755); }},
        {"a FIFO", [](const char *p) { return mkfifo(p, 0644); }},
        {"a device", [](const char *p) { return symlink("/dev/zero", p); }},
    };
    for (const Kind &k : kinds) {
        for (size_t i = 0; i < sizeof readers / sizeof readers[0]; i++) {
            const Reader &r = readers[i];
            SCOPED_TRACE(testing::Message() << r.name << ", " << k.what);
            harness_begin();
            put("good.bnk", bank(0, 4));
            ASSERT_EQ(k.make(path_of("bank.bnk").c_str()), 0);
            harness_run(r.run);
            ASSERT_EQ(harness_wait_idle(), 1);
            const long at_boot = mpu_stats().data_writes;
            harness_keys(r.keys_before);
            harness_keys("bank.bnk\r");
            ASSERT_EQ(harness_wait_idle(), 1);
            const char *told = strcmp(k.what, "a folder") == 0 && i < 3
                                   ? "That is a folder, not a voice bank file."
                                   : messages[i];
            EXPECT_GE(row_of(told), 0) << "screen row 11: " << harness_text(11);
            harness_key(' ');
            harness_key(KEY_ESC);  // the librarian asks for its destination again
            EXPECT_EQ(harness_wait_idle(), 0) << "the command goes on: " << harness_text(11);
            EXPECT_EQ(sent_after_boot(at_boot), 0);
            EXPECT_EQ(listing(), "bank.bnk good.bnk");
            EXPECT_EQ(file("good.bnk"), bank(0, 4));
            harness_end();
        }
    }
}

// Files and folders the user may not write. Reading a read-only bank works; writing into
// one, or into a folder that takes no new files, is refused with a message; the file is
// left as it was, and no stray file appears.
TEST_F(Files, ReadOnlyFilesAreReadButNeverWritten) {
    struct Case {
        const char *what;
        void (*run)();
        const char *keys;     // the whole dialogue up to the message (or the end)
        const char *file;     // the bank file in the work directory
        mode_t file_mode;     // its permissions
        const char *message;  // nullptr: the command goes through
    };
    const Case cases[] = {
        {"Load Synth from a read-only bank", load_synth_command, "bank.bnk\r\r\r\r", "bank.bnk",
         0444, nullptr},
        {"Save Synth into a read-only folder", [] { save_synth(); }, "0\r1\rro/new.bnk\r", nullptr,
         0, "That file cannot be opened."},
        {"Edit Disk on a read-only bank", edit_disk_command, "bank.bnk\r", "bank.bnk", 0444,
         "That file cannot be opened: permission denied."},
        {"Load Synth from an unreadable bank", load_synth_command, "bank.bnk\r", "bank.bnk", 0222,
         "That file cannot be opened: permission denied."},
        {"Librarian from an unreadable bank", librarian_command, "bank.bnk\r", "bank.bnk", 0222,
         "That file cannot be opened: permission denied."},
        {"Librarian onto a read-only bank", librarian_command, "bank.bnk\rdest.bnk\r", "dest.bnk",
         0444, "That file cannot be opened."},
        {"Librarian onto a write-only bank", librarian_command, "bank.bnk\rdest.bnk\r", "dest.bnk",
         0222, "That file cannot be opened."},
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

// The librarian's Save when the destination's folder takes no new files: no temporary
// file can be made, so a destination that can be written is rewritten in place; one that
// cannot is refused with a message and the librarian goes back to browsing, the old file
// whole and the session's copies kept.
TEST_F(Files, ALibrarianSaveIntoAFolderThatTakesNoNewFiles) {
    for (mode_t dest_mode : {0644, 0444}) {
        SCOPED_TRACE(dest_mode == 0644 ? "a destination that can be written" : "a read-only one");
        harness_begin();
        ASSERT_EQ(mkdir(path_of("out").c_str(), 0755), 0);
        put("bank.bnk", bank(0, 4));
        put("out/dest.bnk", bank(10, 12, -1, "OLD"));
        no_override.apply();
        harness_run(librarian_command);
        harness_keys("bank.bnk\rout/dest.bnk\r");
        ASSERT_EQ(harness_wait_idle(), 1);
        ASSERT_EQ(chmod(path_of("out").c_str(), 0555), 0);
        ASSERT_EQ(chmod(path_of("out/dest.bnk").c_str(), dest_mode), 0);
        harness_key(KEY_ESC);  // LIBRARY MENU: Save Patches, range 10 to 12
        harness_keys("\r10\r12\r");
        if (dest_mode == 0644) {
            EXPECT_EQ(harness_wait_idle(), 0) << harness_text(11);
        } else {
            ASSERT_EQ(harness_wait_idle(), 1);
            EXPECT_GE(row_of("That file cannot be written."), 0) << harness_text(11);
            harness_key(' ');
            EXPECT_EQ(harness_wait_idle(), 1) << "back to browsing";
            harness_key(KEY_ESC);
            harness_keys(" \r");  // Quit Lib Edit
            EXPECT_EQ(harness_wait_idle(), 0);
        }
        no_override.restore();
        chmod(path_of("out").c_str(), 0755);
        chmod(path_of("out/dest.bnk").c_str(), 0644);
        EXPECT_EQ(file("out/dest.bnk"), bank(10, 12, -1, "OLD")) << "the same bytes either way";
        DIR *out = opendir(path_of("out").c_str());
        int entries = 0;
        while (out && readdir(out)) entries++;
        if (out) closedir(out);
        EXPECT_EQ(entries, 3) << "nothing appeared beside the destination";
        harness_end();
    }
}

// A full disk under every command that writes: the write is refused with a message, no
// partial file is left, and a file that existed keeps what it held.
TEST_F(Files, AFullDiskIsToldAndLeavesEveryFileWhole) {
    struct Case {
        const char *what;
        void (*run)();
        const char *keys;  // the dialogue up to the write
        rlim_t room;       // bytes a file may grow to
        const char *message;
        const char *expect_listing;
    };
    const Case cases[] = {
        {"Save Synth of 100 voices", [] { save_synth(); }, "\r\rnew.bnk\r", 1000,
         "That file cannot be written.", "bank.bnk"},
        {"Edit Disk appending a voice", edit_disk_command, "bank.bnk\r4\r\x1b\r5\r\r",
         (rlim_t)(HEADER + 5 * RECORD), "That file cannot be written.", "bank.bnk"},
        {"Librarian saving 100 slots", librarian_command, "bank.bnk\rbank.bnk\r\x1b\r\r\r", 1000,
         "That file cannot be written.", "bank.bnk"},
        {"Print Patch",
         [] {
             prn_select("/dev/full");
             Voice voice;
             current_voice(&voice);
             print_patch(&voice);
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
