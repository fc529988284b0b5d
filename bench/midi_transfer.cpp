// The synth link at full speed: request all 100 programs, then store all 100, through
// the MPU-401 driver on the real clock, and compare the times with the MIDI wire limit.
//
//   bench_midi_transfer                 the in-process emulated Six-Trak, realistic mode
//   bench_midi_transfer --port NAME     a real MIDI port (e.g. sixtrak-emu on JACK)
//   --label TEXT                        names the cable in the figures' lines
//
// A request is 5 bytes out and 37 back, a store 37 bytes out, 320 us a byte on the wire,
// so the limits are 100 x 42 x 320 us = 1.344 s and 100 x 37 x 320 us = 1.184 s.
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "midi/midi.h"
#include "platform/pc/mpu401.h"
#include "platform/platform.h"

int main(int argc, char **argv) {
    const char *port = nullptr;
    const char *label = "in-process";
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            port = argv[++i];
        } else if (strcmp(argv[i], "--label") == 0 && i + 1 < argc) {
            label = argv[++i];
        } else {
            fprintf(stderr, "usage: bench_midi_transfer [--port NAME] [--label TEXT]\n");
            return 2;
        }
    }

    char memory[256];
    snprintf(memory, sizeof memory, "%s/bench-sixtrak-%d.mem",
             getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp", (int)getpid());
    mpu_power_up();
    int attached = port ? mpu_attach_port(port) : mpu_attach_sixtrak(memory, 1);
    if (attached != 0) return 1;
    link_start();
    midi_flush();

    static char voices[100][VOICE_DATA_SIZE];
    int incomplete = 0;
    uint64_t t0 = clock_us();
    for (int n = 0; n < 100; n++)
        if (request_program(n, voices[n]) == nullptr) incomplete++;
    uint64_t t1 = clock_us();
    for (int n = 0; n < 100; n++) send_program(n, voices[n]);
    uint64_t t2 = clock_us();
    // The last store is still on the wire when send_program returns; a request after it
    // shows it arrived.
    char check[VOICE_DATA_SIZE];
    int last_ok =
        request_program(99, check) != nullptr && memcmp(check, voices[99], sizeof check) == 0;

    const double request_limit = 100 * 42 * 320e-6, store_limit = 100 * 37 * 320e-6;
    double request_s = (double)(t1 - t0) / 1e6, store_s = (double)(t2 - t1) / 1e6;
    printf("cable: %s\n", port ? port : "in-process emulated Six-Trak, realistic mode");
    printf("request 100 programs: %.3f s, wire limit %.3f s, ratio %.3f (%d incomplete)\n",
           request_s, request_limit, request_s / request_limit, incomplete);
    printf("store 100 programs:   %.3f s, wire limit %.3f s, ratio %.3f (read back %s)\n", store_s,
           store_limit, store_s / store_limit, last_ok ? "ok" : "FAILED");
    // The table's lines: each time against 1.05 times its wire limit.
    printf("BENCH|request 100 programs, driver (%s)|%.3f s (1.05 wire)|%.3f s (%.3f wire)|%.3f\n",
           label, 1.05 * request_limit, request_s, request_s / request_limit,
           request_s / (1.05 * request_limit));
    printf("BENCH|store 100 programs, driver (%s)|%.3f s (1.05 wire)|%.3f s (%.3f wire)|%.3f\n",
           label, 1.05 * store_limit, store_s, store_s / store_limit,
           store_s / (1.05 * store_limit));
    mpu_detach();
    if (!port) unlink(memory);
    return incomplete == 0 && last_ok ? 0 : 1;
}
