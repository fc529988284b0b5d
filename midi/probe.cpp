// Finding a Six-Trak on the real MIDI ports: the probe, `--midi auto` and `--list-midi`.
#include "midi/probe.h"

#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "midi/midi.h"
#include "platform/pc/mpu401.h"

// How long the instrument took to answer each output's request, as the probe times it.
struct ProbeTimes {
    std::atomic<int> port;          // the output whose request went out last, -1 none
    std::atomic<uint64_t> sent_us;  // when it went out
    int took_ms[MIDI_PORTS_MAX];    // for each output answered, -1 where none came
};

static ProbeTimes probe_times;

static uint64_t monotonic_us() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000000 + (uint64_t)t.tv_nsec / 1000;
}

static void request_sent(void *ctx, int port) {
    ProbeTimes *times = (ProbeTimes *)ctx;
    times->sent_us = monotonic_us();
    times->port = port;
}

// Called on the MIDI library's thread: the first answer after an output's request times it.
static int answers_program_data(void *ctx, const unsigned char *msg, int len) {
    if (!is_program_data(msg, len)) return 0;
    ProbeTimes *times = (ProbeTimes *)ctx;
    int port = times->port;
    if (port >= 0 && port < MIDI_PORTS_MAX && times->took_ms[port] < 0)
        times->took_ms[port] = (int)((monotonic_us() - times->sent_us + 500) / 1000);
    return 1;
}

int probe_answer_ms(int port) {
    return port >= 0 && port < MIDI_PORTS_MAX ? probe_times.took_ms[port] : -1;
}

int probe_sixtrak(const MidiPortName *ports, int count, int *answered, int first_only, int wait_ms,
                  int *out, int *in) {
    static int heard[MIDI_PORTS_MAX];
    unsigned char request[PROGRAM_REQUEST_SIZE];
    program_request_message(0, request);
    // The reply takes 37 bytes of wire time (about 12 ms) after the request's own.
    const MidiSounding sounding = {
        .request = request,
        .request_len = PROGRAM_REQUEST_SIZE,
        .wait_ms = wait_ms,
        .first_only = first_only,
        .answers = answers_program_data,
        .ctx = &probe_times,
        .sent = request_sent,
    };
    probe_times.port = -1;
    for (int &ms : probe_times.took_ms) ms = -1;
    *out = *in = -1;
    if (count > MIDI_PORTS_MAX) count = MIDI_PORTS_MAX;
    for (int p = 0; p < count; p++) answered[p] = 0;
    int found = midi_port_sound("tonrix", ports, count, &sounding, heard);
    for (int o = 0; o < count; o++) {
        if (heard[o] < 0) continue;
        answered[o] = answered[heard[o]] = 1;
        if (*out < 0) {
            *out = o;
            *in = heard[o];
        }
    }
    return found;
}

int link_attach_port(const char *choice, int quiet) {
    if (strcmp(choice, "auto") != 0) return mpu_attach_port(choice);
    mpu_detach();
    midi_port_close();
    static MidiPortName ports[MIDI_PORTS_MAX];
    static int answered[MIDI_PORTS_MAX];
    char notes[512];
    int count = midi_port_enumerate(ports, MIDI_PORTS_MAX, notes, sizeof notes);
    if (count < 0) {
        fprintf(stderr, "tonrix: no such MIDI port: %s (%s)\n", choice, notes);
        midi_port_close();
        return -1;
    }
    int out, in;
    if (probe_sixtrak(ports, count, answered, 1, PROBE_WAIT_MS, &out, &in) <= 0) {
        fprintf(stderr, "tonrix: no Six-Trak answered on any MIDI port\n");
        midi_port_close();
        return -1;
    }
    if (!quiet)
        fprintf(stderr, "tonrix: Six-Trak found on %s / %s\n", ports[out].name, ports[in].name);
    return mpu_attach_ports(ports, in, out, choice);
}

// The mark of a device through which the instrument answered, with the time it took.
static const char *answered_mark(void *ctx, const MidiDevice *d) {
    static char mark[64];
    const int *answered = (const int *)ctx;
    int heard = (d->in >= 0 && answered[d->in]) || (d->out >= 0 && answered[d->out]);
    if (!heard) return "";
    int ms = d->out >= 0 ? probe_answer_ms(d->out) : -1;
    if (ms < 0) return "  (a Six-Trak answers)";
    snprintf(mark, sizeof mark, "  (a Six-Trak answers)  in %d ms", ms);
    return mark;
}

int midi_list_ports(FILE *out, int probe) {
    static MidiPortName ports[MIDI_PORTS_MAX];
    static int answered[MIDI_PORTS_MAX];
    char notes[512];
    int count = midi_port_enumerate(ports, MIDI_PORTS_MAX, notes, sizeof notes);
    if (count < 0) {
        fprintf(stderr, "tonrix: no MIDI system could be opened: %s\n", notes);
        midi_port_close();
        return -1;
    }
    int first_out, first_in;
    memset(answered, 0, sizeof answered);
    if (probe) probe_sixtrak(ports, count, answered, 0, PROBE_WAIT_MS, &first_out, &first_in);
    // The table on `out`; what it could not look at, on stderr.
    midi_port_write_list(out, ports, count, nullptr, answered_mark, answered);
    if (notes[0]) fprintf(stderr, "tonrix: %s\n", notes);
    midi_port_close();
    return 0;
}
