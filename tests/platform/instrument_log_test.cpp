// The emulated instrument's message log file, which tests outside the process read to see
// what reached the instrument.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/pc/harness.h"
#include "platform/pc/mpu401.h"
#include "platform/platform.h"

TEST(InstrumentLog, EveryMessageIsWrittenAsItComesWithWhatBecameOfIt) {
    char dir[] = "/tmp/tonrix-log-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string log = std::string(dir) + "/instrument.log";
    setenv("TONRIX_SIXTRAK_LOG", log.c_str(), 1);
    harness_begin();
    port_out(MPU_STATUS_PORT, 0x3F);  // UART mode
    const int bytes[] = {0xF0, 0x01, 0x7E, 0xF7, 0xB0, 0x15, 0x7F, 0x16, 0x20,
                         0xF0, 0x01, 0x00, 0x07, 0xF7, 0x90, 0x3C, 0x64, 0xF7};
    for (int b : bytes) port_out(MPU_DATA_PORT, b);
    for (int i = 0; i < 300; i++) port_in(MPU_STATUS_PORT);  // the bytes cross the wire
    harness_end();

    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "F0 01 7E F7 applied\n"
              "B0 15 7F applied\n"
              "B0 16 20 applied\n"  // running status, written out whole
              "F0 01 00 07 F7 applied\n"
              "90 3C 64 ignored\n"
              "F7 stray\n");

    setenv("TONRIX_SIXTRAK_LOG", (std::string(dir) + "/no/such/folder/log").c_str(), 1);
    EXPECT_EQ(mpu_attach_sixtrak((std::string(dir) + "/sixtrak.mem").c_str(), 0), -1);
    unsetenv("TONRIX_SIXTRAK_LOG");
    std::string rm = std::string("rm -rf ") + dir;
    EXPECT_EQ(system(rm.c_str()), 0);
}
