// Finding a Six-Trak on the real MIDI ports: the probe, `--midi auto` and `--list-midi`.
#include "midi/probe.h"

#include <cstring>

#include "midi/midi.h"
#include "platform/pc/mpu401.h"

static int answers_program_data(void *, const unsigned char *msg, int len) {
    return is_program_data(msg, len);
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
        .ctx = nullptr,
    };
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

// The mark of a device through which the instrument answered.
static const char *answered_mark(void *ctx, const MidiDevice *d) {
    const int *answered = (const int *)ctx;
    int heard = (d->in >= 0 && answered[d->in]) || (d->out >= 0 && answered[d->out]);
    return heard ? "  (a Six-Trak answers)" : "";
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
    midi_port_write_list(out, ports, count, notes, answered_mark, answered);
    midi_port_close();
    return 0;
}
