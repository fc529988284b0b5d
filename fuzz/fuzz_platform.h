// What every fuzz target shares: a machine whose clock is virtual, so that waits (a MIDI
// read that times out, an idle input poll) cost no real time, and whose input poll finds
// nothing. A target calls fuzz_platform_begin() once, from LLVMFuzzerInitialize or its
// first run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace fuzz {

inline uint64_t virtual_now = 1000000;

inline void present_nothing() {}
inline int poll_nothing(uint64_t wait_us) {
    virtual_now += wait_us;
    return 0;
}
inline void no_bell() {}
inline int no_shell(const char *) { return -1; }
inline uint64_t now_us() { return virtual_now; }
inline void wait_us(uint64_t us) { virtual_now += us; }

inline const Backend backend = {
    "fuzz",  present_nothing, poll_nothing, no_bell, no_shell, present_nothing,
    nullptr, now_us,          wait_us,      nullptr, nullptr,
};

inline void fuzz_platform_begin() {
    platform_set_backend(&backend);
    video_reset();
}

// Stops the run as a finding: libFuzzer keeps the input that led here.
[[noreturn]] inline void finding(const char *what) {
    fprintf(stderr, "fuzz finding: %s\n", what);
    abort();
}

}  // namespace fuzz

#define FUZZ_CHECK(cond)                   \
    do {                                   \
        if (!(cond)) fuzz::finding(#cond); \
    } while (0)
