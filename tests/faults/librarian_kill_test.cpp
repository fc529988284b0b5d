// kill -9 at any moment of a librarian Save. A child process saves the destination over
// and over, each Save changing slot 0; the parent kills it at a random moment and reads
// the destination: it must be the old file or one of the new ones, whole, never a mix.
#include "faults_fixture.h"

#include <sys/wait.h>

#include <filesystem>
#include <random>

#include "librarian/librarian.h"

using namespace faults;

namespace {

enum { TRIALS = 40, SLOTS = 100 };

// The destination after a Save that copied source voice v into slot 0 of `old`: the
// copy takes the record whole, the other slots keep theirs.
std::string saved_with(const std::string &old, const std::string &source, int v) {
    std::string s = old;
    s.replace(HEADER, RECORD, source.substr(HEADER + v * RECORD, RECORD));
    return s;
}

void librarian_command_for_kill() {
    boot();
    run_librarian();
}

// The child: Saves without end, alternating the voice copied into slot 0, and tells the
// parent after each one. Never returns.
[[noreturn]] void save_forever(int report_fd) {
    harness_begin();
    put("src.bnk", bank(0, SLOTS - 1, -1, "NEW"));
    put("dst.bnk", bank(0, SLOTS - 1, -1, "OLD"));
    std::string dir = std::string(harness_dir()) + "\n";
    if (write(report_fd, dir.data(), dir.size()) < 0) _exit(2);
    for (int k = 0;; k++) {
        harness_run(librarian_command_for_kill);
        harness_keys("src.bnk\r");
        harness_keys("dst.bnk\r");
        int v = k % 2;
        for (int buttons : {0, 1, 0}) harness_mouse_cell(5, 1 + v, buttons);  // select v
        for (int buttons : {0, 1, 0}) harness_mouse_cell(45, 1, buttons);     // onto slot 0
        harness_key(KEY_ESC);  // LIBRARY MENU, Save Patches, the whole range
        harness_keys("\r\r\r");
        if (harness_wait_idle() != 0) _exit(3);
        if (write(report_fd, "s", 1) < 0) _exit(2);
    }
}

}  // namespace

TEST(LibrarianKill, AKillAtAnyMomentOfASaveLeavesTheOldFileOrANewOneWhole) {
    const std::string old = bank(0, SLOTS - 1, -1, "OLD");
    const std::string source = bank(0, SLOTS - 1, -1, "NEW");
    const std::string new0 = saved_with(old, source, 0), new1 = saved_with(old, source, 1);
    std::mt19937 random(12345);
    int inside_a_save = 0;
    for (int trial = 0; trial < TRIALS; trial++) {
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        fflush(nullptr);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            alarm(60);
            save_forever(fds[1]);
        }
        close(fds[1]);
        FILE *reports = fdopen(fds[0], "r");
        ASSERT_NE(reports, nullptr);
        char dir[512] = "";
        ASSERT_NE(fgets(dir, sizeof dir, reports), nullptr);
        dir[strcspn(dir, "\n")] = 0;
        // Let a few Saves go through, then kill at a random moment of the next ones.
        int saves = 0, wanted = 1 + trial % 3;
        while (saves < wanted && fgetc(reports) == 's') saves++;
        usleep(std::uniform_int_distribution<int>(0, 3000)(random));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        fclose(reports);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

        std::string dest = read_file(std::string(dir) + "/dst.bnk");
        EXPECT_TRUE(dest == old || dest == new0 || dest == new1)
            << "a torn destination of " << dest.size() << " bytes";
        for (const auto &e : std::filesystem::directory_iterator(dir))
            if (e.path().filename().string().rfind("dst.bnk.", 0) == 0) inside_a_save++;
        std::filesystem::remove_all(dir);
    }
    // How many kills fell inside a Save (its new file not yet in place).
    RecordProperty("kills_inside_a_save", inside_a_save);
    printf("%d of %d kills fell inside a Save\n", inside_a_save, TRIALS);
}
