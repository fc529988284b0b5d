// Files for tests: whole files read and written, voice bank files built from a record
// maker, and the bit count that parameter fields are sized by.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

// The whole file at `path`, or "<missing>" when it cannot be opened.
inline std::string read_file(const std::string &path) {
    FILE *fp = fopen(path.c_str(), "rb");
    if (!fp) return "<missing>";
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0) s.append(buf, n);
    fclose(fp);
    return s;
}

// Makes `path` hold exactly `bytes`.
inline void write_file(const std::string &path, const std::string &bytes) {
    FILE *fp = fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), fp);
    fclose(fp);
}

// A record's 32-byte name: the text (cut to 32), then NULs.
inline std::string record_name(const std::string &text) {
    std::string s = text.substr(0, 32);
    s.resize(32, '\0');
    return s;
}

// A voice bank file's header: the first and last voice numbers, "%2d\n" each.
inline std::string bank_header(int first, int last) {
    char text[16];
    snprintf(text, sizeof text, "%2d\n%2d\n", first, last);
    return text;
}

// A voice bank file with the header first..last and `records` records (-1: one per voice
// of the header), record k being record(first + k): 64 bytes, name then data.
inline std::string bank_file(int first, int last, int records,
                             const std::function<std::string(int)> &record) {
    std::string s = bank_header(first, last);
    if (records < 0) records = last - first + 1;
    for (int k = 0; k < records; k++) s += record(first + k);
    return s;
}

// The number of bits that hold v (0 for 0).
inline int bit_count(int v) {
    int n = 0;
    for (; v > 0; v >>= 1) n++;
    return n;
}
