// The scripted platform itself: input reaches the program in order, idle is reported only
// when the program waits with the script empty, and a run can be ended at any wait.
#include <gtest/gtest.h>

#include "platform/pc/harness.h"
#include "platform/pc/pc.h"
#include "platform/platform.h"

TEST(Harness, KeysArriveInOrderAndIdleWaitsForTheProgram) {
    harness_begin();
    static int got[4];
    harness_run([] {
        for (int &k : got) k = con_getch();
        video[3][4] = {'X', 0x1F};
        con_getch();  // waits for ever: the run is ended from here
    });
    EXPECT_EQ(harness_wait_idle(), 1);
    harness_keys("a");
    harness_ext(SCAN_UP);
    harness_key(27);
    EXPECT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(got[0], 'a');
    EXPECT_EQ(got[1], 0);
    EXPECT_EQ(got[2], SCAN_UP);
    EXPECT_EQ(got[3], 27);
    EXPECT_EQ(harness_text(3, 4, 1), "X");
    EXPECT_EQ(harness_attr(3, 4), 0x1F);
    EXPECT_FALSE(harness_done());
    harness_end();
}

TEST(Harness, ExitStatusAndDirectCallsStarveInsteadOfBlocking) {
    harness_begin();
    harness_run([] { dos_exit(3); });
    EXPECT_EQ(harness_wait_idle(), 0);
    EXPECT_EQ(harness_exit_status(), 3);
    harness_end();

    harness_begin();
    harness_keys("z");
    EXPECT_EQ(con_getch(), 'z');
    EXPECT_THROW(con_getch(), HarnessStarved);
    harness_end();
}

TEST(Harness, PassesLetAPollingLoopRunWhileTheClockMoves) {
    harness_begin();
    static int passes;
    static uint64_t elapsed;
    harness_run([] {
        uint64_t t0 = clock_us();
        while (!con_kbhit()) passes++;
        elapsed = clock_us() - t0;
        con_getch();
    });
    harness_wait_idle();
    harness_pass(10, 4000);
    harness_keys("q");
    EXPECT_EQ(harness_wait_idle(), 0);
    EXPECT_EQ(passes, 10);  // one pass for each empty wait; the idle wait itself is none
    EXPECT_EQ(elapsed, 40000u);
    harness_end();
}

TEST(Harness, WheelClicksComeOneAReportWithTheButtonsAsTheyWere) {
    harness_begin();
    harness_mouse(80, 40, 1);
    harness_wheel(96, 48, -2);
    MouseRegs r = {0, 0, 0, 0};
    mouse_int33(&r);
    for (int expected_bx : {0x0001, 0xFF01, 0xFF01}) {  // the press, then a click up each
        platform_pump(0);                               // one report from the script
        r = {3, 0, 0, 0};
        mouse_int33(&r);  // reads what the input taken left, taking none of its own
        EXPECT_EQ(r.bx, expected_bx);
    }
    r = {3, 0, 0, 0};
    mouse_int33(&r);
    EXPECT_EQ(r.bx, 0x0001) << "the clicks were read";
    EXPECT_EQ(r.cx, 96);
    EXPECT_EQ(r.dx, 48);
    harness_end();
}

TEST(Harness, PrinterAndShellStandIns) {
    harness_begin();
    EXPECT_EQ(prn_write("ab\n", 3), 0);
    EXPECT_EQ(prn_write("c", 1), 0);
    EXPECT_EQ(harness_printed(), "ab\nc");
    harness_on_shell([] { video[0][0].ch = 'S'; });
    EXPECT_EQ(dos_system("command"), 0);
    EXPECT_EQ(harness_shell_runs(), 1);
    EXPECT_EQ(harness_text(0, 0, 1), "S");
    harness_end();
}
