// The command line for scripts, through the real binary: each subcommand's main path and
// its errors as exit status, standard output, standard error and the files left behind,
// on the emulated Six-Trak (its memory file in the test's own directory).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "sound/wav.h"
#include "tests/files.h"
#include "voice/voice.h"

namespace {

enum { NIBBLES = 32 };

// A voice record: the name padded with NULs to 32 bytes, then the data.
std::string record(const std::string &name, const std::string &data) {
    std::string r = name;
    r.resize(32, '\0');
    return r + data;
}

// The 32 nibbles of a voice whose values are all 0 but those given, as packed.
std::string packed(std::vector<std::pair<int, int>> values) {
    int16_t all[PARAM_COUNT] = {};
    for (auto [index, v] : values) all[index] = (int16_t)v;
    char out[32];
    pack_values(all, out);
    return std::string(out, 32);
}

// Voices 3 to 5: two named, the last blank; all values 0 but a few.
const std::string named_bank = " 3\n 5\n" + record("Brass", packed({{19, 100}})) +
                               record("Strings  ", packed({{19, 100}, {35, 1}})) +
                               record(std::string(31, ' '), packed({}));

struct Outcome {
    int status;
    std::string out, err;
};

class Cli : public testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        char tmpl[] = "/tmp/tonrix-cli-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        write_file(path("named.bnk"), named_bank);
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }

    std::string path(const std::string &name) const { return dir + "/" + name; }

    // The names in the directory but the voice library's, sorted, separated by spaces.
    std::string listing() const {
        std::vector<std::string> names;
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.' && strncmp(e->d_name, "library.sqlite", 14) != 0)
                    names.push_back(e->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        std::string s;
        for (const std::string &n : names) s += (s.empty() ? "" : " ") + n;
        return s;
    }
    std::string file(const std::string &name) const { return read_file(path(name)); }

    // The machine options every run gets (the test's own instrument memory and voice
    // library), then `args`.
    std::vector<std::string> command_line(const std::vector<std::string> &args) const {
        std::vector<std::string> argv = {TONRIX_BINARY_DIR "/tonrix", "--synth-memory",
                                         path("sixtrak.mem"), "--library", path("library.sqlite")};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    // In a forked child: runs argv in the test's directory with the instrument's test
    // switches (none when empty). Never returns.
    [[noreturn]] void exec_in_dir(const std::vector<std::string> &argv,
                                  const std::string &switches) const {
        if (chdir(dir.c_str()) != 0) _exit(126);
        if (switches.empty())
            unsetenv("TONRIX_SIXTRAK_SWITCHES");
        else
            setenv("TONRIX_SIXTRAK_SWITCHES", switches.c_str(), 1);
        std::vector<char *> v;
        for (const std::string &a : argv) v.push_back(const_cast<char *>(a.c_str()));
        v.push_back(nullptr);
        execv(v[0], v.data());
        _exit(127);
    }

    // Starts the binary in the test's directory with the instrument's test switches
    // (none when empty); `child` arranges the standard streams first.
    pid_t start(const std::vector<std::string> &args, const std::string &switches,
                std::function<void()> child) const {
        std::vector<std::string> argv = command_line(args);
        pid_t pid = fork();
        if (pid != 0) return pid;
        child();
        exec_in_dir(argv, switches);
    }

    Outcome run(const std::vector<std::string> &args, const std::string &switches = "") const {
        const std::string out = path(".out"), err = path(".err");
        pid_t pid = start(args, switches, [&] {
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(o, 1);
            dup2(e, 2);
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
        });
        int status = -1;
        waitpid(pid, &status, 0);
        Outcome r = {WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status),
                     read_file(out), read_file(err)};
        unlink(out.c_str());
        unlink(err.c_str());
        return r;
    }

    // Runs the binary as run does, with `input` on its standard input through a pipe (a
    // reader that stops early leaves the rest unwritten).
    Outcome run_fed(const std::vector<std::string> &args, const std::string &input) const {
        const std::string out = path(".out"), err = path(".err");
        int p[2];
        if (pipe(p) != 0) return {-1, "", "pipe failed"};
        pid_t pid = start(args, "", [&] {
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(o, 1);
            dup2(e, 2);
            dup2(p[0], 0);
            close(p[0]);
            close(p[1]);
        });
        close(p[0]);
        signal(SIGPIPE, SIG_IGN);
        for (size_t at = 0; at < input.size();) {
            ssize_t n = write(p[1], input.data() + at, input.size() - at);
            if (n <= 0) break;
            at += (size_t)n;
        }
        close(p[1]);
        int status = -1;
        waitpid(pid, &status, 0);
        Outcome r = {WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status),
                     read_file(out), read_file(err)};
        unlink(out.c_str());
        unlink(err.c_str());
        return r;
    }

    // Runs the binary as run does, but with a terminal (a pty) for all three standard
    // streams; `watch` sees everything written so far after each read, with the child's
    // pid. Outcome's err holds all of it, out nothing.
    Outcome run_in_terminal(const std::vector<std::string> &args, const std::string &switches,
                            std::function<void(pid_t, const std::string &)> watch) const {
        int master = -1;
        std::vector<std::string> argv = command_line(args);
        pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid < 0) return {-1, "", "forkpty failed"};
        if (pid == 0) {
            exec_in_dir(argv, switches);
        }
        std::string seen;
        for (;;) {
            char buf[512];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;  // the program has ended (EIO once the last writer is gone)
            seen.append(buf, (size_t)n);
            watch(pid, seen);
        }
        close(master);
        int status = -1;
        waitpid(pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status), "", seen};
    }

    // The emulated instrument's program n, as its memory file holds it.
    std::string program(int n) const { return file("sixtrak.mem").substr((size_t)n * 32, 32); }
};

std::string with_bit6(const std::string &nibbles) {
    std::string s = nibbles;
    for (char &c : s) c = (char)(0x40 | (c & 0x0F));
    return s;
}

std::string blank_name() { return std::string(31, ' ') + '\0'; }

std::string join(const std::vector<std::string> &args) {
    std::string s;
    for (const std::string &a : args) s += (s.empty() ? "" : " ") + a;
    return s;
}

// Usage, help and refusals: no synthesizer needed.
TEST_F(Cli, UsageHelpAndRefusals) {
    write_file(path("reversed.bnk"), "99\n 0\n" + record("X", packed({})));
    write_file(path("short.bnk"), named_bank.substr(0, 6 + 64 + 10));
    ASSERT_EQ(symlink("loop.bnk", path("loop.bnk").c_str()), 0);  // opens as nothing at all
    write_file(path("-named.bnk"), named_bank);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *out;  // the start of standard output
        const char *err;  // the start of standard error
    };
    const Case cases[] = {
        {{"help"}, 0, "usage: tonrix [options] COMMAND [ARGS]\n", ""},
        {{"help", "backup"},
         0,
         "usage: tonrix backup [--range A-B] [--force] [--blank-names] [--to bnk|syx] [--quiet] "
         "FILE\n",
         ""},
        {{"list", "--help"}, 0, "usage: tonrix list [--values | --json] FILE\n", ""},
        {{"list", "-h"}, 0, "usage: tonrix list [--values | --json] FILE\n", ""},
        {{"help", "nothing"}, 2, "", "tonrix: no such command: nothing\ntry 'tonrix --help'\n"},
        {{"nothing"}, 2, "", "tonrix: no such command: nothing\n"},
        {{"list"}, 2, "", "tonrix: a file name is needed\ntry 'tonrix list --help'\n"},
        {{"list", "--frob", "named.bnk"}, 2, "", "tonrix: unknown option: --frob\n"},
        {{"list", "a", "b"}, 2, "", "tonrix: too many arguments: b\n"},
        {{"backup", "--range", "5-2", "x.bnk"}, 2, "", "tonrix: --range wants voices A-B"},
        {{"restore", "--to", "100", "named.bnk"}, 2, "", "tonrix: --to wants a voice number"},
        {{"list", "missing.bnk"}, 1, "", "tonrix: missing.bnk: that file does not exist\n"},
        {{"list", "loop.bnk"}, 1, "", "tonrix: loop.bnk: that name is a loop of symbolic links\n"},
        {{"list", "reversed.bnk"},
         1,
         "",
         "tonrix: reversed.bnk: that file is not a voice bank file\n"},
        {{"list", "."}, 1, "", "tonrix: .: that is a folder, not a voice bank file\n"},
        {{"list", "short.bnk"},
         1,
         "3  Brass\n",
         "tonrix: short.bnk: that file is shorter than its header says\n"},
        {{"restore", "short.bnk"},
         1,
         "",
         "tonrix: short.bnk: that file is shorter than its header says\n"},
        {{"restore", "--to", "98", "named.bnk"},
         2,
         "",
         "tonrix: 3 voices do not fit from program 98"},
        {{"restore", "--range", "2-4", "named.bnk"},
         1,
         "",
         "tonrix: file named.bnk has voices from 3 to 5, not 2-4\n"},
        {{"print", "--voice", "9", "named.bnk"},
         1,
         "",
         "tonrix: file named.bnk has voices from 3 to 5\n"},
        {{"backup", "named.bnk"}, 1, "", "tonrix: named.bnk: that file already exists\n"},
        {{"convert", "named.bnk", "named.bnk"},
         1,
         "",
         "tonrix: named.bnk: that file is the bank being converted\n"},
        {{"convert", "named.bnk", "sixtrak.mem"},
         1,
         "",
         "tonrix: sixtrak.mem: that file is the emulated Six-Trak's memory\n"},
        {{"diff", "named.bnk", "named.bnk:3"}, 2, "", "tonrix: named.bnk: not FILE:N"},
        {{"diff", "named.bnk:3", "missing.bnk:3"},
         2,
         "",
         "tonrix: missing.bnk: that file does not exist\n"},
        // "--" ends the options: a file whose name starts with "-".
        {{"list", "--", "-named.bnk"}, 0, "3  Brass\n", ""},
        {{"list", "-named.bnk"}, 2, "", "tonrix: unknown option: -named.bnk\n"},
        // An option on the wrong side of the command: its place, status 2, no usage.
        {{"backup", "--midi", "auto", "x.bnk"},
         2,
         "",
         "tonrix: --midi is a machine option: put it before the command (tonrix --midi auto "
         "backup ...)\n"},
        {{"print", "--no-mouse", "named.bnk"},
         2,
         "",
         "tonrix: --no-mouse is a machine option: put it before the command (tonrix --no-mouse "
         "print ...)\n"},
        {{"--json", "list", "named.bnk"},
         2,
         "",
         "tonrix: --json belongs to list: put it after the command (tonrix list --json ...)\n"},
        // A set-up error is 2 on the command line too: a port that is not there, a memory
        // file that is no memory, a keyboard that is not there.
        {{"--midi", "no such port", "backup", "x.bnk"}, 2, "", "tonrix: no "},
        {{"--midi", "no such port", "restore", "named.bnk"}, 2, "", "tonrix: no "},
        {{"--synth-memory", "named.bnk", "backup", "x.bnk"},
         2,
         "",
         "tonrix: emulated Six-Trak: memory file named.bnk has 198 bytes"},
        {{"--synth-memory", "named.bnk", "render", "--voice", "1", "x.wav"},
         2,
         "",
         "tonrix: emulated Six-Trak: memory file named.bnk has 198 bytes"},
        {{"--audio", "none", "--keyboard", "no such port"}, 2, "", "tonrix: --keyboard: no "},
        // --quiet: a success says nothing, the names note of convert included.
        {{"convert", "--quiet", "named.bnk", "q.syx"}, 0, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(join(c.args));
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out.substr(0, strlen(c.out)), c.out);
        EXPECT_EQ(r.err.substr(0, strlen(c.err)), c.err);
        if (!*c.err) {
            EXPECT_EQ(r.err, "");
        }
    }
    EXPECT_EQ(file("named.bnk"), named_bank);
    EXPECT_EQ(file("x.bnk"), "<missing>");
    EXPECT_EQ(file("x.wav"), "<missing>");
}

// A scripter's habits: the short flags, a usage error told on one line with where the
// usage is, a flag given a value, a bad keyboard refused by every command, a restore that
// cannot fit refused before anything is sent. Standard error whole.
TEST_F(Cli, ShortFlagsAndOneLineUsageErrors) {
    std::string hundred = bank_header(0, 99);
    for (int v = 0; v < 100; v++) hundred += record("V" + std::to_string(v), packed({}));
    write_file(path("hundred.bnk"), hundred);
    const std::string try_list = "try 'tonrix list --help'\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *out;  // the start of standard output
        std::string err;  // standard error, whole
    };
    const Case cases[] = {
        {{"-V"}, 0, "tonrix ", ""},
        {{"-h"}, 0, "usage: tonrix [options]\n", ""},
        {{"list", "-h"}, 0, "usage: tonrix list ", ""},
        {{"convert", "-q", "named.bnk", "q.syx"}, 0, "", ""},
        {{"library", "import", "-v", "-q", "named.bnk"}, 0, "", ""},
        {{"--frob"}, 2, "", "tonrix: unknown option: --frob\ntry 'tonrix --help'\n"},
        {{"--version=2"}, 2, "", "tonrix: --version takes no value\ntry 'tonrix --help'\n"},
        {{"--probe"}, 2, "", "tonrix: --probe goes with --list-midi\ntry 'tonrix --help'\n"},
        {{"list", "--json=yes", "named.bnk"}, 2, "", "tonrix: --json takes no value\n" + try_list},
        {{"list", "--frob", "named.bnk"}, 2, "", "tonrix: unknown option: --frob\n" + try_list},
        {{"list", "-x", "named.bnk"}, 2, "", "tonrix: unknown option: -x\n" + try_list},
        {{"library", "find", "--json=1"},
         2,
         "",
         "tonrix: --json takes no value\ntry 'tonrix library find --help'\n"},
        {{"--keyboard", "no such port 5e1", "list", "named.bnk"}, 2, "", "tonrix: --keyboard: no "},
        {{"--keyboard", "no such port 5e1", "convert", "named.bnk", "k.syx"},
         2,
         "",
         "tonrix: --keyboard: no "},
        {{"restore", "--to", "95", "hundred.bnk"},
         2,
         "",
         "tonrix: 100 voices do not fit from program 95: the last start is 0\n"
         "try 'tonrix restore --help'\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(join(c.args));
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out.substr(0, strlen(c.out)), c.out);
        if (c.err.rfind("tonrix: --keyboard: no ", 0) == 0)
            EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);  // then why, on this machine
        else
            EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(file("k.syx"), "<missing>");
}

// Answers on standard output that cannot be written (a full disk) are failures, said.
TEST_F(Cli, AnswersThatCannotBeWrittenFail) {
    const std::vector<std::vector<std::string>> runs = {
        {"--help"}, {"--version"}, {"--show-config"}, {"help"}, {"list", "named.bnk"},
    };
    const std::string err = path(".err");
    for (const std::vector<std::string> &args : runs) {
        SCOPED_TRACE(join(args));
        pid_t pid = start(args, "", [&] {
            int full = open("/dev/full", O_WRONLY);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(full, 1);
            dup2(e, 2);
        });
        int status = -1;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(read_file(err), "tonrix: standard output cannot be written\n");
    }
    unlink(err.c_str());
}

// What list, print and diff write on standard output.
TEST_F(Cli, ListPrintAndDiffShowTheVoices) {
    write_file(path("quoted.bnk"),
               " 7\n 7\n" + record("Say \"hi\" \x81", packed({{19, 127}, {0, 5}})));
    std::string zeros = "\t0";
    std::string all_zero;
    for (int i = 0; i < PARAM_COUNT; i++) all_zero += zeros;
    std::string json = "[\n  {\"number\": 7, \"name\": \"Say \\\"hi\\\" \xC3\xBC\", \"values\": {";
    for (int i = 0; i < PARAM_COUNT; i++) {
        int v = i == 19 ? 127 : i == 0 ? 5 : 0;
        json +=
            std::string(i ? ", " : "") + "\"" + param_table[i].name + "\": " + std::to_string(v);
    }
    json += "}}\n]\n";
    std::string sheet_zero = read_file(TONRIX_SOURCE_DIR "/tests/print/sheet_all_zero.txt");
    ASSERT_NE(sheet_zero, "<missing>");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {{"list", "named.bnk"}, 0, "3  Brass\n4  Strings\n5  \n"},
        {{"list", "--values", "named.bnk"}, 0, "5  " + all_zero + "\n"},  // the last line
        {{"list", "--json", "quoted.bnk"}, 0, json},
        {{"print", "--voice", "5", "named.bnk"}, 0, sheet_zero},
        {{"diff", "named.bnk:3", "named.bnk:3"}, 0, ""},
        {{"diff", "named.bnk:3", "named.bnk:4"}, 1, "Unison: 0 -> 1\n"},
        {{"diff", "named.bnk:5", "quoted.bnk:7"},
         1,
         "Osc Coarse Frequency: 0 -> 5\nFilt Cutoff Freq: 0 -> 127\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(join(c.args));
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.args[1] == "--values") {
            size_t last = r.out.rfind('\n', r.out.size() - 2);
            EXPECT_EQ(r.out.substr(last + 1), c.out);
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3);
        } else {
            EXPECT_EQ(r.out, c.out);
        }
        EXPECT_EQ(r.err, "");
    }
    // Every voice's sheet, one after another, each ending in a form feed.
    Outcome all = run({"print", "named.bnk"});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\f'), 3);
    EXPECT_EQ(all.out.substr(0, 18), "      NAME: Brass\n");
    EXPECT_EQ(all.out.substr(all.out.size() - sheet_zero.size()), sheet_zero);
}

// Backup writes the bank Save Synth would; it replaces a file only with --force; restore
// stores the voices where asked; convert rewrites a bank.
TEST_F(Cli, BackupRestoreAndConvertCarryTheVoices) {
    Outcome r = run({"backup", "--range", "2-4", "b.bnk"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");  // no progress bar when stderr is not a terminal
    std::string want = " 2\n 4\n";
    for (int v = 2; v <= 4; v++) want += blank_name() + with_bit6(program(v));
    EXPECT_EQ(file("b.bnk"), want);

    r = run({"backup", "--range", "7", "b.bnk"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(file("b.bnk"), want);
    r = run({"backup", "--force", "--range", "7", "b.bnk"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file("b.bnk"), " 7\n 7\n" + blank_name() + with_bit6(program(7)));

    r = run({"restore", "--to", "50", "named.bnk"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(program(50 + k), named_bank.substr(6 + 64 * k + 32, 32)) << k;
    r = run({"restore", "--range", "4-5", "--verify", "named.bnk"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(program(4), named_bank.substr(6 + 64 + 32, 32));

    r = run({"convert", "named.bnk", "copy.bnk"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file("copy.bnk"), named_bank);
}

// A name ending in .syx (any case) makes the instrument's own dumps, without names; the
// reader takes them back with blank names, and the hand-made fixture too.
TEST_F(Cli, SyxFilesAreWrittenByNameAndReadByContent) {
    auto dump = [](int n, const std::string &nibbles) {
        std::string d = "\xF0\x01\x05";
        d += (char)n;
        for (char c : nibbles) d += (char)(c & 0x0F);
        return d + "\xF7";
    };
    Outcome r = run({"backup", "--range", "3-4", "b.SYX"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file("b.SYX"), dump(3, program(3)) + dump(4, program(4)));

    r = run({"convert", "named.bnk", "n.syx"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "tonrix: .syx files keep no names\n");
    std::string dumps;
    for (int k = 0; k < 3; k++) dumps += dump(3 + k, named_bank.substr(6 + 64 * k + 32, 32));
    EXPECT_EQ(file("n.syx"), dumps);
    r = run({"convert", "n.syx", "back.bnk"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::string blank_names = " 3\n 5\n";  // the dumps' data as received from the instrument
    for (int k = 0; k < 3; k++)
        blank_names += blank_name() + with_bit6(named_bank.substr(6 + 64 * k + 32, 32));
    EXPECT_EQ(file("back.bnk"), blank_names);
    // A backup through a .syx file and back is the same file, byte for byte.
    ASSERT_EQ(run({"backup", "--range", "0-9", "x.bnk"}).status, 0);
    ASSERT_EQ(run({"convert", "x.bnk", "x.syx"}).status, 0);
    ASSERT_EQ(run({"convert", "x.syx", "y.bnk"}).status, 0);
    EXPECT_EQ(file("y.bnk"), file("x.bnk"));
    // What makes a .syx file no bank is told with the first byte that shows it.
    write_file(path("bad.syx"), dump(3, program(3)) + "x");
    r = run({"list", "bad.syx"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "tonrix: bad.syx: not a voice bank file: byte 37 (0x78) is outside any message\n");
    // Favourites with a gap: the voices there are listed, the one missing is told.
    write_file(path("gap.syx"), dump(3, program(3)) + dump(5, program(5)));
    r = run({"list", "gap.syx"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "3  \n5  \n");
    EXPECT_EQ(r.err, "tonrix: gap.syx: a voice of that range is missing from the file\n");
    write_file(path("twice.syx"), dump(3, program(3)) + dump(3, program(3)));
    r = run({"list", "twice.syx"});
    EXPECT_EQ(r.err, "tonrix: twice.syx: program 3 appears twice in the file\n");

    r = run({"list", TONRIX_SOURCE_DIR "/tests/voice/fixtures/three_voices.syx"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "5  \n6  \n7  \n");
}

// The instrument drops a store: the restore stores it again and it holds; one whose
// program takes no store at all is named and the restore fails; one that never answers
// fails the backup and leaves no file.
TEST_F(Cli, TransferFailuresAreToldAndLeaveNothingHalfDone) {
    Outcome r = run({"restore", "--verify", "named.bnk"}, "stuck=4");
    EXPECT_EQ(r.status, 1);
    const std::string differs = "tonrix: program 4 does not hold voice 4 as sent: nibbles ";
    const std::string summary = "tonrix: verify: 1 of 3 programs differ, stored twice: 4\n";
    EXPECT_EQ(r.err.substr(0, differs.size()), differs) << r.err;
    ASSERT_GE(r.err.size(), summary.size());
    EXPECT_EQ(r.err.substr(r.err.size() - summary.size()), summary);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    r = run({"restore", "named.bnk"}, "drop-store=4");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(program(4), named_bank.substr(6 + 64 + 32, 32));
    // Without the check the lost store goes unseen.
    r = run({"restore", "--no-verify", "--to", "40", "named.bnk"}, "drop-store=41");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(program(41), named_bank.substr(6 + 64 + 32, 32));

    r = run({"backup", "--range", "0-3", "b.bnk"}, "silent=3");  // voice 0 asked thrice
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tonrix: no reply from the synth for voice 0\n");
    EXPECT_EQ(file("b.bnk"), "<missing>");

    // A name that can take no file is refused before any voice is asked for.
    r = run({"backup", "--range", "0-3", "no/such/folder/b.bnk"}, "silent=3");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tonrix: no/such/folder/b.bnk: that file cannot be opened\n");

    r = run({"backup", "--range", "0-3", "b.bnk"}, "silent=2,sibling=3");  // retried
    EXPECT_EQ(r.status, 0) << r.err;
}

// --pace auto: an instrument that loses a store coming too soon after the one before is
// given a longer pause until its stores hold, and the pause that held is said; without it
// the restore lists the programs that still differ.
TEST_F(Cli, PaceAutoFindsThePauseThatHolds) {
    Outcome r = run({"--pace", "auto", "restore", "--to", "30", "named.bnk"}, "store-gap=60");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "tonrix: pace auto: a pause of 50 ms held\n");
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(program(30 + k), named_bank.substr(6 + 64 * k + 32, 32)) << k;
    r = run({"restore", "--to", "60", "named.bnk"}, "store-gap=60");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("tonrix: verify: "), std::string::npos) << r.err;
    r = run({"--pace", "auto", "restore", "--to", "70", "named.bnk"});
    EXPECT_EQ(r.err, "tonrix: pace auto: no pause was needed\n");
}

// capture records the panel's dumps as they come, whole, into a new file, and the library
// learns the programs among them; send gives a file back as it is, and refuses one that
// holds anything but whole system-exclusive messages.
TEST_F(Cli, CaptureRecordsWhatComesInAndSendGivesItBack) {
    Outcome r = run({"capture", "--idle", "1", "panel.syx"}, "panel-dump=200");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "tonrix: 101 messages, 3960 bytes into panel.syx\n");
    std::string captured = file("panel.syx");
    ASSERT_EQ(captured.size(), 3960u);
    for (int n : {0, 57, 99}) {
        std::string dump = captured.substr(37 * n, 37);
        EXPECT_EQ(dump.substr(0, 4), std::string("\xF0\x01\x05") + (char)n) << n;
        EXPECT_EQ(dump.substr(4, 32), program(n)) << n;
    }
    EXPECT_EQ(captured.substr(3700, 3), "\xF0\x01\x06");
    r = run({"library", "find", "--where", "cutoff>=0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("panel.syx"), std::string::npos) << r.out;

    r = run({"capture", "--idle", "1", "panel.syx"}, "panel-dump=200");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tonrix: panel.syx: that file exists already (--force replaces it)\n");
    r = run({"capture", "--idle", "1", "none.syx"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tonrix: nothing came in; no file written\n");
    EXPECT_EQ(file("none.syx"), "<missing>");

    // Every program changed, sent back: the instrument stores them all.
    std::string changed = captured;
    for (int n = 0; n < 100; n++) changed[37 * n + 4] = (char)(changed[37 * n + 4] ^ 0x0F);
    write_file(path("changed.syx"), changed);
    r = run({"send", "--pace", "1", "changed.syx"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "tonrix: 101 messages, 3960 bytes sent\n");
    for (int n : {0, 57, 99}) EXPECT_EQ(program(n), changed.substr(37 * n + 4, 32)) << n;

    write_file(path("bad.syx"), changed.substr(0, 37) + "\x90\x3C\x40");
    r = run({"send", "bad.syx"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "tonrix: bad.syx: not whole system-exclusive messages: byte 37 (0x90) is outside "
              "one\n");
    write_file(path("cut.syx"), changed.substr(0, 30));
    r = run({"send", "cut.syx"});
    EXPECT_EQ(r.err, "tonrix: cut.syx: not whole system-exclusive messages: it ends inside one\n");
}

// Ctrl-C during a transfer: it stops between voices, says where, and ends with 130; a
// backup writes nothing. Standard error is a terminal, so the progress bar shows; the
// interrupt is sent once the bar has shown a voice done, while the next one is under way
// (made slow by the instrument's replies, or by the pace after each store).
TEST_F(Cli, InterruptStopsBetweenVoices) {
    struct Case {
        std::vector<std::string> args;
        const char *switches;
        const char *bar;      // the progress after one voice
        const char *said;     // on stderr after the interrupt
        const char *or_said;  // the same, when the interrupt comes before the next store
        std::string files;
    };
    const Case cases[] = {
        {{"backup", "b.bnk"},
         "slow=40",
         "backup [",
         "tonrix: save stopped; no file written\r\n",
         nullptr,
         "named.bnk sixtrak.mem"},  // no file, no temporary file either
        {{"--pace", "1000", "restore", "--to", "20", "named.bnk"},
         "",
         "restore [",
         "tonrix: load stopped after voice 4 (program 21)\r\n",
         "tonrix: load stopped after voice 3 (program 20)\r\n",
         "named.bnk sixtrak.mem"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(join(c.args));
        bool sent = false;
        Outcome r = run_in_terminal(c.args, c.switches, [&](pid_t pid, const std::string &seen) {
            size_t bar = seen.find(c.bar);
            if (!sent && bar != std::string::npos && seen.find(" 1/", bar) != std::string::npos) {
                kill(pid, SIGINT);
                sent = true;
            }
        });
        ASSERT_TRUE(sent) << r.err;
        EXPECT_EQ(r.status, 130);
        EXPECT_TRUE(r.err.find(c.said) != std::string::npos ||
                    (c.or_said && r.err.find(c.or_said) != std::string::npos))
            << r.err;
        EXPECT_EQ(listing(), c.files);
    }
}

// On a terminal the transfers draw their bar, and --quiet keeps it off.
TEST_F(Cli, QuietKeepsTheTerminalClear) {
    auto nothing = [](pid_t, const std::string &) {};
    Outcome r = run_in_terminal({"backup", "--range", "0-2", "b.bnk"}, "", nothing);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("backup ["), std::string::npos) << r.err;
    r = run_in_terminal({"restore", "--quiet", "--verify", "b.bnk"}, "", nothing);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    r = run_in_terminal({"backup", "--quiet", "--range", "0-2", "q.bnk"}, "", nothing);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(file("q.bnk"), file("b.bnk"));
}

// A reader of standard output that goes away early (`tonrix list FILE | head -1`) ends
// the command quietly, with the status a shell gives a command a broken pipe ended.
TEST_F(Cli, AReaderThatLeavesEarlyEndsTheOutputQuietly) {
    for (const char *command : {"list", "print"}) {
        SCOPED_TRACE(command);
        const std::string err = path(".err");
        pid_t pid = start({command, "named.bnk"}, "", [&] {
            int p[2];
            if (pipe(p) != 0) _exit(125);
            close(p[0]);  // the reader is gone before the first byte
            dup2(p[1], 1);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(e, 2);
        });
        int status = -1;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 141);
        EXPECT_EQ(read_file(err), "");
        unlink(err.c_str());
    }
}

// "-" is standard input as a source and standard output as a destination, for every
// subcommand that takes a file; standard input is read once, however often it is named.
TEST_F(Cli, DashIsStandardInputAndOutput) {
    auto dump = [](int n, const std::string &nibbles) {
        std::string d = "\xF0\x01\x05";
        d += (char)n;
        for (char c : nibbles) d += (char)(c & 0x0F);
        return d + "\xF7";
    };
    std::string dumps;
    for (int k = 0; k < 3; k++) dumps += dump(3 + k, named_bank.substr(6 + 64 * k + 32, 32));
    ASSERT_EQ(run({"render", "--seconds", "0.1", "named.bnk:4", "ref.wav"}).status, 0);
    const std::string wav = file("ref.wav");
    ASSERT_EQ(wav.substr(0, 4), "RIFF");
    const std::string names_note = "tonrix: .syx files keep no names\n";
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string out, err;
    };
    const Case cases[] = {
        {{"list", "-"}, named_bank, 0, "3  Brass\n4  Strings\n5  \n", ""},
        {{"list", "--", "-"}, named_bank, 0, "3  Brass\n4  Strings\n5  \n", ""},
        {{"diff", "-:3", "-:4"}, named_bank, 1, "Unison: 0 -> 1\n", ""},
        {{"diff", "named.bnk:4", "-:4"}, named_bank, 0, "", ""},
        {{"convert", "-", "-"}, named_bank, 2, "", "tonrix: standard output needs --to bnk or"},
        {{"convert", "--to", "syx", "-", "-"}, named_bank, 0, dumps, names_note},
        {{"convert", "--to=bnk", "-", "-"}, dumps, 0, " 3\n 5\n" + std::string(), ""},
        {{"convert", "--to", "wav", "named.bnk", "-"}, "", 2, "", "tonrix: --to wants bnk or syx"},
        {{"render", "--seconds", "0.1", "-:4", "-"}, named_bank, 0, wav, ""},
        {{"list", "-"}, "not a bank", 1, "", "tonrix: standard input: that file is not a voice"},
        {{"list", "-"}, "", 1, "", "tonrix: standard input: that file is not a voice bank"},
        // A stream is read up to 1 MiB: a bank padded past it is refused as no bank.
        {{"list", "-"},
         named_bank + std::string(1 << 20, ' '),
         1,
         "",
         "tonrix: standard input: that is larger than the 1 MiB a bank can be\n"},
        {{"diff", "-:3", "-:9"}, named_bank, 2, "", "tonrix: file standard input has voices from"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(join(c.args));
        Outcome r = run_fed(c.args, c.input);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.args[0] == "convert" && c.args[1] == "--to=bnk") {
            EXPECT_EQ(r.out.substr(0, 6), c.out);  // the header, then blank-named records
            EXPECT_EQ(r.out.size(), 6u + 3 * 64);
        } else {
            EXPECT_EQ(r.out, c.out);
        }
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        }
    }
    // A bank from standard input into a file, and into the synthesizer.
    Outcome r = run_fed({"convert", "-", "n.syx"}, named_bank);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file("n.syx"), dumps);
    r = run_fed({"restore", "--to", "60", "-"}, dumps);
    EXPECT_EQ(r.status, 0) << r.err;
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(program(60 + k), named_bank.substr(6 + 64 * k + 32, 32)) << k;
    // A backup onto standard output, once the bank is whole, in the form --to asks for.
    r = run({"backup", "--range", "2-4", "--to", "bnk", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string want = " 2\n 4\n";
    for (int v = 2; v <= 4; v++) want += blank_name() + with_bit6(program(v));
    EXPECT_EQ(r.out, want);
    r = run({"backup", "--range", "0-3", "--to", "syx", "-"}, "silent=3");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(run({"backup", "-"}).status, 2);
}

// Named pipes given on the command line: a source is read whole once its writer comes; an
// output is written as it is, and one that nothing reads is refused at once, never waited
// on. Other files that are not regular are no outputs.
TEST_F(Cli, NamedPipesAreReadAndWrittenAndNeverWaitedOn) {
    const std::string fifo = path("p");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(run({"render", "--seconds", "0.1", "named.bnk:4", "ref.wav"}).status, 0);

    // Reads whatever comes through the pipe in another process, into `got`, while `body` runs.
    auto reading = [&](std::function<void()> body) {
        int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        EXPECT_GE(fd, 0);
        std::string got;
        std::thread reader([&] {
            for (;;) {
                pollfd p = {fd, POLLIN, 0};
                poll(&p, 1, -1);
                char buf[4096];
                ssize_t n = read(fd, buf, sizeof buf);
                if (n > 0) got.append(buf, (size_t)n);
                if (n == 0 && (p.revents & POLLHUP)) break;
            }
        });
        body();
        reader.join();
        close(fd);
        return got;
    };
    std::string got = reading([&] {
        Outcome r = run({"render", "--seconds", "0.1", "named.bnk:4", "p"});
        EXPECT_EQ(r.status, 0) << r.err;
    });
    EXPECT_EQ(got, file("ref.wav")) << "the pipe's WAV is not the file's";
    got = reading([&] {
        Outcome r = run({"convert", "--quiet", "named.bnk", "p"});
        EXPECT_EQ(r.status, 0) << r.err;
    });
    EXPECT_EQ(got, named_bank);

    // Nothing reads: refused at once, with nothing made.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *err;
    };
    const Case cases[] = {
        {{"render", "named.bnk:4", "p"}, 1, "tonrix: p: no program reads from that pipe\n"},
        {{"convert", "named.bnk", "p"}, 1, "tonrix: p: no program reads from that pipe\n"},
        {{"backup", "p"}, 1, "tonrix: p: no program reads from that pipe\n"},
        {{"--audio", "p.wav"}, 2, "tonrix: --audio: cannot create p.wav: no program reads"},
        {{"--audio", "no/\x1b[2J.wav"}, 2, "tonrix: --audio: cannot create no/\\x1b[2J.wav: "},
        {{"--library", "lib.wav", "--audio", "lib.wav"},
         2,
         "tonrix: --audio: lib.wav: that file is the voice library\n"},
        {{"convert", "named.bnk", "/dev/zero"},
         1,
         "tonrix: /dev/zero: that is not a file, a named pipe or \"-\"\n"},
        {{"render", "named.bnk:4", "/dev/zero"},
         1,
         "tonrix: /dev/zero: that is not a file, a named pipe or \"-\"\n"},
    };
    ASSERT_EQ(mkfifo(path("p.wav").c_str(), 0600), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(join(c.args));
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err.substr(0, strlen(c.err)), c.err);
    }

    // A source: the pipe's writer may come after the reader.
    pid_t writer = fork();
    if (writer == 0) {
        int fd = open(fifo.c_str(), O_WRONLY);
        ssize_t n = write(fd, named_bank.data(), named_bank.size());
        _exit(n == (ssize_t)named_bank.size() ? 0 : 1);
    }
    Outcome r = run({"list", "p"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "3  Brass\n4  Strings\n5  \n");
    int status = -1;
    waitpid(writer, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(listing(), "named.bnk p p.wav ref.wav sixtrak.mem");
}

// Render: a voice of the memory or of a bank file into a WAV file, and its refusals.
TEST_F(Cli, RenderPlaysAVoiceIntoAWavFile) {
    const std::string wav_head = std::string("RIFF", 4);
    Outcome r = run({"render", "--note", "57", "--seconds", "0.3", "--voice", "3", "m.wav"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string m = file("m.wav");
    EXPECT_EQ(m.substr(0, 4), wav_head);
    EXPECT_GT(m.size(), 44u + 4u * 48000 * 3 / 10) << "shorter than the note";
    EXPECT_EQ(run({"render", "--note", "57", "--seconds", "0.3", "--voice", "3", "m2.wav"}).status,
              0);
    EXPECT_EQ(file("m2.wav"), m) << "not the same samples on the second run";

    r = run({"render", "--seconds", "0.2", "named.bnk:4", "b.wav"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file("b.wav").substr(0, 4), wav_head);

    // 24 bits unless --bits says 16 or 32f, the render's own or the machine's; the
    // machine's --volume sets the level.
    struct Bits {
        std::vector<std::string> args;
        int bits, tag;
    };
    const Bits bits[] = {
        {{"render", "--seconds", "0.2", "named.bnk:4", "w24.wav"}, 24, 1},
        {{"render", "--bits", "16", "--seconds", "0.2", "named.bnk:4", "w16.wav"}, 16, 1},
        {{"--bits", "32f", "render", "--seconds", "0.2", "named.bnk:4", "w32.wav"}, 32, 3},
        {{"--bits", "16", "render", "--bits=24", "--seconds", "0.2", "named.bnk:4", "w.wav"},
         24,
         1},
    };
    for (const Bits &c : bits) {
        r = run(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string w = file(c.args.back());
        ASSERT_GT(w.size(), 44u);
        EXPECT_EQ((unsigned char)w[34], c.bits) << c.args.back();
        EXPECT_EQ((unsigned char)w[20], c.tag) << c.args.back();
    }
    auto peak = [&](const std::string &name) {
        int rate = 0, channels = 0, format = -1;
        std::vector<float> s(48000 * 2 * 20);
        long frames =
            wav_read(path(name).c_str(), &rate, &channels, &format, s.data(), (long)s.size());
        float p = 0;
        for (long i = 0; i < frames * channels && i < (long)s.size(); i++)
            p = std::max(p, fabsf(s[(size_t)i]));
        return p;
    };
    ASSERT_EQ(run({"render", "--seconds", "0.2", "--voice", "3", "v0.wav"}).status, 0);
    r = run({"--volume", "-6", "render", "--seconds", "0.2", "--voice", "3", "v6.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_GT(peak("v0.wav"), 0.01);
    EXPECT_NEAR(peak("v6.wav") / peak("v0.wav"), 0.501, 0.01);

    struct Case {
        std::vector<std::string> args;
        int status;
        const char *err;  // the start of standard error
    };
    const Case cases[] = {
        {{"render", "--voice", "3"}, 2, "tonrix: a file name is needed\n"},
        {{"render", "--voice", "3", "a.wav", "b.wav"}, 2, "tonrix: --voice N takes only OUT.wav\n"},
        {{"render", "named.bnk:4"}, 2, "tonrix: SOURCE and OUT.wav are needed\n"},
        {{"render", "--voice", "100", "x.wav"}, 2, "tonrix: --voice wants a voice number\n"},
        {{"render", "--note", "128", "--voice", "1", "x.wav"}, 2, "tonrix: --note wants"},
        {{"render", "--velocity", "0", "--voice", "1", "x.wav"}, 2, "tonrix: --velocity wants"},
        {{"render", "--seconds", "x", "--voice", "1", "x.wav"}, 2, "tonrix: --seconds wants"},
        {{"render", "--bits", "8", "--voice", "1", "x.wav"},
         2,
         "tonrix: --bits wants 16, 24 or 32f"},
        {{"render", "named.bnk", "x.wav"}, 1, "tonrix: named.bnk: not FILE:N"},
        {{"render", "named.bnk:9", "x.wav"}, 1, "tonrix: file named.bnk has voices from 3 to 5\n"},
        {{"render", "missing.bnk:3", "x.wav"},
         1,
         "tonrix: missing.bnk: that file does not exist\n"},
        {{"render", "named.bnk:3", "no/such/x.wav"}, 1, "tonrix: cannot create no/such/x.wav"},
        {{"--midi", "none", "render", "--voice", "1", "x.wav"},
         1,
         "tonrix: --voice plays the emulated"},
    };
    for (const Case &c : cases) {
        Outcome o = run(c.args);
        EXPECT_EQ(o.status, c.status) << join(c.args) << "\n" << o.err;
        EXPECT_EQ(o.err.substr(0, strlen(c.err)), c.err) << join(c.args);
    }
    EXPECT_EQ(file("x.wav"), "<missing>");
}

// Render makes a new file; an existing one is replaced only with --force, and the file the
// voice comes from never, under any of its names.
TEST_F(Cli, RenderNeverWritesOverAFileUnasked) {
    write_file(path("old.wav"), "OLD");
    ASSERT_EQ(symlink("named.bnk", path("sym.bnk").c_str()), 0);
    ASSERT_EQ(link(path("named.bnk").c_str(), path("hard.bnk").c_str()), 0);
    ASSERT_EQ(run({"render", "--seconds", "0", "--voice", "1", "m.wav"}).status, 0);
    const std::string memory = file("sixtrak.mem");
    struct Case {
        std::vector<std::string> args;
        const char *err;
    };
    const Case cases[] = {
        {{"render", "--seconds", "0", "named.bnk:4", "old.wav"},
         "tonrix: old.wav: that file already exists\n"},
        {{"render", "--seconds", "0", "--force", "named.bnk:4", "named.bnk"},
         "tonrix: named.bnk: that file holds the voice to be played\n"},
        {{"render", "--seconds", "0", "--force", "named.bnk:4", "sym.bnk"},
         "tonrix: sym.bnk: that file holds the voice to be played\n"},
        {{"render", "--seconds", "0", "--force", "sym.bnk:4", "hard.bnk"},
         "tonrix: hard.bnk: that file holds the voice to be played\n"},
        {{"render", "--seconds", "0", "--force", "--voice", "1", "sixtrak.mem"},
         "tonrix: sixtrak.mem: that file holds the voice to be played\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(join(c.args));
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(file("old.wav"), "OLD");
    EXPECT_EQ(file("named.bnk"), named_bank);
    EXPECT_EQ(file("sixtrak.mem"), memory);
    Outcome r = run({"render", "--seconds", "0", "--force", "named.bnk:4", "old.wav"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file("old.wav").substr(0, 4), "RIFF");
    // A new file that cannot take the samples (a file size limit, as a full disk) is not
    // left behind.
    pid_t pid = start({"render", "--seconds", "0.5", "named.bnk:4", "cut.wav"}, "", [] {
        rlimit limit = {10000, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
    });
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(file("cut.wav"), "<missing>");
}

// No output takes a file the program holds as its own, forced or not, by its name, a link
// or a hard link: the library and its journal, the instrument's memory, the settings
// file, the command's own source. The null device and /dev/stdout are outputs as scripts
// use them.
TEST_F(Cli, NoOutputTakesTheProgramsOwnFiles) {
    ASSERT_EQ(run({"list", "named.bnk"}).status, 0);  // the library made
    ASSERT_EQ(run({"restore", "named.bnk"}).status, 0);
    write_file(path("tonrix.conf"), "# settings\n");
    ASSERT_EQ(symlink("library.sqlite", path("lib.link").c_str()), 0);
    ASSERT_EQ(link(path("sixtrak.mem").c_str(), path("mem.hard").c_str()), 0);
    ASSERT_EQ(symlink("library.sqlite-wal", path("wal.link").c_str()), 0);
    const std::string memory = file("sixtrak.mem");
    struct Case {
        std::vector<std::string> args;
        const char *err;
    };
    const char *lib = "that file is the voice library\n";
    const char *journal = "that file is the voice library's journal\n";
    const char *mem = "that file is the emulated Six-Trak's memory\n";
    const Case cases[] = {
        {{"library", "export", "--ids", "1", "--force", "library.sqlite"}, lib},
        {{"library", "export", "--ids", "1", "library.sqlite-wal"}, journal},
        {{"library", "export", "--ids", "1", "--force", "library.sqlite-shm"}, journal},
        {{"library", "export", "--ids", "1", "--force", "wal.link"}, journal},
        {{"backup", "--force", "library.sqlite"}, lib},
        {{"backup", "--force", "--range", "0-1", "lib.link"}, lib},
        {{"backup", "--force", "mem.hard"}, mem},
        {{"render", "--seconds", "0", "--force", "named.bnk:4", "library.sqlite"}, lib},
        {{"render", "--seconds", "0", "--force", "named.bnk:4", "lib.link"}, lib},
        {{"convert", "--force", "named.bnk", "lib.link"}, lib},
        {{"convert", "--force", "named.bnk", "mem.hard"}, mem},
        {{"convert", "--force", "named.bnk", "sixtrak.mem"}, mem},
        {{"--config", "tonrix.conf", "convert", "--force", "named.bnk", "tonrix.conf"},
         "that file is the settings file\n"},
        {{"convert", "--force", "named.bnk", "named.bnk"},
         "that file is the bank being converted\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(join(c.args));
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, 1);
        const std::string &out = c.args.back();
        EXPECT_EQ(r.err, "tonrix: " + out + ": " + c.err);
    }
    EXPECT_EQ(file("library.sqlite").substr(0, 16), std::string("SQLite format 3\0", 16));
    EXPECT_EQ(file("sixtrak.mem"), memory);
    EXPECT_EQ(file("tonrix.conf"), "# settings\n");
    EXPECT_EQ(file("named.bnk"), named_bank);
    Outcome r = run({"library", "find"});
    EXPECT_EQ(r.status, 0) << r.err;

    // The null device takes anything; /dev/stdout is standard output, a file here.
    r = run({"convert", "named.bnk", "/dev/null"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = run({"library", "export", "--ids", "1", "/dev/null"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = run({"render", "--seconds", "0", "named.bnk:4", "/dev/null"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = run({"convert", "named.bnk", "/dev/stdout", "--to", "bnk"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, named_bank);
}

// Names and values that a plain bank does not have: values above their range are marked,
// and a name's control bytes never reach the terminal or the printer.
TEST_F(Cli, ListAndPrintShowOddVoicesSafely) {
    std::string over = packed({{0, 63}, {28, 3}, {19, 127}});
    write_file(path("odd.bnk"),
               " 0\n 1\n" + record("Over", over) + record("\x1b[2J\nNAME\x7f", packed({})));
    Outcome r = run({"list", "--values", "odd.bnk"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string line = r.out.substr(0, r.out.find('\n'));
    EXPECT_EQ(line.substr(0, 12), "0  Over\t63!\t");
    EXPECT_NE(line.find("\t127\t"), std::string::npos) << line;  // the cutoff's 127 is no mark
    EXPECT_EQ(std::count(line.begin(), line.end(), '!'), 2) << line;
    r = run({"list", "--json", "odd.bnk"});
    EXPECT_NE(r.out.find("}, \"over\": {\"Osc Coarse Frequency\": true, \"Filt Keyboard Amt\": "
                         "true}},\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("over", r.out.find("over") + 4), std::string::npos)
        << "voice 1 is in range";
    r = run({"print", "--voice", "1", "odd.bnk"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 23), "      NAME:  [2J NAME \n");
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 51);
}

// What the user's data puts on a terminal or in a message (file names, tags, notes,
// --where's text) shows its control bytes, DEL and C1 controls as \xNN; print draws a
// name's bytes beyond ASCII as list does, in their code page's glyphs.
TEST_F(Cli, TheUsersBytesReachTheTerminalEscaped) {
    const std::string odd = "e\x1b[2J\x1b]0;t\x07\xc2\x9b.bnk";
    const std::string odd_shown = "e\\x1b[2J\\x1b]0;t\\x07\\xc2\\x9b.bnk";
    write_file(path(odd), named_bank);
    ASSERT_EQ(run({"library", "import", odd}).status, 0);
    ASSERT_EQ(run({"library", "tag", "1", "a\x1b[1mb"}).status, 0);
    ASSERT_EQ(run({"library", "note", "1", "n\x1b[2J\x7f"}).status, 0);
    struct Case {
        std::vector<std::string> args;
        std::string out, err;  // what each holds
    };
    const Case cases[] = {
        {{"list", "no\x1b[2J.bnk"}, "", "tonrix: no\\x1b[2J.bnk: that file does not exist\n"},
        {{"library", "find"}, odd_shown, ""},
        {{"library", "find"}, "a\\x1b[1mb", ""},
        {{"library", "show", "1"}, "note: n\\x1b[2J\\x7f\n", ""},
        {{"library", "show", "1"}, odd_shown, ""},
        {{"library", "find", "--where", "x\x1b]0;\x9b"}, "", "not a comparison: x\\x1b]0;\\x9b\n"},
        {{"convert", "named.bnk", "no/\x1b[2J.bnk"}, "", "tonrix: no/\\x1b[2J.bnk: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(join(c.args));
        Outcome r = run(c.args);
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        for (const std::string &text : {r.out, r.err})
            for (unsigned char b : {0x1b, 0x07, 0x7f, 0x9b})
                EXPECT_EQ(text.find((char)b), std::string::npos) << text;
    }
    // Name bytes 0x9B (the 8-bit CSI) and 0xE9 on standard output: their glyphs, U+00A2
    // and U+0398, as list shows them.
    write_file(path("high.bnk"), " 0\n 0\n" + record("A\x9b\xe9", packed({})));
    Outcome r = run({"print", "high.bnk"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("NAME: A\xc2\xa2\xce\x98\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x9b'), std::string::npos);
    r = run({"list", "high.bnk"});
    EXPECT_EQ(r.out, "0  A\xc2\xa2\xce\x98\n");
}

// Output that cannot be written is told; diff's 1 is an answer, so it fails with 2.
TEST_F(Cli, AFailedWriteOfStandardOutputIsTold) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"diff", "named.bnk:3", "named.bnk:4"}, 2},
        {{"list", "named.bnk"}, 1},
        {{"print", "named.bnk"}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(join(c.args));
        const std::string err = path(".err");
        pid_t pid = start(c.args, "", [&] {
            int full = open("/dev/full", O_WRONLY);
            dup2(full, 1);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(e, 2);
        });
        int status = -1;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_EQ(read_file(err), "tonrix: standard output cannot be written\n");
        unlink(err.c_str());
    }
}

// A file replaced with --force keeps the form it has, whatever its name says.
TEST_F(Cli, ForceKeepsTheFormOfTheFileReplaced) {
    ASSERT_EQ(run({"backup", "--range", "3-4", "dumps.syx"}).status, 0);
    const std::string dumps = file("dumps.syx");
    ASSERT_EQ(dumps.substr(0, 1), "\xF0");
    write_file(path("b.bnk"), dumps);
    Outcome r = run({"backup", "--force", "--range", "3-4", "b.bnk"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file("b.bnk"), dumps);
    write_file(path("c.bnk"), dumps);
    r = run({"convert", "--force", "b.bnk", "c.bnk"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file("c.bnk"), dumps);
    write_file(path("named.syx"), named_bank);
    r = run({"convert", "--force", "dumps.syx", "named.syx"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file("named.syx").substr(0, 6), " 3\n 4\n") << "a voice bank file stays one";
}

// The command line takes voices as values: list, print, diff and render, run in this
// process, leave the screens' current voice as it was.
TEST_F(Cli, LeavesTheCurrentVoiceAlone) {
    for (int i = 0; i < PARAM_COUNT; i++) param_values[i] = (int16_t)(40 + i);
    memset(packed_voice, 'P', 32);
    memset(voice_name, 'N', sizeof voice_name);
    const std::vector<int16_t> values(param_values, param_values + PARAM_COUNT);
    const std::string packed_before(packed_voice, sizeof packed_voice);
    const std::string name_before(voice_name, sizeof voice_name);
    const std::string bank = path("named.bnk");
    const std::vector<std::vector<std::string>> runs = {
        {"list", "--values", bank},
        {"list", "--json", bank},
        {"print", bank},
        {"diff", bank + ":3", bank + ":4"},
        {"render", "--seconds", "0", bank + ":4", path("r.wav")},
    };
    fflush(stdout);
    int kept_stdout = dup(STDOUT_FILENO);
    int null_fd = open("/dev/null", O_WRONLY);
    ASSERT_GE(kept_stdout, 0);
    ASSERT_GE(null_fd, 0);
    for (const std::vector<std::string> &args : runs) {
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        dup2(null_fd, STDOUT_FILENO);
        int status = cli_main((int)args.size(), argv.data(), nullptr);
        fflush(stdout);
        dup2(kept_stdout, STDOUT_FILENO);
        SCOPED_TRACE(join(args));
        EXPECT_LE(status, 1);
        EXPECT_EQ(std::vector<int16_t>(param_values, param_values + PARAM_COUNT), values);
        EXPECT_EQ(std::string(packed_voice, sizeof packed_voice), packed_before);
        EXPECT_EQ(std::string(voice_name, sizeof voice_name), name_before);
    }
    EXPECT_EQ(file("r.wav").substr(0, 4), "RIFF");
    close(null_fd);
    close(kept_stdout);
}

}  // namespace

namespace {

// The voices of a bank file the command line wrote, as 36 values each, and their names.
struct Written {
    Bank bank;
    std::vector<std::vector<int>> values;
    std::vector<std::string> names;
};

std::unique_ptr<Written> written(const std::string &file) {
    auto w = std::make_unique<Written>();
    if (bank_load_unseen(file.c_str(), &w->bank) != BANK_OK) return w;
    for (int v = w->bank.first; v <= w->bank.last; v++) {
        Voice voice;
        if (voice_from_bank(&voice, &w->bank, v) != 0) continue;
        w->values.emplace_back(voice.values, voice.values + PARAM_COUNT);
        std::string name(voice.name, strnlen(voice.name, 32));
        while (!name.empty() && name.back() == ' ') name.pop_back();
        w->names.push_back(name);
    }
    return w;
}

}  // namespace

// vary writes K variations of a voice, all in range, the locked values kept, the same for
// a seed; its options are checked; the bank is recorded in the library.
TEST_F(Cli, VaryWritesVariationsThatASeedRepeats) {
    Outcome r = run({"vary", "--seed", "9", "--count", "12", "--amount", "lot", "--lock",
                     "cutoff,unison", "named.bnk:3", "v.bnk"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto w = written(path("v.bnk"));
    ASSERT_EQ(w->values.size(), 12u);
    EXPECT_EQ(w->bank.first, 0);
    EXPECT_EQ(w->names[0], "Brass v01");
    EXPECT_EQ(w->names[11], "Brass v12");
    std::vector<int> brass(PARAM_COUNT, 0);
    brass[19] = 100;
    for (const auto &v : w->values) {
        EXPECT_NE(v, brass);
        EXPECT_EQ(v[19], 100) << "cutoff locked";
        EXPECT_EQ(v[35], 0) << "unison locked";
        for (int i = 0; i < PARAM_COUNT; i++) EXPECT_LE(v[i], param_table[i].max) << i;
    }
    // The same seed: the same bank, to standard output too; another seed: another.
    Outcome again = run({"vary", "--seed", "9", "--count", "12", "--amount", "4", "--lock",
                         "cutoff,unison", "--to", "bnk", "named.bnk:3", "-"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, file("v.bnk"));
    EXPECT_EQ(run({"vary", "--seed", "10", "named.bnk:3", "w.bnk"}).status, 0);
    EXPECT_NE(file("w.bnk").substr(0, 70), file("v.bnk").substr(0, 70));
    EXPECT_EQ(written(path("w.bnk"))->values.size(), 8u) << "eight by default";
    // Recorded as any bank written is.
    Outcome found = run({"library", "find", "v12"});
    EXPECT_NE(found.out.find("Brass v12"), std::string::npos) << found.out << found.err;

    struct Bad {
        std::vector<std::string> args;
        std::string said;
    };
    const Bad bad[] = {
        {{"vary", "--count", "101", "named.bnk:3", "x.bnk"}, "--count takes 1 to 100"},
        {{"vary", "--amount", "huge", "named.bnk:3", "x.bnk"}, "--amount takes 1 to 5"},
        {{"vary", "--lock", "attack", "named.bnk:3", "x.bnk"}, "attack names more than one"},
        {{"vary", "--seed", "-3", "named.bnk:3", "x.bnk"}, "--seed takes a whole number"},
        {{"vary", "named.bnk:3", "v.bnk"}, "v.bnk"},  // no --force: kept
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(join(b.args));
        Outcome o = run(b.args);
        EXPECT_NE(o.status, 0);
        EXPECT_NE(o.err.find(b.said), std::string::npos) << o.err;
    }
    EXPECT_EQ(file("v.bnk"), again.out) << "an existing bank is kept";
}

// morph writes the K voices from A to B, its switches turning at the middle.
TEST_F(Cli, MorphWritesTheVoicesFromAToB) {
    write_file(path("ends.bnk"), " 0\n 1\n" + record("Dark", packed({{19, 0}, {35, 0}})) +
                                     record("Open", packed({{19, 120}, {35, 1}})));
    Outcome r = run({"morph", "--steps", "5", "ends.bnk:0", "ends.bnk:1", "m.bnk"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto w = written(path("m.bnk"));
    ASSERT_EQ(w->values.size(), 5u);
    const int cutoff[] = {0, 30, 60, 90, 120}, unison[] = {0, 0, 1, 1, 1};
    for (int k = 0; k < 5; k++) {
        EXPECT_EQ(w->values[k][19], cutoff[k]) << k;
        EXPECT_EQ(w->values[k][35], unison[k]) << k;
        EXPECT_EQ(w->names[k], "Dark>Open 0" + std::to_string(k + 1));
    }
    Outcome locked =
        run({"morph", "--lock", "unison", "--to", "syx", "ends.bnk:0", "ends.bnk:1", "-"});
    EXPECT_EQ(locked.status, 0) << locked.err;
    write_file(path("l.syx"), locked.out);
    auto l = written(path("l.syx"));
    ASSERT_EQ(l->values.size(), 8u);
    for (const auto &v : l->values) EXPECT_EQ(v[35], 0);
    EXPECT_EQ(l->values[7][19], 120);
    EXPECT_EQ(run({"morph", "--steps", "1", "ends.bnk:0", "ends.bnk:1", "x.bnk"}).status, 2);
    EXPECT_EQ(run({"morph", "ends.bnk:0", "x.bnk"}).status, 2);
}
