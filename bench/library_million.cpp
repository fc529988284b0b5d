// The voice library at a million voices, as an owner's collection grows: 12,000 bank files
// of 100 voices (8,000 of sounds of their own, 2,000 of one-value edits of those, 1,000
// copies and 1,000 copies renamed), 1,000,000 voices in all, imported into a new library;
// then find by words, by a tag, by the favourite mark and by a comparison (median of 21
// each), the near duplicates at two values, the voices most like one (median of 11), and
// the file's size.
//
// Usage: bench_library_million [folder]   (default /tmp; the banks and the library are made
// there and removed again)
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library/library.h"

namespace {

using Clock = std::chrono::steady_clock;

enum {
    OWN_BANKS = 8000,      // sounds of their own
    EDIT_BANKS = 2000,     // one value of an own bank's voice changed
    COPY_BANKS = 1000,     // an own bank again under another file name
    RENAMED_BANKS = 1000,  // and again with every voice renamed
    RUNS = 21,
};

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> t) {
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// A seeded random source of its own, so that every run makes the same banks.
uint64_t state = 0x9E3779B97F4A7C15ull;
uint32_t next_random() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return (uint32_t)(state >> 16);
}

const char *const words[] = {"Brass", "Pad",   "Lead",  "Bass",  "Strings", "Bell", "Organ",
                             "Sweep", "Pluck", "Choir", "Flute", "Wind",    "Drum", "Synth",
                             "Warm",  "Dark",  "Fat",   "Thin",  "Big",     "Soft"};
enum { WORD_COUNT = sizeof words / sizeof words[0] };

// Voice v of own bank b: every value at random over its range.
void own_voice(int b, int v, int16_t *values) {
    state = 0x9E3779B97F4A7C15ull ^ ((uint64_t)b * 131 + (uint64_t)v) * 0x100000001B3ull;
    for (int i = 0; i < 8; i++) next_random();
    for (int i = 0; i < PARAM_COUNT; i++)
        values[i] = (int16_t)(next_random() % (uint32_t)(param_table[i].max + 1));
}

// Writes bank `index` of `kind` (0 own, 1 edits, 2 copies, 3 renamed) into folder. Returns 0,
// or -1.
int write_bank(const std::string &folder, int kind, int index) {
    static Bank bank;
    bank.first = 0;
    bank.last = BANK_SLOTS - 1;
    int source = kind == 0 ? index : index % OWN_BANKS;
    for (int v = 0; v < BANK_SLOTS; v++) {
        int16_t values[PARAM_COUNT];
        own_voice(source, v, values);
        if (kind == 1) {
            // One value one step along: the voices of one bank each a parameter of its own.
            int p = (index / OWN_BANKS * 7 + v) % PARAM_COUNT;
            values[p] = (int16_t)(values[p] == param_table[p].max ? values[p] - 1 : values[p] + 1);
        }
        pack_values(values, bank.data[v]);
        memset(bank.names[v], 0, BANK_NAME_SIZE);
        snprintf(bank.names[v], BANK_NAME_SIZE, "%s %s %d", words[(source + v) % WORD_COUNT],
                 words[(source * 7 + v * 3 + (kind == 3)) % WORD_COUNT], (source * 100 + v) % 9973);
        bank.whole[v] = 1;
    }
    char path[BANK_PATH_SIZE];
    snprintf(path, sizeof path, "%s/%c%05d.bnk", folder.c_str(), "oecr"[kind], index);
    return bank_save(path, &bank, 0, BANK_SLOTS - 1, BANK_SAVE_REPLACE) == BANK_SAVED ? 0 : -1;
}

int count_hit(const LibraryHit *, void *ctx) {
    ++*(int *)ctx;
    return 0;
}

int count_group(const int64_t *, int count, const unsigned char *, void *ctx) {
    int *c = (int *)ctx;
    c[0]++;
    c[1] += count;
    return 0;
}

void report(const char *figure, const char *goal, double measured, const char *unit,
            double goal_value) {
    printf("%s: %.3f %s\n", figure, measured, unit);
    printf("BENCH|%s|%s|%.3f %s|%.3f\n", figure, goal, measured, unit, measured / goal_value);
}

// The median time of RUNS finds of text, with the count of voices found.
double time_find(Library *lib, const char *text, int *hits) {
    static LibraryParsed parsed;
    char why[160];
    if (library_parse_query(text, nullptr, &parsed, why, sizeof why) != 0) {
        fprintf(stderr, "bench_library_million: %s: %s\n", text, why);
        return -1;
    }
    std::vector<double> t;
    for (int r = 0; r < RUNS; r++) {
        *hits = 0;
        Clock::time_point t0 = Clock::now();
        library_find(lib, &parsed.alternatives[0], count_hit, hits);
        t.push_back(ms_since(t0));
    }
    return median(t);
}

}  // namespace

int main(int argc, char **argv) {
    std::string dir = std::string(argc > 1 ? argv[1] : "/tmp") + "/tonrix-bench-million-" +
                      std::to_string(getpid());
    std::string banks = dir + "/banks", file = dir + "/library.sqlite";
    if (mkdir(dir.c_str(), 0700) != 0 || mkdir(banks.c_str(), 0700) != 0) {
        fprintf(stderr, "bench_library_million: cannot make %s\n", dir.c_str());
        return 1;
    }
    int status = 1, ok = 1;
    const int counts[] = {OWN_BANKS, EDIT_BANKS, COPY_BANKS, RENAMED_BANKS};
    for (int kind = 0; kind < 4 && ok; kind++)
        for (int i = 0; i < counts[kind] && ok; i++)
            ok = write_bank(banks, kind, kind == 0 ? i : OWN_BANKS * (kind == 1) + i) == 0;
    static Library library = {};
    library_configure(&library, file.c_str(), 1);
    LibraryImport im = {};
    const char *paths[] = {banks.c_str()};
    Clock::time_point t0 = Clock::now();
    if (!ok) {
        fprintf(stderr, "bench_library_million: cannot write the banks\n");
    } else if (library_import(&library, paths, 1, &im) != 0) {
        fprintf(stderr, "bench_library_million: the import failed: %s\n", library.error);
    } else {
        double import_s = ms_since(t0) / 1000;
        printf("imported %d files: %d voices new, %d known\n", im.files, im.voices_new,
               im.voices_known);
        report("library: import 10^6 voices (12,000 banks)", "30 s", import_s, "s", 30);
        // A thousand voices tagged, a thousand favourites, spread over the library.
        for (int64_t id = 1; id <= 1000; id++) {
            library_tag(&library, id * 997, "lead", 1);
            library_set_favourite(&library, id * 991, 1);
        }
        int hits = 0;
        double ms = time_find(&library, "zither or flute 42", &hits);
        printf("find 'zither or flute 42': %d voices\n", hits);
        report("library: find by words at 10^6 (median)", "50 ms", ms, "ms", 50);
        ms = time_find(&library, "#lead", &hits);
        printf("find '#lead': %d voices\n", hits);
        report("library: find by a tag at 10^6 (median)", "50 ms", ms, "ms", 50);
        ms = time_find(&library, "fav", &hits);
        printf("find 'fav': %d voices\n", hits);
        report("library: find the favourites at 10^6 (median)", "50 ms", ms, "ms", 50);
        ms = time_find(&library, "cutoff=17 reso=3", &hits);
        printf("find 'cutoff=17 reso=3': %d voices\n", hits);
        report("library: find by a comparison at 10^6 (median)", "50 ms", ms, "ms", 50);

        int groups[2] = {0, 0};
        Clock::time_point d0 = Clock::now();
        library_near_dupes(&library, 2, count_group, groups);
        double dupes_s = ms_since(d0) / 1000;
        printf("dupes --near 2: %d groups of %d voices\n", groups[0], groups[1]);
        report("library: dupes --near 2 at 10^6", "5 s", dupes_s, "s", 5);

        std::vector<double> t;
        static LibrarySimilar near[10];
        for (int r = 0; r < 11; r++) {
            Clock::time_point s0 = Clock::now();
            library_similar(&library, 1 + r * 90001, 10, near);
            t.push_back(ms_since(s0));
        }
        report("library: similar --top 10 at 10^6 (median)", "100 ms", median(t), "ms", 100);

        library_close(&library);  // the log is folded into the file
        struct stat st;
        double mb = stat(file.c_str(), &st) == 0 ? st.st_size / 1e6 : -1;
        report("library: file for 10^6 voices", "200 MB", mb, "MB", 200);
        status = 0;
    }
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) status = 1;
    return status;
}
