// The printer stream on files, FIFOs and print commands that fail, hang or go away: the
// sheet is taken or refused at once, a refused sheet leaves nothing of itself behind, and
// nothing ends or freezes the program.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "tests/files.h"

namespace {

// Waits (up to 10 s) for another process to have written `path`.
bool wait_file(const std::string &path) {
    for (int i = 0; i < 1000; i++) {
        std::error_code ec;
        if (std::filesystem::file_size(path, ec) > 0 && !ec) return true;
        usleep(10000);
    }
    return false;
}

const std::string sheet = "      NAME: X\n      MOD-WHEEL:\n\f";

class Printer : public testing::Test {
protected:
    void SetUp() override {
        char d[] = "/tmp/tonrix-printer-XXXXXX";
        ASSERT_NE(mkdtemp(d), nullptr);
        dir = d;
    }
    void TearDown() override {
        prn_select(nullptr);
        std::filesystem::remove_all(dir);
    }
    std::string at(const char *name) { return dir + "/" + name; }
    void select(const std::string &dest) { prn_select(dest.c_str()); }
    std::string dir;
};

// Print commands: the sheet is the command's input; a status other than 0 (lp without a
// printer, a command that is not there) is a printer that is not ready.
TEST_F(Printer, ACommandGetsTheSheetAndItsFailureIsNotReady) {
    struct Case {
        const char *command;  // run in the work directory
        int result;
        const char *got;  // what the command wrote to the file "got", or nullptr
    };
    const Case cases[] = {
        {"cat > got", 0, "sheet"},
        {"cat > got; exit 1", -1, "sheet"},
        {"false", -1, nullptr},
        {"exec 0<&-; exit 0", 0, nullptr},  // reads nothing and says all is well
        {"no-such-print-command-here", -1, nullptr},
        {"kill -9 $$", -1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        std::filesystem::remove(at("got"));
        select("|cd '" + dir + "' && " + c.command);
        testing::internal::CaptureStderr();
        EXPECT_EQ(prn_write(sheet.data(), sheet.size()), c.result);
        testing::internal::GetCapturedStderr();
        if (c.got) {
            EXPECT_EQ(read_file(at("got")), sheet);
        }
    }
}

// A print command that does not end holds the program for a moment only: it gets its sheet
// and goes on on its own, and is still running when prn_write has returned.
TEST_F(Printer, ACommandThatDoesNotEndIsLeftToPrint) {
    select("|cd '" + dir + "' && echo $$ > pid && cat > got && exec sleep 60");
    ASSERT_EQ(prn_write(sheet.data(), sheet.size()), 0);
    ASSERT_TRUE(wait_file(at("pid")));
    pid_t pid = (pid_t)atoi(read_file(at("pid")).c_str());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(kill(pid, 0), 0) << "the command was waited for to its end";
    kill(pid, SIGKILL);
    ASSERT_TRUE(wait_file(at("got")));
    EXPECT_EQ(read_file(at("got")), sheet);
}

// A print command left printing is reaped as soon as it ends, when the program next
// gathers input: it does not stay a zombie until the next print.
TEST_F(Printer, ACommandLeftPrintingIsReapedWhenItEnds) {
    ASSERT_EQ(mkfifo(at("go").c_str(), 0600), 0);
    select("|cd '" + dir + "' && echo $$ > pid && cat > got && read x < go");
    ASSERT_EQ(prn_write(sheet.data(), sheet.size()), 0);
    ASSERT_TRUE(wait_file(at("pid")));
    pid_t pid = (pid_t)atoi(read_file(at("pid")).c_str());
    ASSERT_GT(pid, 0);
    std::ofstream(at("go")) << "x\n";  // the command ends
    std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    for (int i = 0; i < 1000 && read_file(stat).find(") Z ") == std::string::npos; i++)
        usleep(10000);
    ASSERT_NE(read_file(stat).find(") Z "), std::string::npos) << "the command has ended";
    platform_pump(0);
    EXPECT_EQ(read_file(stat), "<missing>") << "still a zombie";
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
}

// A reader that goes away in the middle of a long output is a failed or a finished print,
// never a signal that ends the program (checked in a child process of its own, with
// SIGPIPE's default action, as the program starts).
TEST_F(Printer, AReaderThatGoesAwayRaisesNoSignal) {
    const std::string dests[] = {"|true", "|head -c 10 >/dev/null"};
    for (const std::string &d : dests) {
        SCOPED_TRACE(d);
        fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            signal(SIGPIPE, SIG_DFL);
            prn_select(d.c_str());
            std::string big(1 << 20, 'x');  // far more than a pipe holds
            int r = prn_write(big.data(), big.size());
            _exit(r == 0 || r == -1 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    }
}

// Printer files: a FIFO nobody reads and a directory are not ready at once; a file that
// cannot take the whole sheet (a full disk) is cut back to what it held before.
TEST_F(Printer, AFileThatCannotTakeTheSheetIsNotReadyAndKeepsItsLength) {
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(at("folder").c_str(), 0755), 0);
    const char *not_ready[] = {"fifo", "folder", "no/such/folder/printer.prn"};
    for (const char *name : not_ready) {
        SCOPED_TRACE(name);
        select(at(name));
        EXPECT_EQ(prn_write(sheet.data(), sheet.size()), -1);
    }

    const std::string earlier = "an earlier sheet\f";
    { std::ofstream(at("printer.prn"), std::ios::binary) << earlier; }
    select(at("printer.prn"));
    struct sigaction ignore = {}, saved_action;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &saved_action);
    rlimit saved_limit, lower;
    getrlimit(RLIMIT_FSIZE, &saved_limit);
    lower = saved_limit;
    lower.rlim_cur = earlier.size() + 10;  // room for part of the sheet only
    setrlimit(RLIMIT_FSIZE, &lower);
    int r = prn_write(sheet.data(), sheet.size());
    setrlimit(RLIMIT_FSIZE, &saved_limit);
    sigaction(SIGXFSZ, &saved_action, nullptr);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(read_file(at("printer.prn")), earlier);

    EXPECT_EQ(prn_write(sheet.data(), sheet.size()), 0);  // with room again: appended
    EXPECT_EQ(read_file(at("printer.prn")), earlier + sheet);
}

}  // namespace
