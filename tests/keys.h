// Key scripts for tests: ordinary codes and extended keys in one list, fed to the scripted
// platform and printed for failure messages.
#pragma once

#include <string>
#include <vector>

#include "platform/pc/harness.h"

// An extended key in a key script: 0 and then `scan`.
constexpr int X(int scan) { return 0x100 | scan; }

// A script of keys: each entry an ordinary code, or X(scan) for an extended key.
using Keys = std::vector<int>;

inline void queue_keys(const Keys &keys) {
    for (int k : keys) {
        if (k & 0x100)
            harness_ext(k & 0xFF);
        else
            harness_key(k);
    }
}

// Prints a key script for failure messages.
inline std::string show_keys(const Keys &keys) {
    std::string s;
    for (int k : keys) {
        if (!s.empty()) s += ' ';
        if (k & 0x100)
            s += "X" + std::to_string(k & 0xFF);
        else if (k >= 33 && k <= 126)
            s += (char)k;
        else
            s += "#" + std::to_string(k);
    }
    return s;
}
