// Bank transfer speed: "Save Synth" of voices 0 to 99 and "Load Synth" of the same 100
// voices, each through the whole command with its keys queued up front, on the in-process
// Six-Trak answering at the MIDI wire rate, on the real clock.
//
// The wire alone needs 100 x 42 bytes x 320 us = 1.344 s to save (a 5-byte request and a
// 37-byte reply per voice) and 100 x 37 x 320 us = 1.184 s to load. The figure reported is
// the command's time divided by that limit; the goal is at most 1.05 for each.
//
// Usage: bench_transfer [runs]   (default 5; the best and the median run are reported)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sys/stat.h>

#include "platform/pc/harness.h"
#include "platform/pc/mpu401.h"
#include "transfer/transfer.h"

namespace {

const double SAVE_WIRE_S = 100 * 42 * 320e-6;
const double LOAD_WIRE_S = 100 * 37 * 320e-6;

void report(const char *what, std::vector<double> times, double wire) {
    std::sort(times.begin(), times.end());
    double best = times.front();
    double median = times[times.size() / 2];
    printf("%s 100 voices: best %.3f s (%.3f of the wire limit %.3f s), median %.3f s (%.3f)\n",
           what, best, best / wire, wire, median, median / wire);
    // The table's line: the median against 1.05 times the wire limit.
    printf(
        "BENCH|%s 100 voices, whole command (median)|%.3f s (1.05 wire)|%.3f s (%.3f wire)|%.3f\n",
        what, 1.05 * wire, median, median / wire, median / (1.05 * wire));
}

}  // namespace

int main(int argc, char **argv) {
    int runs = argc > 1 ? atoi(argv[1]) : 5;
    if (runs < 1) runs = 1;

    std::vector<double> save_times, load_times;
    for (int i = 0; i < runs; i++) {
        HarnessOptions options;
        options.midi = HARNESS_SIXTRAK_REALISTIC;
        options.virtual_clock = 0;
        harness_begin(options);
        // Save: range 0 to 99 (the defaults), then the file name. Load: the same file, its
        // whole range (the defaults), destination 0 (the default). Both commands run on
        // one program thread, which takes the times between them.
        harness_keys("\r\rbench.bnk\r");
        harness_keys("bench.bnk\r\r\r\r");
        using Clock = std::chrono::steady_clock;
        Clock::time_point t0, t1, t2;
        long saved_size = -1;
        harness_run([&] {
            t0 = Clock::now();
            save_synth();
            t1 = Clock::now();
            struct stat st;
            if (stat("bench.bnk", &st) == 0) saved_size = (long)st.st_size;
            load_synth();
            t2 = Clock::now();
        });
        if (harness_wait_idle() != 0) {
            fprintf(stderr, "bench_transfer: a command waits for input it was not given\n");
            return 1;
        }
        // 100 requests of 5 bytes, then 100 program data messages of 37.
        long written = mpu_stats().data_writes;
        harness_end();
        if (saved_size != 6406 || written != 100 * 5 + 100 * 37) {
            fprintf(stderr,
                    "bench_transfer: the commands did not run whole (file %ld bytes, %ld "
                    "bytes sent)\n",
                    saved_size, written);
            return 1;
        }
        save_times.push_back(std::chrono::duration<double>(t1 - t0).count());
        load_times.push_back(std::chrono::duration<double>(t2 - t1).count());
    }
    report("save", save_times, SAVE_WIRE_S);
    report("load", load_times, LOAD_WIRE_S);
    return 0;
}
