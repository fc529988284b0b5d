// Bytes as hex text and back, for tests that compare MIDI byte streams: "F0 01 00 05 F7".
#pragma once

#include <cstdio>
#include <string>
#include <vector>

inline std::string hex_bytes(const unsigned char *b, int n) {
    std::string s;
    char h[4];
    for (int i = 0; i < n; i++) {
        snprintf(h, sizeof h, i ? " %02X" : "%02X", b[i]);
        s += h;
    }
    return s;
}

inline std::string hex_bytes(const std::vector<unsigned char> &v) {
    return hex_bytes(v.data(), (int)v.size());
}

// The bytes written in `s` as hex numbers separated by white space.
inline std::vector<unsigned char> parse_hex(const char *s) {
    std::vector<unsigned char> v;
    unsigned int b;
    int used;
    while (sscanf(s, " %x%n", &b, &used) == 1) {
        v.push_back((unsigned char)b);
        s += used;
    }
    return v;
}
