// The voice library's speed and size: importing 1,000 banks of 100 voices (100,000
// voices, a fifth of them the same 500 sounds under other names) into a new library, a
// find over a library of 100,000 voices (words and a comparison of values), the file those
// voices take, and what recording one backup adds to it (the snapshot of 100 programs,
// their names looked up, the bank written read again and recorded).
//
// Usage: bench_library [folder]   (default /tmp; the banks and the library are made there
// and removed again)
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

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> t) {
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// The nibbles of sound n: distinct for every n below 401,408.
void sound(int n, char *nibbles) {
    int16_t values[PARAM_COUNT] = {};
    values[19] = (int16_t)(n % 128);         // cutoff
    values[20] = (int16_t)((n / 128) % 64);  // resonance
    values[0] = (int16_t)((n / 8192) % 49);  // coarse frequency
    pack_values(values, nibbles);
}

// Writes banks [from, to) into folder: bank b's voice v is sound base + b * 100 + v, or,
// for every fifth voice when pooled, one of 500 shared sounds. Returns 0, or -1.
int write_banks(const std::string &folder, int from, int to, int base, int pooled) {
    static Bank bank;
    for (int b = from; b < to; b++) {
        bank.first = 0;
        bank.last = BANK_SLOTS - 1;
        for (int v = 0; v < BANK_SLOTS; v++) {
            int n = pooled && v % 5 == 0 ? 390000 + (b * 7 + v) % 500 : base + b * 100 + v;
            sound(n, bank.data[v]);
            snprintf(bank.names[v], BANK_NAME_SIZE, "voice %d of bank %d", v, b);
            bank.whole[v] = 1;
        }
        char path[BANK_PATH_SIZE];
        snprintf(path, sizeof path, "%s/bank%04d.bnk", folder.c_str(), b);
        if (bank_save(path, &bank, 0, BANK_SLOTS - 1, BANK_SAVE_REPLACE) != BANK_SAVED) return -1;
    }
    return 0;
}

int count_hit(const LibraryHit *, void *ctx) {
    ++*(int *)ctx;
    return 0;
}

void report(const char *figure, const char *goal, double measured, const char *unit,
            double goal_value) {
    printf("%s: %.3f %s\n", figure, measured, unit);
    printf("BENCH|%s|%s|%.3f %s|%.3f\n", figure, goal, measured, unit, measured / goal_value);
}

}  // namespace

int main(int argc, char **argv) {
    std::string dir = std::string(argc > 1 ? argv[1] : "/tmp") + "/tonrix-bench-library-" +
                      std::to_string(getpid());
    std::string banks = dir + "/banks", more = dir + "/more", file = dir + "/library.sqlite";
    if (mkdir(dir.c_str(), 0700) != 0 || mkdir(banks.c_str(), 0700) != 0 ||
        mkdir(more.c_str(), 0700) != 0) {
        fprintf(stderr, "bench_library: cannot make %s\n", dir.c_str());
        return 1;
    }
    int status = 1;
    if (write_banks(banks, 0, 1000, 0, 1) != 0 || write_banks(more, 1000, 1200, 0, 0) != 0) {
        fprintf(stderr, "bench_library: cannot write the banks\n");
    } else {
        static Library library = {};
        library_configure(&library, file.c_str(), 1);
        LibraryImport im = {};
        const char *paths[] = {banks.c_str()};
        Clock::time_point t0 = Clock::now();
        int imported = library_import(&library, paths, 1, &im);
        double import_ms = ms_since(t0);
        // 20,000 more voices of their own: the library then holds 100,500.
        LibraryImport im2 = {};
        const char *more_paths[] = {more.c_str()};
        if (imported != 0 || library_import(&library, more_paths, 1, &im2) != 0 ||
            im.files != 1000) {
            fprintf(stderr, "bench_library: the import failed: %s\n", library.error);
        } else {
            printf("imported %d files: %d voices new, %d known; then %d more new\n", im.files,
                   im.voices_new, im.voices_known, im2.voices_new);
            report("library: import 1,000 banks of 100 voices", "10 s", import_ms / 1000, "s",
                   10.0);

            std::vector<double> finds;
            int hits = 0;
            for (int r = 0; r < 21; r++) {
                LibraryQuery q = {};
                q.words[q.word_count++] = "bank 7";
                char why[128];
                library_parse_where("cutoff>=64", &q, why, sizeof why);
                hits = 0;
                Clock::time_point f0 = Clock::now();
                library_find(&library, &q, count_hit, &hits);
                finds.push_back(ms_since(f0));
            }
            printf("find \"bank 7\" --where cutoff>=64: %d voices\n", hits);
            report("library: find over 100,000 voices (median)", "50 ms", median(finds), "ms", 50);

            static Bank backup;
            backup.first = 0;
            backup.last = BANK_SLOTS - 1;
            for (int v = 0; v < BANK_SLOTS; v++) {
                sound(v * 997, backup.data[v]);
                memset(backup.names[v], ' ', BANK_NAME_SIZE - 1);
                backup.whole[v] = 1;
            }
            std::string written = dir + "/backup.bnk";
            std::vector<double> records;
            for (int r = 0; r < 21; r++) {
                Clock::time_point r0 = Clock::now();
                library_record_snapshot(&library, &backup, 0, BANK_SLOTS - 1, 0, written.c_str());
                library_name_bank(&library, &backup, 0, BANK_SLOTS - 1);
                bank_save(written.c_str(), &backup, 0, BANK_SLOTS - 1, BANK_SAVE_REPLACE);
                double with_file = ms_since(r0);
                Clock::time_point w0 = Clock::now();
                bank_save(written.c_str(), &backup, 0, BANK_SLOTS - 1, BANK_SAVE_REPLACE);
                double file_alone = ms_since(w0);
                Clock::time_point c0 = Clock::now();
                library_record_file(&library, written.c_str());
                records.push_back(with_file - file_alone + ms_since(c0));
            }
            report("library: recording one backup, beyond the transfer (median)", "20 ms",
                   median(records), "ms", 20);

            library_close(&library);  // the log is folded into the file
            struct stat st;
            double mb = stat(file.c_str(), &st) == 0 ? st.st_size / 1e6 : -1;
            report("library: file for 100,000 voices", "30 MB", mb, "MB", 30);
            status = 0;
        }
    }
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) status = 1;
    return status;
}
