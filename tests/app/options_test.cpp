// The machine's options and the settings file: lines taken or refused with the file's
// name and line, the command line over the file, and the program's own answers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/options.h"
#include "tests/files.h"

namespace {

// What a call wrote on its error stream.
struct Messages {
    // Members are initialised in the order they stand, so text and size must come before fp, whose
    // initialiser hands their addresses to the stream. Pass a Messages by reference, as the
    // helpers here do: a copy would close the same stream and free the same text a second time.
    char *text = nullptr;
    size_t size = 0;
    FILE *fp = open_memstream(&text, &size);
    std::string str() {
        // A memory stream brings text and size up to date only when it is flushed or closed, so
        // without this the last message could be missing.
        fflush(fp);
        return text ? text : "";
    }
    ~Messages() {
        // The close comes first because it may still write to the buffer and move it; the buffer
        // then belongs to the caller, who frees it.
        fclose(fp);
        free(text);
    }
};

// Reads `settings` as the settings file "t.conf". Returns options_read_settings' result.
int read_settings(const std::string &settings, Messages &err) {
    // The size is passed, so the stream ends at the last character of the text, with or without a
    // newline there. The cast drops const only to fit the parameter; the stream is opened for
    // reading.
    FILE *fp = fmemopen((void *)settings.data(), settings.size(), "r");
    int r = options_read_settings(fp, "t.conf", err.fp);
    fclose(fp);
    return r;
}

// args is taken by value, so the program's name can be put in front without changing the caller's
// list.
int parse(std::vector<const char *> args, Messages &err) {
    args.insert(args.begin(), "tonrix");
    // The cast is only for argv's type: the strings are literals, so options_parse must not write
    // into them.
    return options_parse((int)args.size(), const_cast<char **>(args.data()), err.fp);
}

struct SettingsCase {
    // The whole content of a file, so one case may hold several lines.
    const char *text;
    Option option;      // the setting looked at when taken
    const char *value;  // its value then
    int line;           // the line it came from
};

TEST(Settings, GoodLinesAreTakenWithTheirLine) {
    const SettingsCase cases[] = {
        {"pace = 150\n", OPTION_PACE, "150", 1},
        {"volume = -6\n", OPTION_VOLUME, "-6", 1},
        {"bits = 32f\n", OPTION_BITS, "32f", 1},
        {"spread = no\n", OPTION_SPREAD, "no", 1},
        {"  pace=0  \n", OPTION_PACE, "0", 1},
        {"pace = 1000", OPTION_PACE, "1000", 1},  // no newline at the end
        {"pace = 10000\n", OPTION_PACE, "10000", 1},
        {"# a comment\n\n   # another\n\tpace = 7\n", OPTION_PACE, "7", 4},
        {"pace = 5\r\n", OPTION_PACE, "5", 1},
        {"pace = 1\npace = 2\n", OPTION_PACE, "2", 2},  // the last one holds
        {"midi = USB MIDI Interface 1:0\n", OPTION_MIDI, "USB MIDI Interface 1:0", 1},
        {"midi = none\n", OPTION_MIDI, "none", 1},
        {"printer = |lp -d office # not a comment\n", OPTION_PRINTER,
         "|lp -d office # not a comment", 1},
        {"synth-memory = /tmp/my = memory.mem\n", OPTION_SYNTH_MEMORY, "/tmp/my = memory.mem", 1},
        {"mouse = no\n", OPTION_MOUSE, "no", 1},
        // Quotes around a whole value, a home folder, a byte order mark.
        {"midi = \"USB MIDI\"\n", OPTION_MIDI, "USB MIDI", 1},
        {"printer = '|lp -d \"x y\"'\n", OPTION_PRINTER, "|lp -d \"x y\"", 1},
        {"midi = \"USB MIDI\n", OPTION_MIDI, "\"USB MIDI", 1},
        {"synth-memory = ~/s.mem\n", OPTION_SYNTH_MEMORY, "/home/tester/s.mem", 1},
        {"audio = \"~/take one.wav\"\n", OPTION_AUDIO, "/home/tester/take one.wav", 1},
        {"printer = ~user/x.prn\n", OPTION_PRINTER, "~user/x.prn", 1},
        {"midi = ~/x\n", OPTION_MIDI, "~/x", 1},  // a port's name, no file's
        {"\xEF\xBB\xBFpace = 5\n", OPTION_PACE, "5", 1},
    };
    setenv("HOME", "/home/tester", 1);
    for (const SettingsCase &c : cases) {
        options_reset();
        Messages err;
        EXPECT_EQ(read_settings(c.text, err), 0) << c.text;
        EXPECT_EQ(err.str(), "") << c.text;
        ASSERT_NE(option_text(c.option), nullptr) << c.text;
        EXPECT_STREQ(option_text(c.option), c.value) << c.text;
        EXPECT_EQ(option_origin(c.option), ORIGIN_FILE) << c.text;
    }
    options_reset();
    Messages err;
    read_settings("# pace\nmouse = no\npace = 42\n", err);
    EXPECT_EQ(option_number(OPTION_PACE), 42);
    EXPECT_EQ(option_number(OPTION_MOUSE), 0);
}

TEST(Settings, BadLinesAreOneMessageWithFileAndLine) {
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"colour = blue\n", "tonrix: t.conf:1: unknown setting: colour\n"},
        {"# fine\n\nPace = 5\n", "tonrix: t.conf:3: unknown setting: Pace\n"},
        {"help = yes\n", "tonrix: t.conf:1: unknown setting: help\n"},
        {"config = other.conf\n", "tonrix: t.conf:1: unknown setting: config\n"},
        {"no-mouse = yes\n", "tonrix: t.conf:1: unknown setting: no-mouse\n"},
        {"pace = 10001\n", "tonrix: t.conf:1: pace takes 0 to 10000 milliseconds or auto: 10001\n"},
        {"pace = -1\n", "tonrix: t.conf:1: pace takes 0 to 10000 milliseconds or auto: -1\n"},
        {"pace = 12ms\n", "tonrix: t.conf:1: pace takes 0 to 10000 milliseconds or auto: 12ms\n"},
        {"pace = 99999999999999999999\n",
         "tonrix: t.conf:1: pace takes 0 to 10000 milliseconds or auto: 99999999999999999999\n"},
        {"pace =\n", "tonrix: t.conf:1: pace takes 0 to 10000 milliseconds or auto: \n"},
        {"mouse = maybe\n", "tonrix: t.conf:1: mouse takes yes or no: maybe\n"},
        {"volume = 13\n", "tonrix: t.conf:1: volume takes -60 to 12 dB: 13\n"},
        {"volume = -61\n", "tonrix: t.conf:1: volume takes -60 to 12 dB: -61\n"},
        {"bits = 8\n", "tonrix: t.conf:1: bits takes 16, 24 or 32f: 8\n"},
        {"spread = some\n", "tonrix: t.conf:1: spread takes yes or no: some\n"},
        {"printer = \n", "tonrix: t.conf:1: printer takes a file name or '|command': \n"},
        {"pace 5\n", "tonrix: t.conf:1: not a setting (key = value): pace 5\n"},
        {"mouse = \"\"\n", "tonrix: t.conf:1: mouse takes yes or no: \n"},
        {"pace = 1\n\xEF\xBB\xBFpace = 2\n",
         "tonrix: t.conf:2: unknown setting: \xEF\xBB\xBFpace\n"},  // only the file's start
        {"pace = 5\n= 5\n", "tonrix: t.conf:2: unknown setting: \n"},
        {"pace = 5\ncolour = blue\npace = x\n", "tonrix: t.conf:2: unknown setting: colour\n"},
        // what is not printable text shows as \xNN, never raw on the user's terminal
        {"mouse = \x1b[2J\x07\n", "tonrix: t.conf:1: mouse takes yes or no: \\x1b[2J\\x07\n"},
        {"\x9b"
         "31m = 1\n",
         "tonrix: t.conf:1: unknown setting: \\x9b31m\n"},
        {"\xc2\x9b"
         "2J\x7f\n",
         "tonrix: t.conf:1: not a setting (key = value): \\xc2\\x9b2J\\x7f\n"},
        {"caf\xc3\xa9 = 1\n", "tonrix: t.conf:1: unknown setting: caf\xc3\xa9\n"},
        {"\xff\xc3 = 1\n", "tonrix: t.conf:1: unknown setting: \\xff\\xc3\n"},
    };
    for (const auto &c : cases) {
        options_reset();
        Messages err;
        EXPECT_EQ(read_settings(c.text, err), -1) << c.text;
        EXPECT_EQ(err.str(), c.message) << c.text;
    }
}

TEST(Options, CommandLineIsTakenOrRefusedWithItsReason) {
    const struct {
        std::vector<const char *> args;
        int result;
        const char *message;
    } cases[] = {
        {{"--pace", "5"}, 3, ""},
        {{"--pace=5", "--no-mouse", "--printer", "|lp"}, 5, ""},
        {{"--mouse=no", "--midi=none"}, 3, ""},
        {{"--mouse=maybe"}, OPTIONS_USAGE_ERROR, "tonrix: --mouse takes yes or no: maybe\n"},
        {{"--no-mouse=yes"}, OPTIONS_USAGE_ERROR, "tonrix: unknown option: --no-mouse=yes\n"},
        // A subcommand's option before the command: where it goes, with its value.
        {{"--json", "list", "f"},
         OPTIONS_MISPLACED,
         "tonrix: --json belongs to list: put it after the command (tonrix list --json ...)\n"},
        {{"--midi", "none", "--range=1-3", "restore", "f"},
         OPTIONS_MISPLACED,
         "tonrix: --range belongs to backup and restore: put it after the command (tonrix "
         "restore --range=1-3 ...)\n"},
        {{"--voice", "3", "x"},
         OPTIONS_MISPLACED,
         "tonrix: --voice belongs to print and render: put it after the command (tonrix print "
         "--voice 3 ...)\n"},
        {{"--midi", "none", "render", "--pace", "x"}, 3, ""},  // a subcommand's own
        {{"--", "--pace"}, 2, ""},
        {{"--pace"}, OPTIONS_USAGE_ERROR, "tonrix: missing value for: --pace\n"},
        {{"--pace", "10001"},
         OPTIONS_USAGE_ERROR,
         "tonrix: --pace takes 0 to 10000 milliseconds or auto: 10001\n"},
        {{"--pace", "auto"}, 3, ""},
        {{"--channel", "16", "--reply-timeout=400"}, 4, ""},
        {{"--channel", "0"}, OPTIONS_USAGE_ERROR, "tonrix: --channel takes 1 to 16: 0\n"},
        {{"--channel=17"}, OPTIONS_USAGE_ERROR, "tonrix: --channel takes 1 to 16: 17\n"},
        {{"--reply-timeout", "4"},
         OPTIONS_USAGE_ERROR,
         "tonrix: --reply-timeout takes 5 to 10000 milliseconds: 4\n"},
        {{"--printer="},
         OPTIONS_USAGE_ERROR,
         "tonrix: --printer takes a file name or '|command': \n"},
        {{"--bogus"}, OPTIONS_USAGE_ERROR, "tonrix: unknown option: --bogus\n"},
        {{"--no-pace"}, OPTIONS_USAGE_ERROR, "tonrix: unknown option: --no-pace\n"},
        {{"--help=1"}, OPTIONS_USAGE_ERROR, "tonrix: --help takes no value\n"},
        {{"-x"}, OPTIONS_USAGE_ERROR, "tonrix: unknown option: -x\n"},
        {{"--help", "--bogus"}, OPTIONS_HELP, ""},
        {{"-h"}, OPTIONS_HELP, ""},
        {{"--pace", "5", "--version"}, OPTIONS_VERSION, ""},
    };
    for (const auto &c : cases) {
        options_reset();
        Messages err;
        std::string args;
        for (const char *a : c.args) args += std::string(" ") + a;
        EXPECT_EQ(parse(c.args, err), c.result) << args;
        EXPECT_EQ(err.str(), c.message) << args;
    }
}

// A row names only what is its own: a range (below zero too), a list of words, a list
// with a check besides; the message's words come from the row.
TEST(Options, ARowsRangeAndChoicesCheckTheValueAndSayWhatItTakes) {
    const OptionDef channel = {.option = OPTION_COUNT,
                               .name = "channel",
                               .kind = OPTION_NUMBER,
                               .min = 1,
                               .max = 16,
                               .usage = ""};
    const OptionDef volume = {.option = OPTION_COUNT,
                              .name = "volume",
                              .kind = OPTION_NUMBER,
                              .min = -60,
                              .max = 6,
                              .unit = "dB",
                              .usage = ""};
    const OptionDef bits = {
        .option = OPTION_COUNT, .name = "bits", .choices = "16|24|32f", .usage = ""};
    const OptionDef side = {.option = OPTION_COUNT, .name = "side", .choices = "a|b", .usage = ""};
    const OptionDef audio = option_table[OPTION_AUDIO];
    const struct {
        const OptionDef *row;
        std::vector<const char *> good, bad;
    } cases[] = {
        {&channel, {"1", "16", "016"}, {"0", "17", "-1", "", "1 "}},
        {&volume, {"-60", "-0", "0", "6"}, {"-61", "7", "-", "--1", "+1", "1-", "-99999999999"}},
        {&bits, {"16", "24", "32f"}, {"32", "1", "f", "16|24", ""}},
        {&option_table[OPTION_PACE],
         {"0", "10000", "00010000", "auto"},
         {"-0", "-1", "10001", "Auto"}},
        {&audio, {"jack", "none", "a.WAV"}, {"jac", "jack|none", ".wav"}},
    };
    for (const auto &c : cases) {
        for (const char *v : c.good)
            EXPECT_EQ(option_check_value(c.row, v), 0) << c.row->name << " " << v;
        for (const char *v : c.bad)
            EXPECT_EQ(option_check_value(c.row, v), -1) << c.row->name << " \"" << v << "\"";
    }
    const struct {
        const OptionDef *row;
        const char *takes;
    } said[] = {
        {&channel, "1 to 16"},
        {&volume, "-60 to 6 dB"},
        {&bits, "16, 24 or 32f"},
        {&side, "a or b"},
        {&option_table[OPTION_PACE], "0 to 10000 milliseconds or auto"},
        {&option_table[OPTION_MOUSE], "yes or no"},
    };
    for (const auto &c : said) EXPECT_STREQ(option_takes(c.row), c.takes) << c.row->name;
}

TEST(Options, MouseTakesItsValueAfterAnEqualsSign) {
    const struct {
        const char *arg;
        int mouse;
    } cases[] = {{"--mouse=no", 0}, {"--mouse=yes", 1}, {"--no-mouse", 0}, {"--mouse", 1}};
    for (const auto &c : cases) {
        options_reset();
        Messages err;
        // The mouse is on by default, so it is turned off first: a result of 1 then shows that the
        // second argument turned it on, and that the later option holds. The 3 says both arguments
        // were taken.
        EXPECT_EQ(parse({"--no-mouse", c.arg}, err), 3) << c.arg;
        EXPECT_EQ(option_number(OPTION_MOUSE), c.mouse) << c.arg;
    }
}

// The command line is parsed before the file is read, so the file's lines must leave alone what
// already came from the command line.
TEST(Options, CommandLineOverridesTheFile) {
    options_reset();
    Messages err;
    ASSERT_EQ(parse({"--pace", "9", "--no-mouse"}, err), 4);
    // Overridden lines are no error: the result is still 0, and printer, which the command line
    // did not give, is taken from the same file.
    ASSERT_EQ(read_settings("pace = 3\nprinter = out.prn\nmouse = yes\n", err), 0);
    EXPECT_EQ(option_number(OPTION_PACE), 9);
    EXPECT_EQ(option_origin(OPTION_PACE), ORIGIN_COMMAND_LINE);
    EXPECT_EQ(option_number(OPTION_MOUSE), 0);
    EXPECT_STREQ(option_text(OPTION_PRINTER), "out.prn");
    EXPECT_EQ(option_origin(OPTION_PRINTER), ORIGIN_FILE);
    // Set by neither side, midi has no text at all.
    EXPECT_EQ(option_text(OPTION_MIDI), nullptr);
    EXPECT_EQ(option_origin(OPTION_MIDI), ORIGIN_DEFAULT);
}

// The real program, run with a settings folder and arguments; its status and output.
struct ProgramRun {
    // The exit status, or -1 when the shell that ran the command did not end by an exit.
    int status;
    std::string out, err;
};

// Both strings go into a shell line unquoted, so they must hold no blanks within a path and no
// shell characters. env is what follows the env command: assignments, then possibly a command that
// runs the program, such as "timeout 10".
ProgramRun run_tonrix(const std::string &env, const std::string &args) {
    // Files of this process's own: the suite's tests run side by side.
    std::string dir = testing::TempDir() + "options_" + std::to_string(getpid());
    std::string out = dir + "_out.txt", err = dir + "_err.txt";
    // With standard input from /dev/null and output to a file, terminal_open refuses, so a run
    // that gets past the settings cannot take over the tester's terminal.
    std::string command = "env " + env + " " TONRIX_BINARY_DIR "/tonrix " + args + " >" + out +
                          " 2>" + err + " </dev/null";
    int status = system(command.c_str());
    // The files are read before they are removed. The shell makes both even when the program
    // writes nothing.
    ProgramRun r = {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
    unlink(out.c_str());
    unlink(err.c_str());
    return r;
}

// The columns of --show-config's rows (every line after the first): where " = " and the
// origin start, the same on every row; {-1, -1} when the rows disagree.
std::pair<size_t, size_t> config_columns(const std::string &out) {
    size_t eq = std::string::npos, origin = std::string::npos;
    size_t at = out.find('\n');
    while (at != std::string::npos && at + 1 < out.size()) {
        size_t end = out.find('\n', at + 1);
        std::string line = out.substr(at + 1, end - at - 1);
        at = end;
        size_t e = line.find(" = "), o = line.rfind("  ");
        if (e == std::string::npos || o == std::string::npos) return {-1, -1};
        o = line.find_first_not_of(' ', o);
        if (eq == std::string::npos) eq = e, origin = o;
        if (e != eq || o != origin) return {-1, -1};
    }
    return {eq, origin};
}

// A row of --show-config laid out in the columns of `out`.
std::string config_row(const std::string &out, const std::string &key, const std::string &value,
                       const std::string &origin) {
    auto [eq, at] = config_columns(out);
    std::string row = key + std::string(eq > key.size() ? eq - key.size() : 0, ' ') + " = " + value;
    if (at > row.size()) row += std::string(at - row.size(), ' ');
    return row + origin + "\n";
}

TEST(Options, ProgramShowsItsSettingsAndRefusesABadFileBeforeStarting) {
    char tmpl[] = "/tmp/tonrix-options-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string env = "XDG_CONFIG_HOME=" + dir + " XDG_STATE_HOME=" + dir + "/state";
    std::string conf = dir + "/tonrix/tonrix.conf";

    // No settings file: every setting at its default.
    ProgramRun r = run_tonrix(env, "--show-config");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(config_columns(r.out).first, (size_t)-1) << r.out;
    for (const std::string &line : std::vector<std::string>{
             "settings file: " + conf + " (not there)\n",
             config_row(r.out, "midi", "emulated", "default"),
             config_row(r.out, "synth-memory", dir + "/state/tonrix/sixtrak.mem", "default"),
             config_row(r.out, "pace", "0", "default"),
             config_row(r.out, "printer", "tonrix.prn", "default"),
             config_row(r.out, "mouse", "yes", "default")})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\nin:\n" << r.out;

    ASSERT_EQ(system(("mkdir -p " + dir + "/tonrix").c_str()), 0);
    write_file(conf, "# my Six-Trak\nmidi = none\n\npace = 150\nmouse = no\n");
    r = run_tonrix(env, "--pace 20 --show-config");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(config_columns(r.out).first, (size_t)-1) << r.out;
    EXPECT_NE(r.out.find(config_row(r.out, "midi", "none", conf + ":2")), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(config_row(r.out, "pace", "20", "option")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(config_row(r.out, "mouse", "no", conf + ":5")), std::string::npos)
        << r.out;
    // A value longer than the others keeps the columns: every row moves with it.
    r = run_tonrix(env, "--printer " + std::string(70, 'p') + ".prn --show-config");
    EXPECT_NE(config_columns(r.out).first, (size_t)-1) << r.out;
    EXPECT_NE(r.out.find(config_row(r.out, "printer", std::string(70, 'p') + ".prn", "option")),
              std::string::npos)
        << r.out;

    // --config names another file; one that is not there is refused.
    write_file(dir + "/other.conf", "printer = sheets.prn\n");
    r = run_tonrix(env, "--config " + dir + "/other.conf --show-config");
    EXPECT_NE(r.out.find(config_row(r.out, "printer", "sheets.prn", dir + "/other.conf:1")),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(config_row(r.out, "pace", "0", "default")), std::string::npos) << r.out;
    r = run_tonrix(env, "--config " + dir + "/missing.conf");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tonrix: " + dir + "/missing.conf: No such file or directory\n");

    // A bad line stops the program before the screen, whatever the command line says.
    write_file(conf, "midi = none\npace = fast\n");
    r = run_tonrix(env, "--pace 5");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tonrix: " + conf + ":2: pace takes 0 to 10000 milliseconds or auto: fast\n");
    EXPECT_EQ(r.out, "");

    ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

// A settings file that is no regular file is refused at once: a FIFO (which an open would
// wait on for a writer) as the default file or named by --config, and a folder.
TEST(Options, ASettingsFileThatIsNoRegularFileIsRefusedAtOnce) {
    char tmpl[] = "/tmp/tonrix-options-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    ASSERT_EQ(system(("mkdir -p " + dir + "/tonrix " + dir + "/folder.conf").c_str()), 0);
    // The first path is where the program looks by itself under XDG_CONFIG_HOME; the second is
    // reached only through --config.
    std::string conf = dir + "/tonrix/tonrix.conf", fifo = dir + "/fifo.conf";
    ASSERT_EQ(mkfifo(conf.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // timeout: an open that waits ends the run instead of the test
    std::string env = "XDG_CONFIG_HOME=" + dir + " XDG_STATE_HOME=" + dir + "/state timeout 10";
    const struct {
        std::string args, file;
    } cases[] = {
        {"--show-config", conf},
        {"--config " + fifo + " --show-config", fifo},
        {"--config " + dir + "/folder.conf --show-config", dir + "/folder.conf"},
    };
    for (const auto &c : cases) {
        ProgramRun r = run_tonrix(env, c.args);
        // When its ten seconds run out, timeout exits with 124, so a program stuck in an open
        // fails this check instead of passing for a refusal.
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.err, "tonrix: " + c.file + ": not a regular file\n") << c.args;
    }
    ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

}  // namespace

namespace {

// "name mode" of each entry under `dir` and of `dir` itself, one a line, in order.
std::string folder_listing(const std::string &dir) {
    std::string listing;
    std::string command = "cd '" + dir + "' && find . -printf '%p %m\\n' | sort";
    FILE *fp = popen(command.c_str(), "r");
    if (!fp) return "<error>";
    char line[512];
    while (fgets(line, sizeof line, fp)) listing += line;
    pclose(fp);
    return listing;
}

// Looking at the ports reaches the sound libraries (ALSA's configuration asks whether a
// sound server runs): what they keep goes to the suite's runtime folder, and the settings
// and data folders are left as they were, their modes too (another user's runs read them).
TEST(Options, LookingAtThePortsLeavesTheSettingsFoldersAsTheyWere) {
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(std::string(runtime ? runtime : "(none)"), TONRIX_BINARY_DIR "/test-runtime");
    char tmpl[] = "/tmp/tonrix-options-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/config").c_str(), 0755), 0);
    std::string before = folder_listing(dir);
    std::string env = "XDG_CONFIG_HOME=" + dir + "/config XDG_DATA_HOME=" + dir +
                      "/data XDG_STATE_HOME=" + dir + "/state";
    ProgramRun r = run_tonrix(env, "--list-midi");  // 1 on a machine with no MIDI system
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << r.err;
    EXPECT_EQ(folder_listing(dir), before);
    ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

}  // namespace
