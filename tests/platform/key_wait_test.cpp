// How long the key-available test lets a polling loop sleep: long while the loop rests,
// short while it works (the screen changes, input comes, it reads the clock), never past a
// deadline the loop asked for. A backend of the test's own records each wait.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/platform.h"

namespace {

std::vector<uint64_t> waits;  // wait_us of each poll
uint64_t fake_now = 1000000;

int record_poll(uint64_t wait_us) {
    waits.push_back(wait_us);
    fake_now += wait_us;
    return 0;
}
void no_present() {}
void no_bell() {}
int no_shell(const char *) { return -1; }
void no_shutdown() {}
uint64_t now() { return fake_now; }
void wait(uint64_t us) { fake_now += us; }

const Backend recording = {
    "recording", no_present, record_poll, no_bell, no_shell, no_shutdown,
    nullptr,     now,        wait,        nullptr, nullptr,
};

TEST(KeyWait, ARestingLoopSleepsLongAWorkingOneShortNeverPastItsDeadline) {
    struct Case {
        const char *pass;  // what the loop does before each con_kbhit
        std::function<void()> each_pass;
        uint64_t min_wait, max_wait;  // of the waits after the first two passes
    };
    const Case cases[] = {
        {"nothing", [] {}, 500000, 1000000},
        {"changes the screen", [] { video[0][0].ch = (unsigned char)(video[0][0].ch + 1); }, 1,
         20000},
        {"reads the clock", [] { clock_us(); }, 1, 20000},
        {"reads the clock and asks for 40 ms", [] { platform_wake_at(clock_us() + 40000); }, 40000,
         40000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pass);
        platform_set_backend(&recording);
        video_reset();
        waits.clear();
        for (int i = 0; i < 6; i++) {
            c.each_pass();
            EXPECT_EQ(con_kbhit(), 0);
        }
        platform_set_backend(nullptr);
        ASSERT_EQ(waits.size(), 6u);
        for (size_t i = 2; i < waits.size(); i++) {
            EXPECT_GE(waits[i], c.min_wait) << "pass " << i;
            EXPECT_LE(waits[i], c.max_wait) << "pass " << i;
        }
    }
}

}  // namespace
