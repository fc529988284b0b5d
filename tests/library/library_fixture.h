// The voice library's tests: a folder of small hand-made banks (both forms, one voice
// under two names and in three files, a file that is no bank), the real binary run on a
// library of the test's own, and the library's tables read back through SQLite.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/files.h"
#include "voice/voice.h"

// The 32 nibbles of a voice whose values are all 0 but those given.
inline std::string nibbles_of(std::vector<std::pair<int, int>> values) {
    int16_t all[PARAM_COUNT] = {};
    for (auto [index, v] : values) all[index] = (int16_t)v;
    char out[32];
    pack_values(all, out);
    return std::string(out, 32);
}

// Program n's dump, F0 01 05 n, the nibbles, F7.
inline std::string dump_of(int n, const std::string &nibbles) {
    std::string d = "\xF0\x01\x05";
    d += (char)n;
    for (char c : nibbles) d += (char)(c & 0x0F);
    return d + "\xF7";
}

enum { CUTOFF = 19, RESONANCE = 20, UNISON = 35 };

inline const std::string brass = nibbles_of({{CUTOFF, 100}});
inline const std::string strings = nibbles_of({{CUTOFF, 100}, {UNISON, 1}});
inline const std::string silence = nibbles_of({});
inline const std::string bell = nibbles_of({{RESONANCE, 40}});
inline const std::string dark = nibbles_of({{CUTOFF, 20}});

// Brass as the instrument sends it: bit 6 set in every byte, and the two bits of nibble
// 31 no parameter holds set too. The same voice.
inline std::string brass_as_received() {
    std::string s = brass;
    for (char &c : s) c = (char)(0x40 | c);
    s[31] = (char)(s[31] | 0x0C);
    return s;
}

struct Outcome {
    int status;
    std::string out, err;
};

class LibraryTest : public testing::Test {
protected:
    std::string dir;
    // Set, the runs of a test run by root are the nobody user's (65534), so that the
    // files' permissions hold for them; their settings, data and runtime folders are then
    // in the test's folder (where nobody may enter), not the suite's.
    int as_nobody = 0;
    // The program run: the build's, or a copy in the test's folder (see own_program).
    std::string program = TONRIX_BINARY_DIR "/tonrix";

    void SetUp() override {
        char tmpl[] = "/tmp/tonrix-library-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        mkdir(path("banks").c_str(), 0755);
        mkdir(path("banks/sub").c_str(), 0755);
        auto rec = [](const std::string &name, const std::string &data) {
            return record_name(name) + data;
        };
        // Four voices, three named; the third is blank.
        write_file(path("banks/gig.bnk"),
                   bank_header(0, 3) + rec("Brass", brass) + rec("Strings", strings) +
                       rec(std::string(31, ' '), silence) + rec("Bell", bell));
        // Brass again without a name, and a voice of its own.
        write_file(path("banks/old.syx"), dump_of(10, brass) + dump_of(11, dark));
        // Brass a third time, as received, under another name.
        write_file(path("banks/renamed.bnk"),
                   bank_header(5, 5) + rec("Horns", brass_as_received()));
        write_file(path("banks/notes.txt"), "not a bank\n");
        write_file(path("banks/sub/deeper.bnk"), bank_header(0, 0) + rec("Bell", bell));
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }

    std::string path(const std::string &name) const { return dir + "/" + name; }

    // Runs a copy of the program in the test's folder from now on: another user reaches it
    // wherever the build lies (a private temporary folder, say). Returns 0, or -1 when it
    // cannot be copied.
    int own_program() {
        std::string copy = path("tonrix");
        std::string command = "cp '" + program + "' '" + copy + "' && chmod 755 '" + copy + "'";
        if (system(command.c_str()) != 0) return -1;
        program = copy;
        return 0;
    }
    std::string library_file() const { return path("library.sqlite"); }

    // The machine options every run gets (the test's own instrument memory and library),
    // then `args`.
    std::vector<std::string> command_line(const std::vector<std::string> &args) const {
        std::vector<std::string> argv = {program, "--synth-memory", path("sixtrak.mem"),
                                         "--library", library_file()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    [[noreturn]] void exec_in_dir(const std::vector<std::string> &argv) const {
        if (chdir(dir.c_str()) != 0) _exit(126);
        std::vector<char *> v;
        for (const std::string &a : argv) v.push_back(const_cast<char *>(a.c_str()));
        v.push_back(nullptr);
        execv(v[0], v.data());
        _exit(127);
    }

    // Runs the binary in the test's folder; standard input is /dev/null.
    Outcome run(const std::vector<std::string> &args) const {
        const std::string out = path(".out"), err = path(".err");
        std::vector<std::string> argv = command_line(args);
        pid_t pid = fork();
        if (pid == 0) {
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int null = open("/dev/null", O_RDONLY);
            dup2(o, 1);
            dup2(e, 2);
            dup2(null, 0);
            if (as_nobody) {
                setenv("XDG_CONFIG_HOME", path("nobody/config").c_str(), 1);
                setenv("XDG_DATA_HOME", path("nobody/data").c_str(), 1);
                setenv("XDG_STATE_HOME", path("nobody/state").c_str(), 1);
                setenv("XDG_RUNTIME_DIR", path("nobody/runtime").c_str(), 1);
            }
            if (as_nobody && geteuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                _exit(126);
            exec_in_dir(argv);
        }
        int status = -1;
        waitpid(pid, &status, 0);
        Outcome r = {WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status),
                     read_file(out), read_file(err)};
        unlink(out.c_str());
        unlink(err.c_str());
        return r;
    }

    // Runs the binary on a terminal (`cols` columns wide, 0: a size it does not tell);
    // `watch` sees all it has written after each read and may end it (the child's pid is
    // given).
    int run_in_terminal(const std::vector<std::string> &args,
                        const std::function<void(pid_t, const std::string &)> &watch,
                        int cols = 0) const {
        int master = -1;
        std::vector<std::string> argv = command_line(args);
        struct winsize size = {
            .ws_row = 25, .ws_col = (unsigned short)cols, .ws_xpixel = 0, .ws_ypixel = 0};
        pid_t pid = forkpty(&master, nullptr, nullptr, cols ? &size : nullptr);
        if (pid < 0) return -1;
        if (pid == 0) exec_in_dir(argv);
        std::string seen;
        for (;;) {
            char buf[512];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            seen.append(buf, (size_t)n);
            watch(pid, seen);
        }
        close(master);
        int status = -1;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }

    // Folder many/ with `count` banks of 100 voices each, every voice a sound of its own.
    void make_many_banks(int count) const {
        mkdir(path("many").c_str(), 0755);
        for (int f = 0; f < count; f++) {
            std::string bank = bank_header(0, 99);
            for (int v = 0; v < 100; v++) {
                int n = f * 100 + v;
                bank += record_name("voice " + std::to_string(n)) +
                        nibbles_of({{CUTOFF, n % 128}, {RESONANCE, (n / 128) % 64}});
            }
            char name[32];
            snprintf(name, sizeof name, "many/%02d.bnk", f);
            write_file(path(name), bank);
        }
    }

    // The first column of the first row of sql on the library file, as text ("<error>"
    // when it cannot be asked).
    std::string ask(const std::string &sql) const {
        sqlite3 *db = nullptr;
        std::string result = "<error>";
        if (sqlite3_open_v2(library_file().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_stmt *q = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) == SQLITE_OK &&
                sqlite3_step(q) == SQLITE_ROW) {
                const unsigned char *t = sqlite3_column_text(q, 0);
                result = t ? (const char *)t : "";
            }
            sqlite3_finalize(q);
        }
        sqlite3_close(db);
        return result;
    }

    // The rows of each table, "voices names places sources tags snapshots".
    std::string table_sizes() const {
        std::string s;
        for (const char *t : {"voices", "names", "places", "sources", "tags", "snapshots"})
            s += (s.empty() ? "" : " ") + ask(std::string("SELECT count(*) FROM ") + t);
        return s;
    }

    // The names that standard output's lines of `find` show, in order, space-separated.
    static std::string found_names(const std::string &out) {
        std::string names;
        size_t at = 0;
        while (at < out.size()) {
            size_t end = out.find('\n', at);
            std::string line = out.substr(at, end - at);
            at = end == std::string::npos ? out.size() : end + 1;
            if (line.size() < 9) continue;
            std::string name = line.substr(9, 32);
            while (!name.empty() && name.back() == ' ') name.pop_back();
            names += (names.empty() ? "" : " ") + name;
        }
        return names;
    }
};
