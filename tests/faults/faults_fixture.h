// What the fault tests share: files in the harness's work directory, voice bank files,
// the start-up the commands rely on, and ways to make the machine fail underneath them.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "midi/midi.h"
#include "platform/pc/harness.h"
#include "platform/pc/mpu401.h"
#include "platform/platform.h"
#include "tests/files.h"
#include "tests/program_boot.h"
#include "ui/mouse.h"
#include "ui/ui.h"
#include "voice/voice.h"

namespace faults {

enum { HEADER = 6, RECORD = 64, NIBBLES = 32 };

inline std::string path_of(const std::string &name) {
    return std::string(harness_dir()) + "/" + name;
}

inline void put(const std::string &name, const std::string &bytes) {
    write_file(path_of(name), bytes);
}
inline std::string file(const std::string &name) { return read_file(path_of(name)); }

// A bank of voices first..last: voice v named "<prefix> v", its nibbles (v + 3i) mod 16
// with bit 6 set, as received from the instrument. `records` cuts it to that many.
inline std::string bank(int first, int last, int records = -1, const char *prefix = "VOICE") {
    return bank_file(first, last, records, [prefix](int v) {
        std::string r = record_name(std::string(prefix) + " " + std::to_string(v));
        for (int i = 0; i < NIBBLES; i++) r += (char)(0x40 | ((v + 3 * i) & 15));
        return r;
    });
}

// The names in the work directory other than the instrument's memory, sorted, one
// space-separated string.
inline std::string listing() {
    std::vector<std::string> names;
    if (DIR *d = opendir(harness_dir())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != ".." && n != "sixtrak.mem" && n != "printer.prn")
                names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::string s;
    for (const std::string &n : names) s += (s.empty() ? "" : " ") + n;
    return s;
}

// Whether screen row `row` shows `text` somewhere.
inline bool row_shows(int row, const std::string &text) {
    return harness_text(row).find(text) != std::string::npos;
}

// The row of the screen that shows `text`, or -1.
inline int row_of(const std::string &text) {
    for (int r = 0; r < SCREEN_ROWS; r++)
        if (row_shows(r, text)) return r;
    return -1;
}

inline void boot() { boot_program(); }

// Writes past `bytes` fail with EFBIG (the signal of the limit is ignored meanwhile), as
// on a full disk.
struct FullDisk {
    rlimit saved_limit{};
    struct sigaction saved_action {};
    bool on = false;
    void apply(rlim_t bytes) {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &saved_action);
        getrlimit(RLIMIT_FSIZE, &saved_limit);
        rlimit lower = saved_limit;
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
        on = true;
    }
    void restore() {
        if (!on) return;
        setrlimit(RLIMIT_FSIZE, &saved_limit);
        sigaction(SIGXFSZ, &saved_action, nullptr);
        on = false;
    }
    ~FullDisk() { restore(); }
};

// File permissions as an ordinary user meets them: while held, the calling thread (and
// threads it starts, such as the harness's program thread) has no power to override file
// modes, even when the tests run as root.
struct NoOverride {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2]{};
    bool held = false;
    void apply() {
        if (syscall(SYS_capget, &header, saved) != 0) return;
        __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
        const unsigned mask =
            (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
        lowered[0].effective &= ~mask;
        held = syscall(SYS_capset, &header, lowered) == 0;
    }
    void restore() {
        if (held) syscall(SYS_capset, &header, saved);
        held = false;
    }
    ~NoOverride() { restore(); }
};

}  // namespace faults
