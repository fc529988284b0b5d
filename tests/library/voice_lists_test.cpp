// The voice library's second round through the real binary and in-process: voice lists in
// one form, the one query language and its refusals, every command's own --help, a file's
// own time as when its voices were seen, hiding, deleting and undoing an import, near
// duplicates and similar voices, and the kinds a voice's values suggest.
#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "library/library.h"
#include "tests/library/library_fixture.h"

namespace {

std::string first_id(const Outcome &r) { return r.out.substr(0, r.out.find(' ')); }

class VoiceLists : public LibraryTest {
protected:
    std::string brass_id, strings_id, bell_id, dark_id, silence_id;  // their ids

    void import_banks() {
        ASSERT_EQ(run({"library", "import", "banks"}).status, 0);
        brass_id = first_id(run({"library", "find", "horns"}));
        strings_id = first_id(run({"library", "find", "strings"}));
        bell_id = first_id(run({"library", "find", "bell"}));
        dark_id = first_id(run({"library", "find", "cutoff=20"}));
        silence_id = first_id(run({"library", "find", "cutoff=0", "reso=0"}));
    }
    std::string tags_of(const std::string &id) const {
        return ask(
            "SELECT coalesce(group_concat(tag, ' '), '') FROM (SELECT tag FROM tags WHERE"
            " voice = " +
            id + " ORDER BY tag)");
    }
};

TEST_F(VoiceLists, AVoiceListIsOneWordOfIdsRangesOrAQueryAndANumberIsNoTag) {
    import_banks();
    // The second id is no tag: refused, and nothing is tagged.
    Outcome r = run({"library", "tag", brass_id, strings_id, "lead"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(strings_id + " is no tag"), std::string::npos) << r.err;
    EXPECT_EQ(ask("SELECT count(*) FROM tags"), "0");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string tagged;  // the ids tagged "x" afterwards, in order
    };
    const std::string all = "1 2 3 4 5";
    const Case cases[] = {
        {{brass_id + "," + strings_id, "x"}, 0, brass_id + " " + strings_id},
        {{"1-5", "x"}, 0, all},
        {{"1,3-4", "x"}, 0, "1 3 4"},
        {{"cutoff>=100", "x"}, 0, brass_id + " " + strings_id},
        {{"bell or horns", "x"},
         0,
         std::min(brass_id, bell_id) + " " + std::max(brass_id, bell_id)},
        {{"5-1", "x"}, 2, ""},
        {{"1,,x", "x"}, 1, ""},   // a query that finds nothing
        {{"1,999", "x"}, 1, ""},  // a voice the library does not have: nothing changes
        {{"env=1", "x"}, 2, ""},  // a query that is none
        {{"1", "x", "two words"}, 1, ""},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"library", "tag"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome o = run(args);
        EXPECT_EQ(o.status, c.status) << c.args[0] << " " << o.err;
        EXPECT_EQ(ask("SELECT coalesce(group_concat(voice, ' '), '') FROM (SELECT voice FROM tags"
                      " WHERE tag = 'x' ORDER BY voice)"),
                  c.tagged)
            << c.args[0];
        run({"library", "untag", "1-5", "x"});
    }
    ASSERT_EQ(run({"library", "favourite", bell_id + "," + dark_id}).status, 0);
    EXPECT_EQ(run({"library", "find", "fav"}).out.size() > 0, true);
    EXPECT_EQ(ask("SELECT count(*) FROM voices WHERE favourite = 1"), "2");
    ASSERT_EQ(run({"library", "favourite", "--off", "fav"}).status, 0);
    EXPECT_EQ(ask("SELECT count(*) FROM voices WHERE favourite = 1"), "0");
}

TEST_F(VoiceLists, OneQueryLanguageWithItsRefusalsInWords) {
    struct Case {
        const char *text;
        const char *error;  // "" when it is a query
    };
    const Case cases[] = {
        {"brass #lead fav kind:pad cutoff>=90 or bell", ""},
        {"reso>30", ""},  // the start of a word of the name
        {"filtcutofffreq=20", ""},
        {"foo=1", "no parameter foo"},  // not within a word: "LFO On"
        {"env=1", "env names more than one parameter"},
        {"on=1", "on names more than one parameter"},
        {"or bell", "or needs a query on each side"},
        {"bell or", "or needs a query on each side"},
        {"bell or or horns", "or needs a query on each side"},
        {"kind:flute", "no kind flute: bass, lead, pad, brass, pluck, percussion, effect or other"},
        {"#", "# needs a tag after it: #lead"},
        {"cutoff>>1", "not a comparison: cutoff>>1"},
    };
    for (const Case &c : cases) {
        static LibraryParsed parsed;
        char error[160] = "";
        int r = library_parse_query(c.text, nullptr, &parsed, error, sizeof error);
        EXPECT_EQ(r, c.error[0] ? -1 : 0) << c.text;
        EXPECT_STREQ(error, c.error) << c.text;
    }
    static LibraryParsed parsed;
    char error[160];
    ASSERT_EQ(
        library_parse_query("brass #lead or fav kind:pad", nullptr, &parsed, error, sizeof error),
        0);
    ASSERT_EQ(parsed.count, 2);
    EXPECT_EQ(parsed.alternatives[0].orelse, &parsed.alternatives[1]);
    EXPECT_STREQ(parsed.alternatives[0].words[0], "brass");
    EXPECT_STREQ(parsed.alternatives[0].tags[0], "lead");
    EXPECT_EQ(parsed.alternatives[1].favourite, 1);
    EXPECT_EQ(parsed.alternatives[1].kinds[0], KIND_PAD);

    // The command line reads the same.
    import_banks();
    ASSERT_EQ(run({"library", "tag", bell_id, "warm"}).status, 0);
    struct Found {
        std::vector<std::string> args;
        int status;
        std::string names;
    };
    const Found found[] = {
        {{"horns", "or", "bell"}, 0, "Horns Bell"},
        {{"horns or #warm"}, 0, "Horns Bell"},
        {{"#warm", "or", "cutoff=20"}, 0, "Bell (no name)"},
        {{"strings", "or", "bell", "--where", "unison=1"}, 0, "Strings"},
        {{"foo=1"}, 2, ""},
    };
    for (const Found &f : found) {
        std::vector<std::string> args = {"library", "find"};
        args.insert(args.end(), f.args.begin(), f.args.end());
        Outcome o = run(args);
        EXPECT_EQ(o.status, f.status) << f.args[0] << o.err;
        EXPECT_EQ(found_names(o.out), f.names) << f.args[0];
    }
}

TEST_F(VoiceLists, EveryLibraryCommandHasItsOwnHelp) {
    for (const char *c :
         {"import", "find", "show", "tag", "untag", "name", "favourite", "note", "hide", "unhide",
          "delete", "dupes", "similar", "export", "history", "imports", "undo-import", "undo"}) {
        std::string usage = std::string("usage: tonrix library ") + c;
        Outcome r = run({"library", c, "--help"});
        EXPECT_EQ(r.status, 0) << c;
        EXPECT_EQ(r.out.rfind(usage, 0), 0u) << c << ": " << r.out;
        EXPECT_TRUE(r.out.size() > usage.size() && strchr(" \n", r.out[usage.size()])) << r.out;
        // A usage error points to the command's own usage (or shows it).
        r = run({"library", c, "--no-such-option"});
        EXPECT_EQ(r.status, 2) << c;
        EXPECT_TRUE(r.err.find(usage) != std::string::npos ||
                    r.err.find(std::string("tonrix library ") + c + " --help") != std::string::npos)
            << c << ": " << r.err;
    }
}

TEST_F(VoiceLists, AnImportedFileIsSeenAtItsOwnTimeWithTheImportsTimeBeside) {
    // 2020-06-15 12:00 UTC: the same day in any time zone of the tests.
    struct timeval times[2] = {{1592222400, 0}, {1592222400, 0}};
    ASSERT_EQ(utimes(path("banks/gig.bnk").c_str(), times), 0);
    ASSERT_EQ(run({"library", "import", "banks/gig.bnk"}).status, 0);
    std::string id = first_id(run({"library", "find", "strings"}));
    Outcome r = run({"library", "show", id});
    EXPECT_NE(r.out.find("first seen: 2020-06-15"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("last seen: 2020-06-15"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(first 2020-06-15"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("recorded 2020"), std::string::npos) << r.out;  // now, beside it
    // A later file's sighting moves last seen on; an older one read after it does not.
    ASSERT_EQ(run({"library", "import", "banks/renamed.bnk"}).status, 0);
    r = run({"library", "show", first_id(run({"library", "find", "horns"}))});
    EXPECT_NE(r.out.find("first seen: 2020-06-15"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("last seen: 2020-06-15"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("renamed.bnk voice 5"), std::string::npos) << r.out;
}

TEST_F(VoiceLists, HiddenVoicesLeaveTheListsAndDeleteAndUndoImportRemoveWhatOnlyTheyHeld) {
    import_banks();
    ASSERT_EQ(run({"library", "hide", bell_id}).status, 0);
    EXPECT_EQ(run({"library", "find", "bell"}).status, 1);
    EXPECT_EQ(found_names(run({"library", "find", "--hidden", "bell"}).out), "Bell");
    EXPECT_EQ(run({"library", "show", bell_id}).status, 0);
    EXPECT_EQ(run({"library", "similar", silence_id, "--top", "5"}).out.find(bell_id + " "),
              std::string::npos);
    ASSERT_EQ(run({"library", "unhide", bell_id}).status, 0);
    EXPECT_EQ(found_names(run({"library", "find", "bell"}).out), "Bell");

    // Dark was only ever in old.syx, beside brass: it goes, the file stays for brass.
    Outcome r = run({"library", "delete", dark_id});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1 voice deleted\n");
    EXPECT_EQ(run({"library", "show", dark_id}).status, 1);
    EXPECT_EQ(ask("SELECT count(*) FROM sources WHERE path LIKE '%old.syx'"), "1");
    EXPECT_EQ(ask("SELECT count(*) FROM places WHERE voice = " + dark_id), "0");
    // Strings was only in gig.bnk with others: deleting it leaves the file.
    ASSERT_EQ(run({"library", "delete", strings_id}).status, 0);
    EXPECT_EQ(ask("SELECT count(*) FROM voices"), "3");

    // A second import of one new file: undone, it takes its voice and file and nothing else.
    write_file(path("more.bnk"), bank_header(0, 1) + record_name("Pad") +
                                     nibbles_of({{CUTOFF, 77}}) + record_name("Bell Again") + bell);
    ASSERT_EQ(run({"library", "import", "more.bnk"}).status, 0);
    EXPECT_EQ(ask("SELECT count(*) FROM voices"), "4");
    r = run({"library", "imports"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("4 files, 5 voices new, 3 known, 2 only its own now"), std::string::npos)
        << r.out;  // the first
    EXPECT_NE(r.out.find("1 file, 1 voice new, 1 known, 1 only its own now"), std::string::npos)
        << r.out;
    r = run({"library", "undo-import", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "import 2 undone: 1 voice removed\n");
    EXPECT_EQ(run({"library", "find", "pad"}).status, 1);
    // Bell stays, without the name the undone import gave it.
    EXPECT_EQ(found_names(run({"library", "find", "bell"}).out), "Bell");
    EXPECT_EQ(run({"library", "find", "again"}).status, 1);
    EXPECT_EQ(ask("SELECT count(*) FROM sources WHERE path LIKE '%more.bnk'"), "0");
    EXPECT_EQ(run({"library", "undo-import", "2"}).status, 1);
    EXPECT_EQ(ask("SELECT count(*) FROM voices"), "3");
    EXPECT_EQ(ask("SELECT count(*) FROM imports"), "1");
}

TEST_F(VoiceLists, NearDuplicatesGroupAndSimilarVoicesComeNearestFirst) {
    import_banks();
    // Silence is all 0: brass and dark differ from it in cutoff alone, strings from brass
    // in unison, bell from silence in resonance: one group at one value.
    Outcome r = run({"library", "dupes", "--near", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "5 voices: " + brass_id + " Horns, " + strings_id + ", " + silence_id + ", " +
                         bell_id + ", " + dark_id +
                         "; differ in Filt Cutoff Freq, Filt Resonance, Unison\n");
    // Without silence, bell is two values from every other.
    ASSERT_EQ(run({"library", "hide", silence_id}).status, 0);
    r = run({"library", "dupes", "--near", "1"});
    EXPECT_EQ(r.out, "3 voices: " + brass_id + " Horns, " + strings_id + ", " + dark_id +
                         "; differ in Filt Cutoff Freq, Unison\n");
    EXPECT_EQ(run({"library", "dupes", "--near", "0"}).status, 2);
    ASSERT_EQ(run({"library", "unhide", silence_id}).status, 0);

    // Unison moves the sound less than cutoff from 100 to 20, which is less than to 0.
    r = run({"library", "similar", brass_id, "--top", "3"});
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> order;
    for (size_t at = 0; at < r.out.size(); at = r.out.find('\n', at) + 1)
        order.push_back(r.out.substr(at, r.out.find(' ', at) - at));
    EXPECT_EQ(order, (std::vector<std::string>{strings_id, dark_id, silence_id})) << r.out;
    EXPECT_EQ(run({"library", "similar", "999"}).status, 1);
    EXPECT_EQ(run({"library", "similar", brass_id, "--top", "0"}).status, 2);
}

TEST_F(VoiceLists, UndoPutsBackWhatTheScreensLastStoreReplaced) {
    import_banks();
    EXPECT_EQ(run({"library", "undo"}).status, 1);  // nothing stored yet
    // The screen stored bell over program 0, which held brass; then over 1 and 2, which held
    // strings and silence, as one store.
    write_file(path("now.bnk"), bank_header(0, 2) + record_name("Bell") + bell +
                                    record_name("Bell") + bell + record_name("Dark") + dark);
    ASSERT_EQ(run({"--no-library-record", "restore", "now.bnk"}).status, 0);
    static Library lib = {};
    library_configure(&lib, library_file().c_str(), 1);
    char before[3][VOICE_NIBBLES], after[3][VOICE_NIBBLES];
    const std::string *was[] = {&brass, &strings, &silence}, *is[] = {&bell, &bell, &dark};
    for (int i = 0; i < 3; i++) {
        memcpy(before[i], was[i]->data(), VOICE_NIBBLES);
        memcpy(after[i], is[i]->data(), VOICE_NIBBLES);
    }
    ASSERT_EQ(library_record_store(&lib, 0, 1, before, after), 0) << lib.error;
    ASSERT_EQ(library_record_store(&lib, 1, 2, before + 1, after + 1), 0) << lib.error;
    library_close(&lib);
    Outcome r = run({"library", "undo"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "programs 1-2 hold what they held before the store\n");
    ASSERT_EQ(run({"--no-library-record", "backup", "--range", "0-2", "after.bnk"}).status, 0);
    std::string bytes = read_file(path("after.bnk"));
    // The last three records' data, each byte's low four bits.
    auto data_of = [&](int v) {
        std::string d = bytes.substr(bytes.size() - (3 - v) * 64 + 32, 32);
        for (char &c : d) c = (char)(c & 0x0F);
        return d;
    };
    EXPECT_EQ(data_of(0).substr(0, 31), bell.substr(0, 31));  // the older store stays
    EXPECT_EQ(data_of(1).substr(0, 31), strings.substr(0, 31));
    EXPECT_EQ(data_of(2).substr(0, 31), silence.substr(0, 31));
    r = run({"library", "undo"});
    EXPECT_EQ(r.out, "program 0 holds what it held before the store\n");
    EXPECT_EQ(run({"library", "undo"}).status, 1);
}

// Voices whose kind a player would name at once, by their values.
TEST(Kinds, TheRulesNameTheVoicesAPlayerWould) {
    enum {
        COARSE = 0,
        GLIDE = 2,
        OSC_LFO = 3,
        OSC_ENV = 4,
        OSC_DECAY = 7,
        SAW = 10,
        PULSE = 12,
        LFO_AMOUNT = 16,
        MIXER = 18,
        CUT = 19,
        FILT_ENV = 21,
        FILT_ATTACK = 23,
        ATTACK = 30,
        DECAY = 31,
        SUSTAIN = 32,
        RELEASE = 33,
        UNI = 35,
    };
    struct Case {
        const char *what;
        std::vector<std::pair<int, int>> values;
        LibraryKind kind;
    };
    const Case cases[] = {
        {"a saw bass two octaves down",
         {{COARSE, 0}, {SAW, 1}, {CUT, 40}, {DECAY, 8}, {SUSTAIN, 10}, {RELEASE, 3}},
         KIND_BASS},
        {"a slow string pad",
         {{COARSE, 24}, {SAW, 1}, {CUT, 70}, {ATTACK, 10}, {SUSTAIN, 12}, {RELEASE, 12}},
         KIND_PAD},
        {"a gliding mono lead",
         {{COARSE, 24}, {SAW, 1}, {CUT, 90}, {GLIDE, 5}, {SUSTAIN, 15}, {RELEASE, 4}},
         KIND_LEAD},
        {"brass: the filter opened by its envelope",
         {{COARSE, 24},
          {SAW, 1},
          {CUT, 30},
          {FILT_ENV, 10},
          {FILT_ATTACK, 3},
          {ATTACK, 2},
          {SUSTAIN, 12},
          {RELEASE, 4}},
         KIND_BRASS},
        {"a plucked pulse",
         {{COARSE, 36}, {PULSE, 1}, {CUT, 60}, {DECAY, 7}, {SUSTAIN, 0}, {RELEASE, 5}},
         KIND_PLUCK},
        {"a noise snare", {{MIXER, 25}, {DECAY, 3}, {SUSTAIN, 0}}, KIND_PERCUSSION},
        {"a kick: a short pitch drop",
         {{COARSE, 0}, {OSC_ENV, 12}, {OSC_DECAY, 3}, {DECAY, 4}, {SUSTAIN, 0}},
         KIND_PERCUSSION},
        {"wind: held noise", {{MIXER, 31}, {ATTACK, 8}, {SUSTAIN, 15}, {RELEASE, 12}}, KIND_EFFECT},
        {"a siren: the LFO on the pitch",
         {{COARSE, 24}, {SAW, 1}, {OSC_LFO, 1}, {LFO_AMOUNT, 25}, {SUSTAIN, 15}},
         KIND_EFFECT},
        {"a soft swell, neither pad nor lead",
         {{COARSE, 24}, {SAW, 1}, {ATTACK, 3}, {DECAY, 10}, {SUSTAIN, 6}, {RELEASE, 3}},
         KIND_OTHER},
    };
    for (const Case &c : cases) {
        unsigned char v[PARAM_COUNT] = {};
        for (auto [i, x] : c.values) v[i] = (unsigned char)x;
        EXPECT_STREQ(library_kind_name(library_kind(v)), library_kind_name(c.kind)) << c.what;
    }
    EXPECT_EQ(library_kind_of("PAD"), KIND_PAD);
    EXPECT_EQ(library_kind_of("flute"), KIND_COUNT);
}

TEST_F(VoiceLists, AKindIsSuggestedAndSearchedButTheOwnersTagWins) {
    import_banks();
    // The fixture's voices are all 0 but a value or two: no attack, no sustain, no decay.
    Outcome r = run({"library", "find", "kind:percussion"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("(percussion)"), std::string::npos) << r.out;
    ASSERT_EQ(run({"library", "tag", bell_id, "pad"}).status, 0);
    EXPECT_EQ(found_names(run({"library", "find", "kind:pad"}).out), "Bell");
    EXPECT_EQ(run({"library", "find", "kind:percussion", "bell"}).status, 1);
    r = run({"library", "show", bell_id});
    EXPECT_NE(r.out.find("kind: pad\n"), std::string::npos) << r.out;
    r = run({"library", "show", brass_id});
    EXPECT_NE(r.out.find("kind: percussion (suggested)\n"), std::string::npos) << r.out;
    // The suggestion is never written as a tag.
    EXPECT_EQ(ask("SELECT count(*) FROM tags"), "1");
}

}  // namespace
