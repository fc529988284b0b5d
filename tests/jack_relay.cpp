// A JACK client that names its MIDI ports as the ALSA-to-JACK bridge names those of the
// hardware it shows ("UM-ONE [20] (capture): UM-ONE MIDI 1" and "... (playback) ..." for
// each way of one port of an interface), for the tests of how devices pair. What comes
// in on the UM-ONE's playback port goes out on "to synth", and what comes in on "from
// synth" goes out on its capture port, so that the instrument connected to those two
// answers through it; the Midi Through port gives back what it takes.
//
// usage: jack-relay NAME   (prints "ready" once its ports are there; ends on SIGTERM)
#include <jack/jack.h>
#include <jack/midiport.h>

#include <unistd.h>
#include <csignal>
#include <cstdio>

namespace {

enum Port {
    UM_CAPTURE,
    UM_PLAYBACK,
    THRU_CAPTURE,
    THRU_PLAYBACK,
    TO_SYNTH,
    FROM_SYNTH,
    PORT_COUNT
};

struct PortRow {
    const char *name;
    unsigned long flags;
};

const PortRow port_rows[] = {
    {"UM-ONE [20] (capture): UM-ONE MIDI 1", JackPortIsOutput},
    {"UM-ONE [20] (playback): UM-ONE MIDI 1", JackPortIsInput},
    {"Midi Through [14] (capture): Midi Through Port-0", JackPortIsOutput},
    {"Midi Through [14] (playback): Midi Through Port-0", JackPortIsInput},
    {"to synth", JackPortIsOutput},
    {"from synth", JackPortIsInput},
};
static_assert(sizeof port_rows / sizeof port_rows[0] == PORT_COUNT);

struct Relay {
    jack_port_t *port[PORT_COUNT];
};

Relay relay;
volatile sig_atomic_t ending = 0;

void on_signal(int) { ending = 1; }

// Copies this cycle's events from port `from` to port `to`.
void pass(jack_nframes_t frames, int from, int to) {
    void *in = jack_port_get_buffer(relay.port[from], frames);
    void *out = jack_port_get_buffer(relay.port[to], frames);
    jack_midi_clear_buffer(out);
    jack_nframes_t n = jack_midi_get_event_count(in);
    for (jack_nframes_t i = 0; i < n; i++) {
        jack_midi_event_t e;
        if (jack_midi_event_get(&e, in, i) == 0)
            jack_midi_event_write(out, e.time, e.buffer, e.size);
    }
}

int process(jack_nframes_t frames, void *) {
    pass(frames, UM_PLAYBACK, TO_SYNTH);
    pass(frames, FROM_SYNTH, UM_CAPTURE);
    pass(frames, THRU_PLAYBACK, THRU_CAPTURE);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: jack-relay NAME\n");
        return 2;
    }
    jack_client_t *client = jack_client_open(argv[1], JackNoStartServer, nullptr);
    if (!client) {
        fprintf(stderr, "jack-relay: no JACK server\n");
        return 1;
    }
    int status = 1;
    for (int p = 0; p < PORT_COUNT; p++) {
        relay.port[p] = jack_port_register(client, port_rows[p].name, JACK_DEFAULT_MIDI_TYPE,
                                           port_rows[p].flags, 0);
        if (!relay.port[p]) {
            fprintf(stderr, "jack-relay: cannot make the port %s\n", port_rows[p].name);
            goto done;
        }
    }
    sigset_t ends, before;
    sigemptyset(&ends);
    sigaddset(&ends, SIGTERM);
    sigaddset(&ends, SIGINT);
    sigprocmask(SIG_BLOCK, &ends, &before);
    signal(SIGTERM, on_signal);
    signal(SIGINT, on_signal);
    if (jack_set_process_callback(client, process, nullptr) != 0 || jack_activate(client) != 0) {
        fprintf(stderr, "jack-relay: cannot start\n");
        goto done;
    }
    printf("ready\n");
    fflush(stdout);
    while (!ending) sigsuspend(&before);  // the signals come in only here
    status = 0;
done:
    jack_client_close(client);
    return status;
}
