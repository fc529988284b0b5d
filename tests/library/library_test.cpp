// The voice library through the real binary: import, find, show, changes, dupes, export,
// snapshots with history and status, the names a backup gives, the recording of every
// bank read and written, and a library that is refused, read-only or killed mid-import.
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "library/library.h"
#include "tests/library/library_fixture.h"

namespace {

// The id find prints first for these arguments, "" when none.
std::string first_id(const Outcome &r) { return r.out.substr(0, r.out.find(' ')); }

TEST_F(LibraryTest, ImportCountsEachFileOnceAndImportingAgainAddsNothing) {
    Outcome r = run({"library", "import", "--verbose", "banks"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "4 files read, 5 voices new, 3 known, 1 file refused\n");
    EXPECT_EQ(r.err, "tonrix: banks/notes.txt: that file is not a voice bank file\n");
    // Brass, under its two names and in three files; the blank voice has no name.
    EXPECT_EQ(ask("SELECT count(*) FROM voices"), "5");
    EXPECT_EQ(
        ask("SELECT group_concat(name, ',') FROM (SELECT DISTINCT name FROM names ORDER BY name)"),
        "Bell,Brass,Horns,Strings");
    std::string sizes = table_sizes();

    r = run({"library", "import", "banks", "banks/gig.bnk"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "5 files read, 0 voices new, 12 known, 1 file refused\n");
    EXPECT_EQ(r.err, "");  // the reasons only with --verbose
    EXPECT_EQ(table_sizes(), sizes);
    EXPECT_EQ(ask("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(ask("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(ask("PRAGMA foreign_key_check"), "<error>");  // no row: nothing dangles

    r = run({"library", "import"});
    EXPECT_EQ(r.status, 2);
    r = run({"library", "import", "nosuch"});
    EXPECT_EQ(r.out, "0 files read, 0 voices new, 0 known, 1 file refused\n");
}

// A link to a folder is followed, as the folder itself; one that leads back to a folder
// above it is a loop, told as such and not followed, as a link to itself is; an import
// in which every file was refused fails.
TEST_F(LibraryTest, ImportFollowsLinksToFoldersButNotLoops) {
    ASSERT_EQ(symlink("banks", path("linked").c_str()), 0);
    ASSERT_EQ(symlink("..", path("banks/sub/up").c_str()), 0);
    ASSERT_EQ(symlink("self", path("self").c_str()), 0);
    struct Case {
        std::vector<std::string> paths;
        int status;
        std::string out, err;
    };
    const Case cases[] = {
        {{"linked"},
         0,
         "4 files read, 5 voices new, 3 known, 2 files refused\n",
         "tonrix: linked/sub/up: that link leads back to a folder above it: a loop\n"
         "tonrix: linked/notes.txt: that file is not a voice bank file\n"},
        {{"self"},
         1,
         "0 files read, 0 voices new, 0 known, 1 file refused\n",
         "tonrix: self: that name is a loop of symbolic links\n"
         "tonrix: nothing was imported: every file was refused\n"},
        {{"banks/notes.txt", "nosuch", "self"},
         1,
         "0 files read, 0 voices new, 0 known, 3 files refused\n",
         "tonrix: banks/notes.txt: that file is not a voice bank file\n"
         "tonrix: nosuch: that file does not exist\n"
         "tonrix: self: that name is a loop of symbolic links\n"
         "tonrix: nothing was imported: every file was refused\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"library", "import", "--verbose"};
        args.insert(args.end(), c.paths.begin(), c.paths.end());
        SCOPED_TRACE(c.paths[0]);
        Outcome r = run(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(ask("SELECT count(*) FROM voices"), "5");
}

// A file the user may not read is told so, by every command that reads one, never as a
// file that is not there.
TEST_F(LibraryTest, AnUnreadableFileIsToldAsSuch) {
    write_file(path("secret.bnk"), read_file(path("banks/gig.bnk")));
    ASSERT_EQ(chmod(path("secret.bnk").c_str(), 0600), 0);
    as_nobody = 1;
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(own_program(), 0);
    if (int status = run({"--version"}).status; status == 126 || status == 127) {
        const char *ci = getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << "the nobody user cannot run " << program;
        GTEST_SKIP() << "the nobody user cannot run " << program;
    }
    if (geteuid() != 0) GTEST_SKIP() << "the test's own user reads its files";
    const std::string told = "tonrix: secret.bnk: that file cannot be opened: permission denied\n";
    const std::vector<std::string> commands[] = {
        {"list", "secret.bnk"},
        {"print", "secret.bnk"},
        {"convert", "secret.bnk", "out.bnk"},
        {"diff", "secret.bnk:0", "banks/gig.bnk:0"},
    };
    for (const std::vector<std::string> &c : commands) {
        SCOPED_TRACE(c[0]);
        std::vector<std::string> args = {"--library", "none"};
        args.insert(args.end(), c.begin(), c.end());
        Outcome r = run(args);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.err, told);
    }
}

TEST_F(LibraryTest, FindMatchesWordsTagsFavouritesAndValues) {
    ASSERT_EQ(run({"library", "import", "banks"}).status, 0);
    std::string brass_id = first_id(run({"library", "find", "horns"}));
    std::string bell_id = first_id(run({"library", "find", "bell"}));
    ASSERT_EQ(run({"library", "tag", brass_id, "lead", "warm"}).status, 0);
    ASSERT_EQ(run({"library", "tag", bell_id, "warm"}).status, 0);
    ASSERT_EQ(run({"library", "favourite", bell_id}).status, 0);
    ASSERT_EQ(run({"library", "note", bell_id, "for the intro, 100% wet"}).status, 0);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string names;  // the names found, in order
    };
    const Case cases[] = {
        {{"BRASS"}, 0, "Horns"},  // the last name seen is the one shown
        {{"bra", "hor"}, 0, "Horns"},
        {{"brass", "strings"}, 1, ""},
        {{"intro"}, 0, "Bell"},  // the note
        {{"100%"}, 0, "Bell"},
        {{"1_0%"}, 1, ""},  // no pattern characters: _ and % are themselves
        {{"it's"}, 1, ""},
        {{"--tag", "warm"}, 0, "Horns Bell"},
        {{"--tag", "WARM", "--tag", "lead"}, 0, "Horns"},
        {{"--favourite"}, 0, "Bell"},
        {{"--where", "cutoff>=100"}, 0, "Horns Strings"},
        {{"--where", "cutoff>=100 unison=1"}, 0, "Strings"},
        {{"--where", "cutoff<100", "--where", "reso>30"}, 0, "Bell"},
        {{"--where", "filtcutofffreq=20"}, 0, "(no name)"},
        {{"--where", "cutoff=20", "dark"}, 1, ""},
        {{"--where", "osc=1"}, 2, ""},     // more than one parameter
        {{"--where", "nosuch=1"}, 2, ""},  // none
        {{"--where", "cutoff>>1"}, 2, ""},
        {{"--where", "cutoff<4294967297"}, 2, ""},  // beyond an int: not cut down to 1
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"library", "find"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome r = run(args);
        std::string shown;
        for (const std::string &a : c.args) shown += a + " ";
        EXPECT_EQ(r.status, c.status) << shown << r.err;
        EXPECT_EQ(found_names(r.out), c.names) << shown;
    }
    Outcome r = run({"library", "find", "--json", "--tag", "lead"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(
        r.out.find("\"name\": \"Horns\", \"favourite\": false, \"tags\": [\"lead\", \"warm\"]"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"Filt Cutoff Freq\": 100"), std::string::npos);
    EXPECT_EQ(run({"library", "find", "--json", "nothing"}).out, "[]\n");
    ASSERT_EQ(run({"library", "untag", brass_id, "lead"}).status, 0);
    ASSERT_EQ(run({"library", "favourite", "--off", bell_id}).status, 0);
    EXPECT_EQ(run({"library", "find", "--tag", "lead"}).status, 1);
    EXPECT_EQ(run({"library", "find", "--favourite"}).status, 1);
    r = run({"library", "tag", "999", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tonrix: the library has no voice 999\n");
    // Tags are words: one with a blank would come apart in the list and in --json.
    r = run({"library", "tag", brass_id, "two words"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tonrix: a tag is one word: two words\n");

    // A name beyond ASCII is kept in the records' code page and found as typed; a note
    // keeps the text as typed.
    ASSERT_EQ(run({"library", "name", bell_id, "Glocke Süß"}).status, 0);
    ASSERT_EQ(run({"library", "note", bell_id, "très doux"}).status, 0);
    for (const char *word : {"süß", "GLOCKE", "très"}) {
        r = run({"library", "find", word});
        EXPECT_EQ(r.status, 0) << word;
        EXPECT_EQ(found_names(r.out), "Glocke Süß") << word;
    }
    EXPECT_EQ(run({"library", "find", "süße"}).status, 1);
}

// A name, tag or note is kept as typed or refused, never altered: text that is not UTF-8
// (its lead byte once became a control code), a name longer than a record's 32
// characters; a refused command changes nothing, tags given with it included.
TEST_F(LibraryTest, ARecordIsKeptAsTypedOrRefusedWhole) {
    ASSERT_EQ(run({"library", "import", "banks"}).status, 0);
    std::string id = first_id(run({"library", "find", "brass"}));
    ASSERT_EQ(run({"library", "tag", id, "kept"}).status, 0);
    const std::string before = run({"library", "show", id}).out;
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"name", id, "\xdb[2J"}, "a name is UTF-8 text: \\xdb[2J"},
        {{"name", id, "\xff"}, "a name is UTF-8 text: \\xff"},
        {{"name", id, "ab\x1b[2J"}, "a name holds no control characters: ab\\x1b[2J"},
        {{"name", id, "\xe2\x82\xac"}, "a name holds the instrument's characters only"},
        {{"name", id, std::string(33, 'n')}, "a name holds at most 32 characters"},
        {{"tag", id, "good", "bad tag"}, "a tag is one word: bad tag"},
        {{"tag", id, "good", "\xff"}, "a tag is UTF-8 text: \\xff"},
        {{"untag", id, "kept", "\xc3"}, "a tag is UTF-8 text: \\xc3"},
        {{"note", id, "a\xc3(b"}, "a note is UTF-8 text: a\\xc3(b"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"library"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        Outcome r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.substr(0, 8 + c.err.size()), "tonrix: " + c.err) << r.err;
    }
    EXPECT_EQ(run({"library", "show", id}).out, before);
    // What fits is kept as typed: 32 characters beyond ASCII, and several tags at once.
    const std::string theta = "\xce\x98";  // a glyph of the code page, one byte in a record
    std::string full;
    for (int i = 0; i < 32; i++) full += theta;
    ASSERT_EQ(run({"library", "name", id, full}).status, 0);
    ASSERT_EQ(run({"library", "tag", id, "good", "better"}).status, 0);
    Outcome r = run({"library", "show", id});
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "voice " + id + ": " + full);
    EXPECT_NE(r.out.find("tags: better good kept\n"), std::string::npos) << r.out;
}

TEST_F(LibraryTest, ShowDupesAndTheNameGivenWin) {
    ASSERT_EQ(run({"library", "import", "banks"}).status, 0);
    std::string id = first_id(run({"library", "find", "brass"}));
    ASSERT_EQ(run({"library", "name", id, "Fanfare"}).status, 0);
    // A name seen later does not replace the one given.
    ASSERT_EQ(run({"library", "import", "banks/renamed.bnk"}).status, 0);
    Outcome r = run({"library", "show", id});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "voice " + id + ": Fanfare");
    EXPECT_NE(r.out.find("  Filt Cutoff Freq      100\n"), std::string::npos) << r.out;
    for (const std::string &want :
         {"  Brass                             " + path("banks/gig.bnk"),
          "  Horns                             " + path("banks/renamed.bnk"),
          std::string("  Fanfare                           given"),
          "  " + path("banks/old.syx") + " voice 10"})
        EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;

    r = run({"library", "dupes"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Brass: three names, three files; Bell: one name, two files. Strings and the rest
    // were seen once.
    EXPECT_NE(r.out.find(" Fanfare                           3 names, 3 files\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Bell                              1 name, 2 files\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Strings "), std::string::npos) << r.out;
    EXPECT_EQ(run({"library", "show", "77"}).status, 1);
    EXPECT_EQ(run({"library", "show", "x"}).status, 2);
}

TEST_F(LibraryTest, ExportWritesTheVoicesFoundWithTheirNames) {
    ASSERT_EQ(run({"library", "import", "banks"}).status, 0);
    Outcome r = run({"library", "export", "--where", "cutoff>=100", "out.bnk"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(path("out.bnk")),
              bank_header(0, 1) + record_name("Horns") + brass + record_name("Strings") + strings);
    // By ids, in their order, from voice 5; a .syx file keeps no names.
    std::string bell_id = first_id(run({"library", "find", "bell"}));
    std::string strings_id = first_id(run({"library", "find", "strings"}));
    r = run({"library", "export", "--ids", bell_id + "," + strings_id, "--first", "5", "out.syx"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(path("out.syx")), dump_of(5, bell) + dump_of(6, strings));
    EXPECT_EQ(r.err, "tonrix: .syx files keep no names\n");
    // The voice with no name gets a blank one.
    r = run({"library", "export", "--where", "cutoff=0 reso=0", "blank.bnk"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(path("blank.bnk")),
              bank_header(0, 0) + std::string(31, ' ') + '\0' + silence);

    EXPECT_EQ(run({"library", "export", "brass", "out.bnk"}).status, 1);  // never over a file
    EXPECT_EQ(run({"library", "export", "--force", "brass", "out.bnk"}).status, 0);
    EXPECT_EQ(run({"library", "export", "nothing", "none.bnk"}).status, 1);
    EXPECT_EQ(read_file(path("none.bnk")), "<missing>");
    // - is standard output, in the form --to names; a file named - is never made.
    r = run({"library", "export", "--where", "cutoff>=100", "--to", "bnk", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              bank_header(0, 1) + record_name("Horns") + brass + record_name("Strings") + strings);
    r = run({"library", "export", "--ids", bell_id, "--to", "syx", "-"});
    EXPECT_EQ(r.out, dump_of(0, bell));
    EXPECT_EQ(r.err, "tonrix: .syx files keep no names\n");
    EXPECT_EQ(run({"library", "export", "bell", "-"}).status, 2);
    EXPECT_EQ(run({"library", "export", "--to", "wav", "bell", "x.bnk"}).status, 2);
    EXPECT_EQ(read_file(path("-")), "<missing>");
    EXPECT_EQ(run({"library", "export", "--ids", "1,x", "x.bnk"}).status, 2);
    EXPECT_EQ(run({"library", "export", "--ids", "1,999", "x.bnk"}).status, 1);
    EXPECT_EQ(run({"library", "export", "--first", "100", "bell", "x.bnk"}).status, 2);
}

TEST_F(LibraryTest, BackupsMakeSnapshotsThatHistoryAndStatusRead) {
    Outcome r = run({"status"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "tonrix: the library holds no snapshot of the synthesizer yet: a backup makes one\n");
    ASSERT_EQ(run({"backup", "all.bnk"}).status, 0);
    EXPECT_EQ(ask("SELECT count(*) FROM snapshot_programs"), "100");
    r = run({"status"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        r.out,
        "0 programs changed since the last snapshot, 0 hold a voice the library does not know\n");
    // From cron: nothing at all while nothing changed.
    r = run({"status", "--quiet"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");

    // Brass and Strings into programs 2 and 3: changed, and unknown until imported.
    ASSERT_EQ(
        run({"--no-library-record", "restore", "--range", "0-1", "--to", "2", "banks/gig.bnk"})
            .status,
        0);
    r = run({"--no-library-record", "status"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("program  2  changed: was "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("now a voice the library does not know\nprogram  3"), std::string::npos);
    EXPECT_NE(r.out.find("2 programs changed since the last snapshot, 2 hold a voice"),
              std::string::npos);
    Outcome quiet = run({"--no-library-record", "status", "--quiet"});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out, r.out.substr(0, r.out.rfind("2 programs changed")));
    ASSERT_EQ(run({"library", "import", "banks/gig.bnk"}).status, 0);
    r = run({"status"});
    EXPECT_NE(r.out.find(", now "), std::string::npos);
    EXPECT_NE(r.out.find(" Strings\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 programs changed since the last snapshot, 0 hold"), std::string::npos);

    // The backup names each voice the library knows; the others stay blank.
    ASSERT_EQ(run({"backup", "--range", "1-3", "named.bnk"}).status, 0);
    std::string named = read_file(path("named.bnk"));
    ASSERT_EQ(named.size(), 6u + 3 * 64);
    EXPECT_EQ(named.substr(6, 32), std::string(31, ' ') + '\0');
    EXPECT_EQ(named.substr(6 + 64, 32), record_name("Brass"));
    EXPECT_EQ(named.substr(6 + 128, 32), record_name("Strings"));
    ASSERT_EQ(run({"backup", "--blank-names", "--range", "2-2", "blank.bnk"}).status, 0);
    EXPECT_EQ(read_file(path("blank.bnk")).substr(6, 32), std::string(31, ' ') + '\0');
    EXPECT_EQ(run({"status"}).status, 0);

    r = run({"library", "history", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(r.out.substr(at, end - at));
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_NE(lines[0].find("(no name)"), std::string::npos);
    EXPECT_NE(lines[0].find(path("all.bnk")), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("Brass"), std::string::npos);
    EXPECT_NE(lines[2].find(path("blank.bnk")), std::string::npos);
    EXPECT_EQ(run({"library", "history", "50"}).status, 0);
    EXPECT_EQ(run({"library", "history", "100"}).status, 2);
}

TEST_F(LibraryTest, EveryBankReadOrWrittenIsRecordedUnlessTurnedOff) {
    ASSERT_EQ(run({"--no-library-record", "list", "banks/gig.bnk"}).status, 0);
    ASSERT_EQ(run({"--no-library-record", "backup", "--range", "0-1", "a.bnk"}).status, 0);
    EXPECT_EQ(run({"library", "find"}).status, 1);
    EXPECT_EQ(ask("SELECT count(*) FROM snapshots"), "0");

    ASSERT_EQ(run({"list", "banks/gig.bnk"}).status, 0);
    EXPECT_EQ(found_names(run({"library", "find", "--where", "cutoff=100"}).out), "Brass Strings");
    ASSERT_EQ(run({"convert", "banks/sub/deeper.bnk", "copy.syx"}).status, 0);
    EXPECT_EQ(
        ask("SELECT count(*) FROM places WHERE source = (SELECT id FROM sources WHERE path = '" +
            path("copy.syx") + "')"),
        "1");

    Outcome r = run({"--library", "none", "library", "find"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tonrix: the library is off (library = none)\n");
    r = run({"--library", "none", "list", "banks/gig.bnk"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST_F(LibraryTest, AFileThatIsNoLibraryOrNewerIsRefusedAndNeverChanged) {
    // Another program's database, a file of text, a library of a newer schema.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path("other.sqlite").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    write_file(path("text.sqlite"), "hello, this is text\n");
    ASSERT_EQ(run({"library", "import", "banks/gig.bnk"}).status, 0);
    ASSERT_EQ(sqlite3_open(library_file().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode = DELETE; PRAGMA user_version = 99;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    struct Case {
        std::string file, err;
    };
    const Case cases[] = {
        {"other.sqlite", "tonrix: " + path("other.sqlite") + " is not a TONRIX library\n"},
        {"text.sqlite", "tonrix: " + path("text.sqlite") + " is not a TONRIX library\n"},
        {"library.sqlite", "tonrix: the library " + library_file() +
                               " was made by a newer TONRIX; it is left as it is\n"},
    };
    for (const Case &c : cases) {
        std::string before = read_file(path(c.file));
        Outcome r = run({"--library", path(c.file), "library", "find"});
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_EQ(r.err, c.err);
        // A command that only uses the library on the side says so and goes on.
        r = run({"--library", path(c.file), "list", "banks/gig.bnk"});
        EXPECT_EQ(r.status, 0) << c.file;
        EXPECT_EQ(r.err, c.err.substr(0, c.err.size() - 1) + "; nothing is recorded\n");
        EXPECT_EQ(read_file(path(c.file)), before) << c.file;
        EXPECT_EQ(access((path(c.file) + "-wal").c_str(), F_OK), -1) << c.file;
    }
}

TEST_F(LibraryTest, AReadOnlyLibraryStillAnswers) {
    ASSERT_EQ(run({"library", "import", "banks"}).status, 0);
    as_nobody = 1;  // root writes read-only files
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(own_program(), 0);
    if (int status = run({"--version"}).status; status == 126 || status == 127) {
        const char *ci = getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << "the nobody user cannot run " << program;
        GTEST_SKIP() << "the nobody user cannot run " << program;
    }
    ASSERT_EQ(chmod(library_file().c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    Outcome r = run({"library", "find", "bell"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(found_names(r.out), "Bell");
    r = run({"library", "tag", "1", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tonrix: the library " + library_file() + " cannot be written\n");
    // One that cannot be read at all is told so.
    ASSERT_EQ(chmod(library_file().c_str(), 0), 0);
    r = run({"library", "find", "bell"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tonrix: the library " + library_file() + " cannot be read\n");
    chmod(dir.c_str(), 0755);
}

// A library file that could be written, in a folder that cannot (so no log file can be
// made beside it), answers reads all the same, and refuses changes.
TEST_F(LibraryTest, AWritableLibraryInAFolderThatCannotBeWrittenStillAnswers) {
    ASSERT_EQ(run({"library", "import", "banks"}).status, 0);
    // Its log files folded in and gone, as a library closed by its last user is.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(library_file().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    ASSERT_EQ(access((library_file() + "-wal").c_str(), F_OK), -1);
    const std::string before = read_file(library_file());
    as_nobody = 1;
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(own_program(), 0);
    if (int status = run({"--version"}).status; status == 126 || status == 127) {
        const char *ci = getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << "the nobody user cannot run " << program;
        GTEST_SKIP() << "the nobody user cannot run " << program;
    }
    ASSERT_EQ(chmod(library_file().c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    Outcome r = run({"library", "find", "bell"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(found_names(r.out), "Bell");
    r = run({"library", "show", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = run({"library", "tag", "1", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tonrix: the library " + library_file() + " cannot be written\n");
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(read_file(library_file()), before);
}

// The import's bar on a terminal fits its width, as the transfers' does: each line drawn
// stops short of the last column, and the count of files stays in view.
TEST_F(LibraryTest, TheImportsBarFitsTheTerminal) {
    make_many_banks(6);
    for (int cols : {80, 40, 24}) {
        std::string seen;
        int status = run_in_terminal(
            {"library", "import", "many"}, [&](pid_t, const std::string &s) { seen = s; }, cols);
        ASSERT_EQ(status, 0) << cols << seen;
        EXPECT_NE(seen.find("6/6"), std::string::npos) << cols << seen;
        size_t at = 0, lines = 0;
        while ((at = seen.find('\r', at)) != std::string::npos) {
            size_t end = seen.find("\033[K", at);
            if (end == std::string::npos) break;
            EXPECT_LT(end - at - 1, (size_t)cols) << cols << ": " << seen.substr(at + 1, end - at);
            at = end;
            lines++;
        }
        EXPECT_GE(lines, 6u) << cols << seen;
    }
}

// kill -9 at twenty different points of an import: the library is whole each time, and
// holds at least every file the import had finished.
TEST_F(LibraryTest, AnImportKilledAnywhereLeavesAWholeLibrary) {
    // Twenty files past the last kill, so that a busy machine cannot finish the import
    // before the kill arrives.
    make_many_banks(60);
    for (int round = 0; round < 20; round++) {
        int kill_at = 1 + round * 2;  // files done when the kill comes
        std::string mark = " " + std::to_string(kill_at) + "/60 files";
        int killed = 0;
        int status =
            run_in_terminal({"library", "import", "many"}, [&](pid_t pid, const std::string &seen) {
                if (!killed && seen.find(mark) != std::string::npos) {
                    kill(pid, SIGKILL);
                    killed = 1;
                }
            });
        ASSERT_EQ(status, 1000 + SIGKILL) << "round " << round;
        ASSERT_EQ(ask("PRAGMA integrity_check"), "ok") << "round " << round;
        int files = std::stoi(ask("SELECT count(*) FROM sources"));
        EXPECT_GE(files, kill_at) << "round " << round;
    }
    Outcome r = run({"library", "import", "many"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ask("SELECT count(*) FROM voices"), "6000");
}

// Four processes import the same folder into a new library at once: each waits for the
// others' changes, none fails, and every voice is there once.
TEST_F(LibraryTest, ProcessesShareTheLibrary) {
    make_many_banks(20);
    std::string one;
    for (const std::string &a : command_line({"library", "import", "many"})) one += "'" + a + "' ";
    std::string all = "cd '" + dir + "'; ";
    for (int i = 0; i < 4; i++)
        all += "(" + one + ">/dev/null 2>err" + std::to_string(i) + "; echo $? >status" +
               std::to_string(i) + ") & ";
    all += "wait";
    ASSERT_EQ(system(all.c_str()), 0);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(read_file(path("status" + std::to_string(i))), "0\n") << i;
        EXPECT_EQ(read_file(path("err" + std::to_string(i))), "") << i;
    }
    EXPECT_EQ(ask("SELECT count(*) FROM voices"), "2000");
    EXPECT_EQ(ask("PRAGMA integrity_check"), "ok");
}

}  // namespace
