// .syx bank speed: reading a 100-voice .syx file whole (open, every message checked, every
// dump read) and writing one (a temporary file beside it, synced, renamed into place), on
// the file system of the folder given (default /tmp). The goal is under 1 ms for each.
//
// Usage: bench_syx [runs] [folder]   (default 200 runs in /tmp; the median is reported)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "voice/voice.h"

namespace {

double median_ms(std::vector<double> t) {
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

void report(const char *what, double ms) {
    printf("%s: median %.3f ms\n", what, ms);
    printf("BENCH|%s (median)|1.000 ms|%.3f ms|%.3f\n", what, ms, ms / 1.0);
}

}  // namespace

int main(int argc, char **argv) {
    int runs = argc > 1 ? atoi(argv[1]) : 200;
    if (runs < 1) runs = 1;
    std::string dir = argc > 2 ? argv[2] : "/tmp";
    std::string path = dir + "/tonrix-bench-" + std::to_string(getpid()) + ".syx";

    static Bank bank, back;
    bank.first = 0;
    bank.last = BANK_SLOTS - 1;
    for (int v = 0; v < BANK_SLOTS; v++)
        for (int i = 0; i < BANK_DATA_SIZE; i++) bank.data[v][i] = (char)((v * 7 + i) & 0x0F);

    using Clock = std::chrono::steady_clock;
    std::vector<double> writes, reads;
    for (int r = 0; r < runs; r++) {
        Clock::time_point t0 = Clock::now();
        if (bank_save(path.c_str(), &bank, 0, BANK_SLOTS - 1, BANK_SAVE_REPLACE) != BANK_SAVED) {
            fprintf(stderr, "bench_syx: cannot write %s\n", path.c_str());
            return 1;
        }
        Clock::time_point t1 = Clock::now();
        BankForm form;
        if (bank_load(path.c_str(), &back, &form) != BANK_OK || form != BANK_FORM_SYX ||
            back.last != BANK_SLOTS - 1) {
            fprintf(stderr, "bench_syx: %s does not read back\n", path.c_str());
            return 1;
        }
        Clock::time_point t2 = Clock::now();
        writes.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        reads.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    unlink(path.c_str());
    report("read a 100-voice .syx file", median_ms(reads));
    report("write a 100-voice .syx file", median_ms(writes));
    return 0;
}
