// The library's screen on the scripted platform: the search line filters at once, and the
// list's keys and clicks act on the voice chosen (favourite, tag, store, audition, marks
// and export), on the fixture banks imported into a library of the test's own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "browser/browser.h"
#include "library/library.h"
#include "platform/pc/harness.h"
#include "platform/pc/mpu401.h"
#include "sixtrak/sixtrak.h"
#include "tests/library/library_fixture.h"
#include "tests/program_boot.h"
#include "ui/keys.h"
#include "ui/mouse.h"

namespace {

// The library the screen shows, the test's own.
Library library = {};

class Browser : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        library_configure(&library, library_file().c_str(), 1);
        std::string banks = path("banks");
        const char *paths[] = {banks.c_str()};
        LibraryImport im = {};
        ASSERT_EQ(library_import(&library, paths, 1, &im), 0) << library.error;
        harness_begin();
        harness_run([] {
            boot_program();
            run_library_browser(&library);
        });
        harness_wait_idle();
    }
    void TearDown() override {
        harness_end();
        library_configure(&library, nullptr, 1);
        LibraryTest::TearDown();
    }
    void keys(const std::string &k) {
        harness_keys(k.c_str());
        harness_wait_idle();
    }
    void ext(int scan) {
        harness_ext(scan);
        harness_wait_idle();
    }
    // List line k (0 to 18) as shown, without trailing spaces.
    static std::string line(int k) {
        std::string s = harness_text(3 + k, 1, 78);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    static std::string status() { return line(19).substr(1); }
    static LibraryHit voice_named(const char *word) {
        LibraryQuery q = {};
        q.words[q.word_count++] = word;
        LibraryHit hit = {};
        library_find(
            &library, &q,
            [](const LibraryHit *h, void *ctx) {
                *(LibraryHit *)ctx = *h;
                return 1;
            },
            &hit);
        return hit;
    }
};

TEST_F(Browser, TypingFiltersAndTheListsKeysActOnTheVoiceChosen) {
    EXPECT_EQ(harness_text(1, 1, 8), " Find: _");
    EXPECT_EQ(status(), "5 voices found");
    keys("horns");
    EXPECT_EQ(status(), "1 voice found");
    EXPECT_NE(line(0).find("Horns"), std::string::npos) << line(0);
    EXPECT_EQ(line(1), "");

    ext(SCAN_DOWN);  // into the list
    EXPECT_EQ(harness_attr(3, 5), PAL_PROMPT);
    keys("f");
    EXPECT_EQ(voice_named("horns").favourite, 1);
    EXPECT_EQ(line(0).substr(0, 2), " *");
    keys("t");
    keys("lead\r");
    EXPECT_STREQ(voice_named("horns").tags, "lead");
    EXPECT_NE(line(0).find(" lead "), std::string::npos) << line(0);

    keys("s");
    keys("07\r");
    EXPECT_NE(harness_text(12).find("Store over program 7 (not known)?"), std::string::npos)
        << harness_text(12);
    keys("y");
    EXPECT_EQ(status(), "Stored as program 7.");
    for (int i = 0; i < 32; i++) EXPECT_EQ(mpu_sixtrak()->memory[7][i], brass[i] & 0x0F) << i;
    keys("\r");  // audition: the edit buffer takes the voice's values
    int16_t values[PARAM_COUNT];
    unpack_values(brass.data(), values);
    for (int i = 0; i < PARAM_COUNT; i++) EXPECT_EQ(mpu_sixtrak()->edit[i], values[i]) << i;

    // Back to the search line: a comparison of values, then both voices marked and
    // exported into a new bank.
    keys("/");
    for (int k = 0; k < 5; k++) harness_key(KEY_BACKSPACE);
    keys("cutoff>=100");
    EXPECT_EQ(status(), "2 voices found");
    ext(SCAN_DOWN);
    ext(SCAN_INS);
    ext(SCAN_INS);
    EXPECT_EQ(line(0).substr(0, 2), "+*");
    EXPECT_EQ(line(1).substr(0, 2), "+ ");
    keys("e");
    keys("exp.bnk\r");
    EXPECT_EQ(status(), "2 voices exported to exp.bnk.");
    EXPECT_EQ(read_file(std::string(harness_dir()) + "/exp.bnk"),
              bank_header(0, 1) + record_name("Horns") + brass + record_name("Strings") + strings);

    // A click chooses a voice; the right button leaves.
    harness_mouse_cell(10, 4, 1);
    harness_mouse_cell(10, 4, 0);
    harness_wait_idle();
    keys("f");
    EXPECT_EQ(voice_named("strings").favourite, 1);
    harness_mouse_cell(10, 4, 2);
    harness_mouse_cell(10, 4, 0);
    EXPECT_FALSE(harness_wait_idle()) << "the screen has ended";
}

// The row shows the start of a voice's tags only: `t` takes off a tag it has beyond
// them, also typed in another case, and puts on one it does not have.
TEST_F(Browser, ATagTypedAgainIsTakenOffThoughTheRowShowsOnlyTheFirstTags) {
    LibraryHit horns = voice_named("horns");
    for (const char *t : {"brass", "lead", "mellow", "warm"})
        ASSERT_EQ(library_tag(&library, horns.id, t, 1), 0) << library.error;
    keys("horns");
    ext(SCAN_DOWN);
    struct Case {
        const char *typed;
        const char *status, *tags;
    };
    const Case cases[] = {
        {"warm\r", "Tag taken off.", "brass lead mellow"},
        {"Mellow\r", "Tag taken off.", "brass lead"},
        {"bright\r", "Tagged.", "brass bright lead"},
    };
    for (const Case &c : cases) {
        keys("t");
        keys(c.typed);
        EXPECT_EQ(status(), c.status) << c.typed;
        EXPECT_STREQ(voice_named("horns").tags, c.tags) << c.typed;
    }
}

// A morph between the voice marked and the one chosen: A is sent whole, each step sends
// only what changes (unison, a switch, at the middle), Enter stores the step's voice into
// a program and Esc sends A back.
TEST_F(Browser, AMorphBetweenTwoVoicesIsHeardStepByStepAndItsVoiceStored) {
    keys("cutoff>=100");
    ext(SCAN_DOWN);
    keys("m");
    EXPECT_EQ(status(), "Mark a voice (Ins), then m on another: a morph between them.");
    ext(SCAN_INS);  // brass marked, strings chosen
    keys("m");
    EXPECT_NE(line(19).find("A "), std::string::npos) << line(19);
    EXPECT_NE(line(19).find("step  0 of 32"), std::string::npos) << line(19);
    Sixtrak *six = mpu_sixtrak();
    EXPECT_EQ(six->edit[CUTOFF], 100);
    EXPECT_EQ(six->edit[UNISON], 0);
    for (int k = 0; k < 15; k++) harness_ext(SCAN_RIGHT);
    harness_wait_idle();
    EXPECT_EQ(six->edit[UNISON], 0) << "before the middle";
    unsigned char before[MPU_SENT_KEEP], after[MPU_SENT_KEEP];
    int n0 = mpu_sent(before, (int)sizeof before);
    ext(SCAN_RIGHT);
    int n1 = mpu_sent(after, (int)sizeof after);
    EXPECT_EQ(six->edit[UNISON], 1) << "from the middle on";
    ASSERT_GE(n1 - n0, 3);
    EXPECT_EQ(std::string((char *)after + n0, 3), std::string("\xB0\x25\x40", 3))
        << "only unison changes";
    keys("\r");
    keys("07\r");
    EXPECT_NE(harness_text(12).find("Store over program 7 (not known)?"), std::string::npos)
        << "asked as s asks: " << harness_text(12);
    keys("y");
    EXPECT_EQ(status(), "Step 16 of 32 stored as program 7.");
    for (int i = 0; i < 32; i++) EXPECT_EQ(six->memory[7][i], strings[i] & 0x0F) << i;

    keys("m");
    ext(SCAN_END);
    EXPECT_EQ(six->edit[UNISON], 1);
    harness_key(KEY_ESC);
    harness_wait_idle();
    EXPECT_EQ(six->edit[UNISON], 0) << "A again";
    EXPECT_EQ(status(), "Morph left.");
}

}  // namespace

namespace {

// What program p of the emulated instrument holds, as 32 nibbles.
std::string program_held(int p) {
    std::string s;
    for (int i = 0; i < 32; i++) s += (char)(mpu_sixtrak()->memory[p][i] & 0x0F);
    return s;
}

void set_program(int p, const std::string &nibbles) {
    for (int i = 0; i < 32; i++) mpu_sixtrak()->memory[p][i] = (unsigned char)nibbles[i];
}

// `s` asks before it stores over a program, naming what the last snapshot says it held;
// only Y stores, and what the program really held (fetched just before) comes back with
// `u`, for one program and for a range from the marked voices.
TEST_F(Browser, StoreAsksNamingWhatTheProgramHeldAndUndoPutsBackWhatItReallyHeld) {
    static Bank bank;
    memset(&bank, 0, sizeof bank);
    memcpy(bank.data[0], bell.data(), 32);
    ASSERT_EQ(library_record_snapshot(&library, &bank, 0, 0, 42, nullptr), 0) << library.error;
    set_program(42, dark);  // changed on the panel since the snapshot
    keys("horns");
    ext(SCAN_DOWN);
    keys("s");
    keys("42\r");
    EXPECT_NE(harness_text(12).find("Store over program 42 (Bell)?"), std::string::npos)
        << harness_text(12);
    keys("n");
    EXPECT_EQ(status(), "Nothing stored.");
    EXPECT_EQ(program_held(42), dark);

    keys("s");
    keys("\r");  // the program offered is the one typed last
    keys("y");
    EXPECT_EQ(status(), "Stored as program 42.");
    EXPECT_EQ(program_held(42), brass);
    keys("s");
    keys("\r");
    EXPECT_NE(harness_text(12).find("Store over program 42 (Horns)?"), std::string::npos)
        << "the store is the last snapshot now: " << harness_text(12);
    keys("n");
    keys("u");
    EXPECT_EQ(status(), "Program 42 holds what it held before the store.");
    EXPECT_EQ(program_held(42), dark) << "what the program held, not the older snapshot";
    keys("u");
    EXPECT_EQ(status(), "No store to undo.");

    // A range from the marked voices: one question for all.
    set_program(10, silence);
    set_program(11, bell);
    keys("/");
    harness_key(KEY_CTRL_U);
    keys("cutoff>=100");
    ext(SCAN_DOWN);
    ext(SCAN_INS);
    ext(SCAN_INS);
    keys("s");
    keys("10\r");
    EXPECT_NE(harness_text(12).find("Store 2 voices over programs 10-11 (not known, not known)?"),
              std::string::npos)
        << harness_text(12);
    keys("y");
    EXPECT_EQ(status(), "Stored as programs 10-11.");
    EXPECT_EQ(program_held(10), brass);
    EXPECT_EQ(program_held(11), strings);
    keys("u");
    EXPECT_EQ(program_held(10), silence);
    EXPECT_EQ(program_held(11), bell);
}

// The search line: Esc clears a query first and leaves only on an empty line; Ctrl-U
// clears it; a comparison that is no query says why in place of a count.
TEST_F(Browser, EscClearsTheSearchLineFirstAndARefusalIsShown) {
    keys("zz");
    EXPECT_EQ(status(), "0 voices found");
    harness_key(KEY_CTRL_U);
    harness_wait_idle();
    EXPECT_EQ(harness_text(1, 1, 8), " Find: _");
    EXPECT_EQ(status(), "5 voices found");
    keys("env>3");
    EXPECT_EQ(status(), "env names more than one parameter");
    keys("\x1b");
    EXPECT_EQ(harness_text(1, 1, 8), " Find: _");
    EXPECT_EQ(status(), "5 voices found");
    EXPECT_TRUE(harness_wait_idle()) << "the first Esc only cleared the line";
    keys("\x1b");
    EXPECT_FALSE(harness_wait_idle()) << "Esc on an empty line leaves";
}

// The search line reads a query as the command line does: "or", fav, kind: and whole words
// of a parameter's name find what library_find finds, and a text that is no query shows
// the command line's refusal where the count is.
TEST_F(Browser, TheSearchLineTakesTheCommandLinesQueriesAndRefusals) {
    ASSERT_EQ(library_set_favourite(&library, voice_named("bell").id, 1), 0) << library.error;
    struct Case {
        const char *typed;
        const char *refusal;  // "" when it is a query
    };
    const Case cases[] = {
        {"horns or bell", ""},
        {"fav", ""},
        {"fav or strings", ""},
        {"kind:lead or reso>=40", ""},
        {"kind:percussion", ""},
        {"bell or", "or needs a query on each side"},
        {"kind:flute", "no kind flute: bass, lead, pad, brass, pluck, percussion, effect or other"},
        {"#", "# needs a tag after it: #lead"},
        {"foo=1", "no parameter foo"},
        {"strings or env>3", "env names more than one parameter"},
    };
    for (const Case &c : cases) {
        harness_key(KEY_CTRL_U);
        keys(c.typed);
        std::string expected = c.refusal;
        if (!c.refusal[0]) {
            static LibraryParsed parsed;
            char why[160];
            ASSERT_EQ(library_parse_query(c.typed, nullptr, &parsed, why, sizeof why), 0) << why;
            int n = library_find(&library, &parsed.alternatives[0], nullptr, nullptr);
            expected = std::to_string(n) + (n == 1 ? " voice found" : " voices found");
        }
        EXPECT_EQ(status(), expected) << c.typed;
    }
}

// The list: every voice found by a word shows, under its best name, the older name it was
// found by (dimmed); `o` cycles the orders, named in the header; the help window lists the
// keys; the details pane shows the values with their readouts, names, places and snapshots;
// rename and note from the screen.
TEST_F(Browser, OlderNamesOrdersHelpAndTheDetailsPane) {
    keys("brass");
    EXPECT_EQ(status(), "1 voice found");
    EXPECT_EQ(line(0).substr(10, 12), "Horns Brass ") << line(0);
    EXPECT_EQ(harness_attr(3, 11), PAL_NORMAL);
    EXPECT_EQ(harness_attr(3, 17), PAL_LIBRARY_NAME) << "the name that matched is dimmed";
    harness_key(KEY_CTRL_U);
    harness_wait_idle();

    ext(SCAN_DOWN);
    struct Order {
        const char *header;
        std::vector<std::string> names;
    };
    const Order orders[] = {
        {"by search", {"Horns", "Strings", "(no name)", "Bell", "(no name)"}},
        {"by name", {"(no name)", "(no name)", "Bell", "Horns", "Strings"}},
    };
    for (const Order &o : orders) {
        std::string head = harness_text(2, 1, 78);
        EXPECT_NE(head.find(o.header), std::string::npos) << head;
        for (size_t k = 0; k < o.names.size(); k++)
            EXPECT_EQ(line((int)k).substr(10, o.names[k].size()), o.names[k]) << o.header << k;
        keys("o");
        ext(SCAN_DOWN);
    }

    keys("?");
    std::string shown;
    for (int r = 0; r < 25; r++) shown += harness_text(r) + "\n";
    EXPECT_NE(shown.find("Voice library: keys"), std::string::npos) << shown;
    for (const char *row : {"#lead cutoff>=90", "undo the last store", "leave the library"})
        EXPECT_NE(shown.find(row), std::string::npos) << "every row is listed: " << row;
    keys(" ");

    // Back to the search order, the first voice (Horns): its details.
    keys("o");
    keys("o");
    ext(SCAN_DOWN);
    ext(SCAN_HOME);
    keys("i");
    std::string pane;
    for (int r = 7; r < 22; r++) pane += harness_text(r, 1, 78) + "\n";
    EXPECT_NE(pane.find("Filt Cutoff F 100"), std::string::npos) << pane;
    EXPECT_NE(pane.find("Tags: none   Favourite: no"), std::string::npos) << pane;
    ext(SCAN_PGDN);
    pane.clear();
    for (int r = 7; r < 22; r++) pane += harness_text(r, 1, 78) + "\n";
    EXPECT_NE(pane.find("Brass"), std::string::npos) << pane;
    EXPECT_NE(pane.find("gig.bnk"), std::string::npos) << pane;
    EXPECT_NE(pane.find("renamed.bnk voice 5"), std::string::npos) << pane;

    keys("r");
    harness_key(KEY_CTRL_Y);  // the entry's own clearing of the line
    keys("Fanfare\r");
    EXPECT_EQ(status(), "Renamed.");
    EXPECT_EQ(std::string(voice_named("fanfare").name), "Fanfare");
    keys("n");
    keys("bright and loud\r");
    EXPECT_STREQ(voice_named("fanfare").note, "bright and loud");
}

}  // namespace

namespace {

// Texts beyond ASCII take a cell a character (a tag typed on the command line in UTF-8),
// so the columns after them stay in line; a place longer than its column is cut at its
// end with a mark; the voices marked act together: hidden (and listed again with H),
// deleted after asking, stored into a range in the order they were marked.
TEST_F(Browser, CellsMarksHideAndDelete) {
    LibraryHit strings_voice = voice_named("strings");
    ASSERT_EQ(library_tag(&library, strings_voice.id, "w\xC3\xA4rm", 1), 0);  // "wärm"
    std::string long_name = path("a-bank-file-with-a-long-name.bnk");
    write_file(long_name, bank_header(0, 0) + record_name("Bell") + bell);
    ASSERT_EQ(library_record_file(&library, long_name.c_str()), 0) << library.error;
    keys("x");
    harness_key(KEY_BACKSPACE);  // the list read again
    harness_wait_idle();
    int tags_col = 10 + 32 + 1, where_col = tags_col + 12 + 1;
    EXPECT_EQ(line(1).substr(tags_col, 5), "w\x84rm ") << "one cell for the a-umlaut";
    EXPECT_EQ(line(1).substr(where_col, 7), "gig.bnk") << line(1);
    EXPECT_EQ(line(3).substr(where_col), "a-bank-file-with-a-lo\xAF") << line(3);

    ext(SCAN_DOWN);
    ext(SCAN_DOWN);
    ext(SCAN_INS);  // strings, then horns
    ext(SCAN_HOME);
    ext(SCAN_INS);
    EXPECT_EQ(status(), "5 voices found; 2 marked");
    keys("s");
    keys("30\r");
    keys("y");
    for (int i = 0; i < 32; i++) {
        EXPECT_EQ(mpu_sixtrak()->memory[30][i], strings[i] & 0x0F) << "marked first: " << i;
        EXPECT_EQ(mpu_sixtrak()->memory[31][i], brass[i] & 0x0F) << i;
    }
    // The programs' voices fetched before the store are in the library now: 7 voices.
    keys("h");
    EXPECT_EQ(status(), "2 voices hidden (H lists the hidden too).");
    EXPECT_EQ(line(0).substr(10, 9), "(no name)") << "hidden voices leave the list";
    keys("H");
    EXPECT_EQ(status(), "7 voices found, the hidden too");
    EXPECT_EQ(harness_attr(3, 12), PAL_LIBRARY_NAME) << "a hidden voice dimmed";
    EXPECT_EQ(harness_attr(4, 12), PAL_PROMPT);
    keys("h");  // the one under the cursor, hidden: shown again
    EXPECT_EQ(status(), "1 voice shown again.");
    keys("H");
    EXPECT_EQ(status(), "6 voices found");

    ext(SCAN_HOME);
    ext(SCAN_DEL);
    EXPECT_NE(harness_text(12).find("Delete voice 2 (Strings) from the library? (Y/N)"),
              std::string::npos)
        << harness_text(12);
    keys("n");
    EXPECT_EQ(status(), "Nothing deleted.");
    ext(SCAN_DEL);
    keys("y");
    EXPECT_EQ(voice_named("strings").id, 0);
    EXPECT_EQ(status(), "1 voice deleted.");
}

}  // namespace
