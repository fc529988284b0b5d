// sixtrak-emu: the emulated Six-Trak on a MIDI port of its own (JACK or ALSA), so that
// the program, or anything else, can talk to it over a real MIDI connection.
//
//   sixtrak-emu [--synth-memory FILE] [--switches LIST] [--jack | --alsa] [-v] [NAME]
//   sixtrak-emu --help | --version
//
// It opens an input and an output port under the client name NAME (default "Six-Trak"),
// answers as the instrument does, keeps its programs in the memory file, prints each
// received message with -v, and ends on SIGINT or SIGTERM (status 0), or with status 1
// when its JACK server ends. SIGUSR1 switches it off and on; SIGUSR2 presses the panel's
// keys that send the dump of all programs and the dump of the sequences and stacks.
#include <time.h>
#include <unistd.h>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/midi_ports/midi_port.h"
#include "sixtrak/sixtrak.h"

#ifndef TONRIX_VERSION
#define TONRIX_VERSION "0"
#endif

namespace {

volatile sig_atomic_t stop_requested = 0;
volatile sig_atomic_t power_cycle_requested = 0;
volatile sig_atomic_t panel_dump_requested = 0;

void on_signal(int) { stop_requested = 1; }
void on_power_cycle(int) { power_cycle_requested = 1; }
void on_panel_dump(int) { panel_dump_requested = 1; }

// The monotonic clock in microseconds.
uint64_t now_us() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000000 + (uint64_t)t.tv_nsec / 1000;
}

const char usage[] =
    "usage: sixtrak-emu [--synth-memory FILE] [--switches LIST] [--jack | --alsa] [-v] [NAME]\n"
    "  The emulated Six-Trak on MIDI ports of its own named NAME (default Six-Trak).\n"
    "  --synth-memory FILE  the instrument's memory (default\n"
    "                       $XDG_STATE_HOME/tonrix/sixtrak.mem); created when missing\n"
    "  --switches LIST      test switches, as TONRIX_SIXTRAK_SWITCHES takes them\n"
    "                       (channel=C,mode=M,drop-stores=N,store-gap=MS,slow=MS,...)\n"
    "  --jack, --alsa       the MIDI system (default: JACK when a server runs, else ALSA)\n"
    "  -v                   print every message received\n"
    "  --help, --version    show this text, or the version, and exit\n"
    "  SIGUSR1 switches it off and on; SIGUSR2 sends the panel's dumps (every program,\n"
    "  then the sequences and stacks).\n";

// Ends an answer on stdout: 0 when it all went out, else 1 after saying so.
int answered() {
    if (fflush(stdout) == 0 && !ferror(stdout)) return 0;
    fprintf(stderr, "sixtrak-emu: standard output cannot be written\n");
    return 1;
}

MidiFifo input;  // what arrives from the port
Sixtrak synth;
MidiAssembler out;

// Sends bytes the instrument gives out as whole messages.
void send_out(const unsigned char *bytes, int n) {
    static unsigned char msg[MIDI_MESSAGE_MAX];
    for (int i = 0; i < n; i++) {
        int len = midi_assemble(&out, bytes[i], msg, (int)sizeof msg);
        if (len > 0) midi_port_send(msg, len);
    }
}

// What the panel and the power switch were asked to do since the last look.
void panel_and_power(int verbose) {
    if (power_cycle_requested) {
        power_cycle_requested = 0;
        sixtrak_power_cycle(&synth);
        if (verbose) printf("switched off and on\n");
    }
    if (panel_dump_requested || sixtrak_panel_due(&synth, now_us())) {
        panel_dump_requested = 0;
        static unsigned char dump[SIXTRAK_PANEL_DUMP_SIZE];
        int n = sixtrak_panel_dump(&synth, dump, (int)sizeof dump);
        if (n > 0) send_out(dump, n);
        if (verbose) printf("panel: sent every program, then the sequences and stacks\n");
    }
    if (verbose) fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
    const char *memory_file = nullptr;
    const char *switches = getenv("TONRIX_SIXTRAK_SWITCHES");
    const char *name = "Six-Trak";
    int api = -1, verbose = 0, named = 0;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (strcmp(a, "--synth-memory") == 0 && i + 1 < argc) {
            memory_file = argv[++i];
        } else if (strncmp(a, "--synth-memory=", 15) == 0) {
            memory_file = a + 15;
        } else if (strcmp(a, "--switches") == 0 && i + 1 < argc) {
            switches = argv[++i];
        } else if (strncmp(a, "--switches=", 11) == 0) {
            switches = a + 11;
        } else if (strcmp(a, "--jack") == 0) {
            api = MIDI_API_JACK;
        } else if (strcmp(a, "--alsa") == 0) {
            api = MIDI_API_ALSA;
        } else if (strcmp(a, "-v") == 0 || strcmp(a, "--verbose") == 0) {
            verbose = 1;
        } else if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            fputs(usage, stdout);
            return answered();
        } else if (strcmp(a, "--version") == 0) {
            printf("sixtrak-emu %s\n", TONRIX_VERSION);
            return answered();
        } else if (a[0] != '-' && !named && a[0] != 0) {
            name = a;
            named = 1;
        } else {
            fprintf(stderr, "sixtrak-emu: unknown option or extra argument: %s\n%s", a, usage);
            return 2;
        }
    }

    if (sixtrak_open(&synth, memory_file) != 0) return 2;
    if (switches != nullptr && sixtrak_set_switches(&synth, switches, now_us()) != 0) {
        fprintf(stderr, "sixtrak-emu: unknown test switches: %s\n", switches);
        return 2;
    }

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sa.sa_handler = on_power_cycle;
    sigaction(SIGUSR1, &sa, nullptr);
    sa.sa_handler = on_panel_dump;
    sigaction(SIGUSR2, &sa, nullptr);

    int used = -1;
    if (midi_port_open_virtual(api, name, &input, &used) != 0) return 2;
    midi_assembler_reset(&out);
    printf("sixtrak-emu: ready on %s as %s (memory %s)\n", midi_api_names[used], name,
           synth.memory_file);
    fflush(stdout);

    int store_errors = 0;
    while (!stop_requested) {
        if (midi_port_lost()) {
            // Nothing can reach the instrument any more: the ports died with the server.
            fprintf(stderr, "sixtrak-emu: the %s server has ended\n", midi_api_names[used]);
            return 1;
        }
        panel_and_power(verbose);
        if (midi_fifo_wait(&input, 20000) == 0) continue;
        int b;
        while ((b = midi_fifo_pop(&input)) >= 0) {
            long logged = synth.log_total;
            unsigned char reply[SIXTRAK_REPLY_MAX];
            int n = sixtrak_receive_at(&synth, b, now_us(), reply, (int)sizeof reply);
            if (verbose && synth.log_total != logged) {
                char line[256];
                sixtrak_describe(sixtrak_log_last(&synth), line, sizeof line);
                printf("%s\n", line);
                fflush(stdout);
            }
            // A late reply (a test switch) keeps the instrument busy meanwhile.
            if (n > 0 && synth.reply_delay_us > 0) usleep((useconds_t)synth.reply_delay_us);
            send_out(reply, n);
            if (synth.store_errors != store_errors) {
                store_errors = synth.store_errors;
                fprintf(stderr, "sixtrak-emu: %s\n", synth.store_error);
            }
        }
    }
    midi_port_close();
    long lost = midi_fifo_overflow(&input);
    if (lost > 0) fprintf(stderr, "sixtrak-emu: %ld bytes of MIDI input were lost\n", lost);
    return 0;
}
