// The library's lists for the screen: a search gone through in steps finds the voices
// library_find finds, in each order, whatever the step (steps smaller than a run of voices
// under one name or seen at one time too); the stores into programs and their undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "library/library.h"
#include "tests/library/library_fixture.h"

namespace {

class ScreenList : public LibraryTest {
protected:
    Library lib = {};
    void SetUp() override {
        LibraryTest::SetUp();
        library_configure(&lib, library_file().c_str(), 1);
        // 300 voices: names from a few, many alike and a tenth blank, in three files
        // recorded at one time each.
        static Bank bank;
        for (int f = 0; f < 3; f++) {
            memset(&bank, 0, sizeof bank);
            bank.first = 0;
            bank.last = BANK_SLOTS - 1;
            for (int v = 0; v < BANK_SLOTS; v++) {
                int n = f * 100 + v;
                std::string nib = nibbles_of({{CUTOFF, n % 128}, {RESONANCE, n / 128}});
                memcpy(bank.data[v], nib.data(), 32);
                const char *names[] = {"Brass", "brass lead", "Pad", "Bell", "Zap"};
                if (n % 10) snprintf(bank.names[v], BANK_NAME_SIZE, "%s", names[n % 5]);
                bank.whole[v] = 1;
            }
            std::string file = path("f" + std::to_string(f) + ".bnk");
            ASSERT_EQ(library_record_bank(&lib, &bank, file.c_str(), nullptr), 0) << lib.error;
        }
        for (int64_t id = 1; id <= 300; id += 7) ASSERT_EQ(library_tag(&lib, id, "lead", 1), 0);
        for (int64_t id = 1; id <= 300; id += 11) ASSERT_EQ(library_set_favourite(&lib, id, 1), 0);
    }
    void TearDown() override {
        library_configure(&lib, nullptr, 1);
        LibraryTest::TearDown();
    }
    std::vector<int64_t> scanned(const LibraryQuery &q, LibraryOrder order, int step) {
        static LibraryScan scan;
        std::vector<int64_t> ids;
        EXPECT_EQ(library_scan_begin(&lib, &q, order, &scan), 0) << lib.error;
        std::vector<int64_t> room((size_t)step);
        while (!scan.done) {
            int n = library_scan_step(&lib, &scan, step, room.data());
            EXPECT_GE(n, 0) << lib.error;
            if (n < 0) break;
            ids.insert(ids.end(), room.begin(), room.begin() + n);
        }
        library_scan_end(&scan);
        return ids;
    }
    // Scans q in every order and step and checks the voices are those library_find finds,
    // in each order's own order; label names the query in a failure.
    void scans_as_find_finds(const LibraryQuery &q, const std::string &label) {
        std::vector<int64_t> found;
        library_find(
            &lib, &q,
            [](const LibraryHit *h, void *ctx) {
                ((std::vector<int64_t> *)ctx)->push_back(h->id);
                return 0;
            },
            &found);
        for (int order = 0; order < LIBRARY_ORDER_COUNT; order++)
            for (int step : {1, 7, 1000}) {
                std::vector<int64_t> ids = scanned(q, (LibraryOrder)order, step);
                std::vector<int64_t> sorted = ids;
                std::sort(sorted.begin(), sorted.end());
                EXPECT_EQ(sorted, found) << label << " order " << order << " step " << step;
                if (order == LIBRARY_BY_SEARCH) {
                    EXPECT_EQ(ids, found) << label;
                }
                // Each order holds: names case ignored (blank first), newest first.
                LibraryHit a, b;
                for (size_t k = 1; k < ids.size(); k++) {
                    ASSERT_EQ(library_voice(&lib, ids[k - 1], &a), 0);
                    ASSERT_EQ(library_voice(&lib, ids[k], &b), 0);
                    if (order == LIBRARY_BY_NAME) {
                        EXPECT_LE(strcasecmp(a.name, b.name), 0) << a.name << " " << b.name;
                    } else if (order == LIBRARY_BY_LAST_SEEN) {
                        EXPECT_GE(a.last_seen, b.last_seen);
                    } else if (order == LIBRARY_BY_FIRST_SEEN) {
                        EXPECT_GE(a.first_seen, b.first_seen);
                    }
                }
            }
    }
};

TEST_F(ScreenList, AScanFindsWhatFindFindsInEveryOrderAndStep) {
    struct Case {
        const char *words, *tag, *where;
        int favourite;
    };
    const Case cases[] = {
        {"", "", "", 0},     {"brass", "", "", 0},      {"brass lead", "", "", 0},
        {"", "lead", "", 0}, {"", "", "cutoff>=64", 0}, {"pad", "lead", "reso=1", 1},
        {"zap", "", "", 1},  {"nothing", "", "", 0},
    };
    for (const Case &c : cases) {
        LibraryQuery q = {};
        char words[64];
        snprintf(words, sizeof words, "%s", c.words);
        for (char *save = nullptr, *w = strtok_r(words, " ", &save); w;
             w = strtok_r(nullptr, " ", &save))
            q.words[q.word_count++] = w;
        if (c.tag[0]) q.tags[q.tag_count++] = c.tag;
        char why[128];
        ASSERT_EQ(library_parse_where(c.where, &q, why, sizeof why), 0) << why;
        q.favourite = c.favourite;
        scans_as_find_finds(q, std::string(c.words) + "|" + c.tag + "|" + c.where);
    }
    // Queries as the search line and the command line read them: "or", the favourite mark,
    // kinds (those tagged "lead" are of that kind by the owner's tag, the rest percussion
    // by their values), parameters by a whole word of their name.
    const char *texts[] = {
        "zap or fav",          "fav",
        "kind:lead",           "kind:percussion",
        "kind:lead or zap",    "brass #lead or pad reso=1 or bell fav",
        "reso>=1 or cutoff<3", "kind:pad or nothing",
    };
    for (const char *text : texts) {
        static LibraryParsed parsed;
        char why[160];
        ASSERT_EQ(library_parse_query(text, nullptr, &parsed, why, sizeof why), 0) << text << why;
        scans_as_find_finds(parsed.alternatives[0], text);
    }
}

TEST_F(ScreenList, AStoreIsKeptUntilUndoneAndTheLastSnapshotIsWhatWasStored) {
    char before[2][VOICE_NIBBLES], after[2][VOICE_NIBBLES];
    memcpy(before[0], bell.data(), 32);
    memcpy(before[1], dark.data(), 32);
    memcpy(after[0], brass.data(), 32);
    memcpy(after[1], strings.data(), 32);
    LibraryStore stores[4];
    EXPECT_EQ(library_last_stores(&lib, stores, 4), 0);
    ASSERT_EQ(library_record_store(&lib, 20, 2, before, after), 0) << lib.error;
    ASSERT_EQ(library_record_store(&lib, 5, 1, after, before), 0) << lib.error;
    ASSERT_EQ(library_last_stores(&lib, stores, 4), 1);
    EXPECT_EQ(stores[0].program, 5);
    ASSERT_EQ(library_stores_undone(&lib, stores[0].batch), 0) << lib.error;
    ASSERT_EQ(library_last_stores(&lib, stores, 4), 2);
    EXPECT_EQ(stores[0].program, 20);
    EXPECT_EQ(stores[1].program, 21);
    EXPECT_EQ(std::string(stores[1].before, 32), dark);
    EXPECT_EQ(std::string(stores[1].after, 32), strings);
    int64_t voice = 0, when = 0;
    ASSERT_EQ(library_last_held(&lib, 21, &voice, &when), 1);
    EXPECT_EQ(voice, library_voice_of(&lib, strings.data()));
    ASSERT_EQ(library_stores_undone(&lib, stores[0].batch), 0);
    ASSERT_EQ(library_last_held(&lib, 21, &voice, &when), 1);
    EXPECT_EQ(voice, library_voice_of(&lib, dark.data())) << "the undo is a snapshot too";
    EXPECT_EQ(library_last_stores(&lib, stores, 4), 0);
    EXPECT_NE(library_stores_undone(&lib, stores[0].batch), 0);
}

}  // namespace

namespace {

// Hidden voices leave find and the screen's scan unless asked for (a voice asked for by
// its id is found still); a deleted voice takes with it what only it used, and nothing
// that others use.
class HideAndDelete : public LibraryTest {
protected:
    Library lib = {};
    void SetUp() override {
        LibraryTest::SetUp();
        library_configure(&lib, library_file().c_str(), 1);
        std::string banks = path("banks");
        const char *paths[] = {banks.c_str()};
        LibraryImport im = {};
        ASSERT_EQ(library_import(&lib, paths, 1, &im), 0) << lib.error;
    }
    void TearDown() override {
        library_configure(&lib, nullptr, 1);
        LibraryTest::TearDown();
    }
    std::set<int64_t> found(int hidden) {
        LibraryQuery q = {};
        q.hidden = hidden;
        std::set<int64_t> ids;
        library_find(
            &lib, &q,
            [](const LibraryHit *h, void *ctx) {
                ((std::set<int64_t> *)ctx)->insert(h->id);
                return 0;
            },
            &ids);
        return ids;
    }
    std::set<int64_t> scanned(int hidden) {
        LibraryQuery q = {};
        q.hidden = hidden;
        static LibraryScan scan;
        EXPECT_EQ(library_scan_begin(&lib, &q, LIBRARY_BY_NAME, &scan), 0);
        int64_t ids[16];
        std::set<int64_t> all;
        while (!scan.done) {
            int n = library_scan_step(&lib, &scan, 16, ids);
            if (n < 0) break;
            all.insert(ids, ids + n);
        }
        library_scan_end(&scan);
        return all;
    }
};

TEST_F(HideAndDelete, HiddenVoicesLeaveTheListsUnlessAskedFor) {
    int64_t bell_id = library_voice_of(&lib, bell.data());
    ASSERT_GT(bell_id, 0);
    ASSERT_EQ(library_set_hidden(&lib, bell_id, 1), 0) << lib.error;
    EXPECT_EQ(found(0).count(bell_id), 0u);
    EXPECT_EQ(scanned(0).count(bell_id), 0u);
    EXPECT_EQ(found(1).count(bell_id), 1u);
    EXPECT_EQ(scanned(1).count(bell_id), 1u);
    EXPECT_EQ(found(0).size() + 1, found(1).size());
    LibraryHit hit;
    ASSERT_EQ(library_voice(&lib, bell_id, &hit), 0) << "by its id it is found";
    EXPECT_EQ(hit.hidden, 1);
    ASSERT_EQ(library_set_hidden(&lib, bell_id, 0), 0);
    EXPECT_EQ(found(0).count(bell_id), 1u);
}

TEST_F(HideAndDelete, ADeletedVoiceTakesWhatOnlyItUsed) {
    int64_t brass_id = library_voice_of(&lib, brass.data());
    static Bank bank;
    memset(&bank, 0, sizeof bank);
    memcpy(bank.data[0], brass.data(), 32);
    memcpy(bank.data[1], bell.data(), 32);
    ASSERT_EQ(library_record_snapshot(&lib, &bank, 0, 0, 7, nullptr), 0);  // brass alone
    ASSERT_EQ(library_record_snapshot(&lib, &bank, 0, 1, 8, nullptr), 0);  // brass and bell
    ASSERT_EQ(library_tag(&lib, brass_id, "lead", 1), 0);
    ASSERT_EQ(library_delete(&lib, brass_id), 0) << lib.error;
    std::string id = std::to_string(brass_id);
    struct Case {
        const char *what, *sql, *expected;
    };
    const Case cases[] = {
        {"the voice", "SELECT count(*) FROM voices WHERE id = ", "0"},
        {"its names", "SELECT count(*) FROM names WHERE voice = ", "0"},
        {"its places", "SELECT count(*) FROM places WHERE voice = ", "0"},
        {"its tags", "SELECT count(*) FROM tags WHERE voice = ", "0"},
        {"its programs", "SELECT count(*) FROM snapshot_programs WHERE voice = ", "0"},
    };
    for (const Case &c : cases) EXPECT_EQ(ask(c.sql + id), c.expected) << c.what;
    EXPECT_EQ(ask("SELECT count(*) FROM snapshots"), "1") << "the snapshot of brass alone goes";
    EXPECT_EQ(ask("SELECT count(*) FROM sources WHERE path LIKE '%renamed.bnk'"), "0")
        << "a file only it was seen in goes";
    EXPECT_EQ(ask("SELECT count(*) FROM sources WHERE path LIKE '%gig.bnk'"), "1")
        << "a file others were seen in stays";
    EXPECT_EQ(ask("SELECT count(*) FROM sources WHERE path LIKE '%old.syx'"), "1");
    EXPECT_EQ(found(1).size(), 4u);
    EXPECT_NE(library_delete(&lib, brass_id), 0) << "no such voice any more";
}

}  // namespace
