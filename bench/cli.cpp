// The command line's transfers: "tonrix backup" of voices 0 to 99, "tonrix restore" of
// the same 100 voices and "tonrix restore --verify", each the whole subcommand with its
// link start-up, on the in-process Six-Trak answering at the MIDI wire rate, on the real
// clock.
//
// The wire alone needs 100 x 42 bytes x 320 us = 1.344 s to back up (a 5-byte request and
// a 37-byte reply per voice), 100 x 37 x 320 us = 1.184 s to restore, and 100 x (37 + 42)
// x 320 us = 2.528 s to restore and verify. The goal is at most 1.05 times each.
//
// Usage: bench_cli [runs]   (default 5; the best and the median run are reported)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sys/stat.h>

#include "cli/cli.h"
#include "platform/pc/harness.h"
#include "platform/pc/mpu401.h"

namespace {

struct Figure {
    const char *what;
    std::vector<const char *> args;
    double wire_s;
    long bytes_sent;  // what the run must have sent, the link's start-up included
    std::vector<double> times;
};

// The harness has attached the instrument already.
int cable_in_place(int, int) { return 0; }
const CliMachine in_place = {
    .attach_cable = cable_in_place, .machine_option = nullptr, .library = nullptr};

void report(const Figure &f) {
    std::vector<double> t = f.times;
    std::sort(t.begin(), t.end());
    double best = t.front(), median = t[t.size() / 2];
    printf("%s: best %.3f s (%.3f of the wire limit %.3f s), median %.3f s (%.3f)\n", f.what, best,
           best / f.wire_s, f.wire_s, median, median / f.wire_s);
    printf("BENCH|%s, 100 voices (median)|%.3f s (1.05 wire)|%.3f s (%.3f wire)|%.3f\n", f.what,
           1.05 * f.wire_s, median, median / f.wire_s, median / (1.05 * f.wire_s));
}

}  // namespace

int main(int argc, char **argv) {
    int runs = argc > 1 ? atoi(argv[1]) : 5;
    if (runs < 1) runs = 1;
    const long startup = 7;  // F0 01 7E F7 B0 7D 00
    Figure figures[] = {
        {"tonrix backup", {"backup", "bench.bnk"}, 100 * 42 * 320e-6, startup + 100 * 5, {}},
        {"tonrix restore", {"restore", "bench.bnk"}, 100 * 37 * 320e-6, startup + 100 * 37, {}},
        {"tonrix restore --verify",
         {"restore", "--verify", "bench.bnk"},
         100 * (37 + 42) * 320e-6,
         startup + 100 * (37 + 5),
         {}},
    };
    for (int i = 0; i < runs; i++) {
        HarnessOptions options;
        options.midi = HARNESS_SIXTRAK_REALISTIC;
        options.virtual_clock = 0;
        harness_begin(options);
        for (Figure &f : figures) {
            std::vector<char *> args;
            for (const char *a : f.args) args.push_back(const_cast<char *>(a));
            args.push_back(nullptr);
            MpuStats before = mpu_stats();
            auto t0 = std::chrono::steady_clock::now();
            int status = cli_main((int)args.size() - 1, args.data(), &in_place);
            auto t1 = std::chrono::steady_clock::now();
            long sent = mpu_stats().data_writes - before.data_writes;
            struct stat st;
            if (status != 0 || sent != f.bytes_sent || stat("bench.bnk", &st) != 0 ||
                st.st_size != 6406) {
                fprintf(stderr, "bench_cli: %s did not run whole (status %d, %ld bytes sent)\n",
                        f.what, status, sent);
                return 1;
            }
            f.times.push_back(std::chrono::duration<double>(t1 - t0).count());
        }
        harness_end();
    }
    for (const Figure &f : figures) report(f);
    return 0;
}
