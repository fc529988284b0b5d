// The emulated instrument's memory file when it cannot take the stores: the real program
// says so and ends with status 2 before the screen opens, as for a file of the wrong size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/files.h"

namespace {

TEST(MemoryFile, OneThatCannotBeWrittenIsRefusedBeforeTheScreenOpens) {
    if (system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "no setpriv";
    struct Case {
        const char *what;
        const char *memory;   // the file, under the work directory
        const char *prepare;  // shell commands run there first
        const char *says;
    };
    const Case cases[] = {
        {"a read-only file", "ro.mem", "head -c 3200 /dev/zero > ro.mem && chmod 444 ro.mem",
         "cannot be written"},
        {"a missing file in a read-only folder", "locked/new.mem",
         "mkdir locked && chmod 555 locked", "cannot create"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        char d[] = "/tmp/tonrix-memory-XXXXXX";
        ASSERT_NE(mkdtemp(d), nullptr);
        std::string dir = d, q = "'" + dir + "'";
        ASSERT_EQ(system(("cd " + q + " && " + c.prepare).c_str()), 0);
        const std::string before = read_file(dir + "/" + c.memory);
        // Without the power to override file modes, as an ordinary user runs it; standard
        // input is no terminal, so a program that went on would fail to open the screen
        // with status 1 instead.
        std::string cmd = "cd " + q +
                          " && setpriv --bounding-set -dac_override,-dac_read_search,-fowner " +
                          "'" TONRIX_BINARY_DIR "/tonrix' --synth-memory " + c.memory +
                          " </dev/null >out 2>err; echo $? > status";
        ASSERT_EQ(system(cmd.c_str()), 0);
        EXPECT_EQ(read_file(dir + "/status"), "2\n");
        EXPECT_NE(read_file(dir + "/err").find(c.says), std::string::npos)
            << read_file(dir + "/err");
        EXPECT_EQ(read_file(dir + "/out"), "");
        EXPECT_EQ(read_file(dir + "/" + c.memory), before);
        system(("chmod -R u+w " + q).c_str());
        std::filesystem::remove_all(dir);
    }
}

}  // namespace
