// The do-nothing backend: presents nothing, has no input, runs no shell.
#include "platform/pc/pc.h"

static void null_present() {}
static int null_poll(uint64_t wait_us) {
    clock_wait_us(wait_us);  // an idle wait still takes its time, so loops do not spin
    return 0;
}
static void null_bell() {}
static int null_run_shell(const char *) { return -1; }
static void null_shutdown() {}

const Backend null_backend = {
    "null",  null_present, null_poll, null_bell, null_run_shell, null_shutdown,
    nullptr, nullptr,      nullptr,   nullptr,   nullptr,
};
