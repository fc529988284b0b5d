// The real MIDI ports through RtMidi: names and devices, the open port, our own ports,
// the master keyboard's input, the watch on a JACK server, and the sounding of outputs.
#include "platform/midi_ports/midi_port.h"

#include <rtmidi/RtMidi.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

const char *const midi_api_names[MIDI_API_COUNT] = {"ALSA", "JACK"};

// ---------------------------------------------------------------------------------------
// Matching a user's choice of port.
// ---------------------------------------------------------------------------------------
static int contains_nocase(const char *hay, const char *needle) {
    size_t n = strlen(needle);
    for (const char *p = hay; *p; p++)
        if (strncasecmp(p, needle, n) == 0) return 1;
    return 0;
}

// A port's client, from its name ("client:port ..."): the part before the first colon.
static void port_client(const char *name, char *out, size_t size) {
    snprintf(out, size, "%s", name);
    char *colon = strchr(out, ':');
    if (colon) *colon = 0;
}

// The port's own name, after its client's and the colon ("" when it has none).
static const char *port_own(const char *name) {
    const char *colon = strchr(name, ':');
    return colon ? colon + 1 : "";
}

static int direction_word(const char *w, size_t n) {
    static const char *const words[] = {"in", "out", "input", "output", "capture", "playback"};
    for (const char *word : words)
        if (strlen(word) == n && strncasecmp(w, word, n) == 0) return 1;
    return 0;
}

// The device part of a port's own name, the same for the two directions of one device. A
// JACK port is one direction of it: its name without its first word of direction ("in",
// "out", "input", "output", "capture", "playback", case ignored, alone or in parentheses)
// and the space, '_' or '-' before it (else the one after it): "UM-ONE [20] (capture):
// UM-ONE MIDI 1" and "UM-ONE [20] (playback): UM-ONE MIDI 1" are both "UM-ONE [20]:
// UM-ONE MIDI 1", "midi_capture_1" and "midi_playback_1" both "midi_1", "in" and "out"
// both "". An ALSA port is both directions under one name: the name as it is.
static void device_part(int api, const char *own, char *out, size_t size) {
    size_t n = strlen(own);
    for (size_t i = 0; api == MIDI_API_JACK && i < n;) {
        if (!isalpha((unsigned char)own[i])) {
            i++;
            continue;
        }
        size_t j = i;
        while (j < n && isalpha((unsigned char)own[j])) j++;
        int alone = (i == 0 || !isalnum((unsigned char)own[i - 1])) &&
                    (j == n || !isalnum((unsigned char)own[j]));
        if (alone && direction_word(own + i, j - i)) {
            size_t a = i, b = j;
            if (a > 0 && own[a - 1] == '(' && b < n && own[b] == ')') a--, b++;
            if (a > 0 && strchr(" _-", own[a - 1]))
                a--;
            else if (b < n && strchr(" _-", own[b]))
                b++;
            snprintf(out, size, "%.*s%s", (int)a, own, own + b);
            return;
        }
        i = j;
    }
    snprintf(out, size, "%s", own);
}

// The name a JACK client asked for and the number the server added to make it unique:
// "Six-Trak-03" is Six-Trak's third, "-01" to "-99" after a name taken already. Returns
// the number and sets *base_len to the length of the name asked for, or returns 0 (and
// *base_len the whole length) for a name that ends in no such number.
static int client_number(const char *name, size_t *base_len) {
    size_t n = strlen(name);
    *base_len = n;
    if (n < 4 || name[n - 3] != '-' || !isdigit((unsigned char)name[n - 2]) ||
        !isdigit((unsigned char)name[n - 1]))
        return 0;
    int k = (name[n - 2] - '0') * 10 + (name[n - 1] - '0');
    if (k == 0) return 0;
    *base_len = n - 3;
    return k;
}

// Adds the device of ports in and out (-1: none that way) named `name`. Returns 0, or -1
// when the table is full.
static int add_device(MidiDevice *devices, int max, int *count, int api, int in, int out,
                      const char *name) {
    if (*count >= max) return -1;
    MidiDevice *d = &devices[(*count)++];
    d->api = api;
    d->in = in;
    d->out = out;
    snprintf(d->name, sizeof d->name, "%.*s", (int)sizeof d->name - 1, name);
    return 0;
}

// What midi_port_devices works on: the clients of the ports, each with the client it is
// one device with (the MIDI library on JACK makes a client for each direction, the second
// renamed by the server), and each port's device part.
struct Pairing {
    int clients;
    char client[MIDI_PORTS_MAX][MIDI_PORT_NAME_MAX];  // the clients, in order of first port
    int api[MIDI_PORTS_MAX];
    int ways[MIDI_PORTS_MAX];     // bit 1 << MidiDirection for each way it has a port
    int unit[MIDI_PORTS_MAX];     // the client whose name its devices take: itself or its pair's
    int paired[MIDI_PORTS_MAX];   // 1 once it has a pair
    int of_port[MIDI_PORTS_MAX];  // each port's client
    char part[MIDI_PORTS_MAX][MIDI_PORT_NAME_MAX];  // each port's device part
    int taken[MIDI_PORTS_MAX];                      // the port is in a device already
};

// 1 when client c is on JACK, has ports one way only and has no pair yet.
static int one_way_alone(const Pairing *p, int c) {
    return p->api[c] == MIDI_API_JACK && (p->ways[c] == 1 || p->ways[c] == 2) && !p->paired[c];
}

// Pairs the one-way JACK clients that are the two halves of one program: among the
// clients of one name asked for (the name itself is number 0, the server's copies their
// numbers), each with the nearest of the other way numbered after it. The longer names
// asked for go first, so that a client whose own name ends in a number ("Rack-07", its
// other half "Rack-07-01") pairs under its own name.
static void pair_clients(Pairing *p) {
    static int named[MIDI_PORTS_MAX * 2];  // the client whose name (or its start) is asked
    static size_t len[MIDI_PORTS_MAX * 2];
    static int members[MIDI_PORTS_MAX], number[MIDI_PORTS_MAX];
    int names = 0;
    for (int c = 0; c < p->clients; c++) {
        if (!one_way_alone(p, c)) continue;
        size_t base;
        int k = client_number(p->client[c], &base);
        for (int with_number = 0; with_number <= (k > 0); with_number++) {
            size_t l = with_number ? base : strlen(p->client[c]);
            int at = names++;  // kept longest first
            while (at > 0 && len[at - 1] < l) {
                named[at] = named[at - 1];
                len[at] = len[at - 1];
                at--;
            }
            named[at] = c;
            len[at] = l;
        }
    }
    for (int n = 0; n < names; n++) {
        const char *asked = p->client[named[n]];
        int count = 0;
        for (int c = 0; c < p->clients; c++) {
            size_t base;
            int k = client_number(p->client[c], &base);
            if (!one_way_alone(p, c) || strncmp(p->client[c], asked, len[n]) != 0) continue;
            if (strlen(p->client[c]) == len[n])
                number[c] = 0;
            else if (k > 0 && base == len[n])
                number[c] = k;
            else
                continue;
            int at = count++;  // kept in order of number
            while (at > 0 && number[members[at - 1]] > number[c]) {
                members[at] = members[at - 1];
                at--;
            }
            members[at] = c;
        }
        for (int i = 0; i < count; i++) {
            int c = members[i];
            for (int j = i + 1; j < count && !p->paired[c]; j++) {
                int d = members[j];
                if (p->paired[d] || p->ways[d] == p->ways[c]) continue;
                p->unit[d] = c;
                p->paired[c] = p->paired[d] = 1;
            }
        }
    }
}

// 1 when the ports of `unit`'s clients have more than one device part among them.
static int several_parts(const Pairing *p, int count, int unit) {
    const char *first = nullptr;
    for (int j = 0; j < count; j++) {
        if (p->unit[p->of_port[j]] != unit) continue;
        if (!first)
            first = p->part[j];
        else if (strcmp(first, p->part[j]) != 0)
            return 1;
    }
    return 0;
}

int midi_port_devices(const MidiPortName *ports, int count, MidiDevice *devices, int max) {
    static Pairing p;
    if (count > MIDI_PORTS_MAX) count = MIDI_PORTS_MAX;
    p.clients = 0;
    for (int i = 0; i < count; i++) {
        char client[MIDI_PORT_NAME_MAX];
        port_client(ports[i].name, client, sizeof client);
        int c = 0;
        while (c < p.clients && (p.api[c] != ports[i].api || strcmp(p.client[c], client) != 0)) c++;
        if (c == p.clients) {
            snprintf(p.client[c], sizeof p.client[c], "%s", client);
            p.api[c] = ports[i].api;
            p.ways[c] = 0;
            p.unit[c] = c;
            p.paired[c] = 0;
            p.clients++;
        }
        p.ways[c] |= 1 << ports[i].dir;
        p.of_port[i] = c;
        device_part(ports[i].api, port_own(ports[i].name), p.part[i], sizeof p.part[i]);
        p.taken[i] = 0;
    }
    pair_clients(&p);
    int made = 0;
    for (int i = 0; i < count; i++) {
        if (p.taken[i]) continue;
        int unit = p.unit[p.of_port[i]];
        // Its other half: the first port of the same device part the other way.
        int other = -1;
        for (int j = i + 1; j < count && other < 0; j++)
            if (!p.taken[j] && p.unit[p.of_port[j]] == unit && ports[j].dir != ports[i].dir &&
                strcmp(p.part[j], p.part[i]) == 0)
                other = j;
        p.taken[i] = 1;
        if (other >= 0) p.taken[other] = 1;
        // Called as its client (or pair) is, unless that holds several devices: then by
        // the client and the device part, or by its port's name when it is one way only.
        char name[MIDI_PORT_NAME_MAX];
        if (!several_parts(&p, count, unit) || (other >= 0 && p.part[i][0] == 0))
            snprintf(name, sizeof name, "%s", p.client[unit]);
        else if (other >= 0)
            snprintf(name, sizeof name, "%.*s:%.*s", 127, p.client[unit], 127, p.part[i]);
        else
            snprintf(name, sizeof name, "%s", ports[i].name);
        int in = ports[i].dir == MIDI_DIR_IN ? i : other;
        int out = ports[i].dir == MIDI_DIR_OUT ? i : other;
        if (add_device(devices, max, &made, ports[i].api, in, out, name) != 0) break;
    }
    return made;
}

// 1 when device d is called `text`: its name or one of its ports' (exactly, or, with
// `part`, as a part of one, case ignored).
static int device_called(const MidiDevice *d, const MidiPortName *ports, const char *text,
                         int part) {
    const char *names[3] = {d->name, d->in >= 0 ? ports[d->in].name : nullptr,
                            d->out >= 0 ? ports[d->out].name : nullptr};
    for (const char *name : names) {
        if (!name) continue;
        if (part ? contains_nocase(name, text) : strcmp(name, text) == 0) return 1;
    }
    return 0;
}

int midi_port_resolve(const MidiPortName *ports, int count, const char *choice, int *in, int *out,
                      char *err, int err_size) {
    static MidiDevice devices[MIDI_PORTS_MAX];
    *in = *out = -1;
    if (err_size > 0) err[0] = 0;
    if (choice == nullptr || choice[0] == 0) {
        snprintf(err, (size_t)err_size, "no such MIDI port: \"\"");
        return -1;
    }
    int n = midi_port_devices(ports, count, devices, MIDI_PORTS_MAX);
    int digits = 1;
    for (const char *p = choice; *p; p++)
        if (!isdigit((unsigned char)*p)) digits = 0;
    int chosen = -1;
    if (digits) {
        long k = strlen(choice) > 6 ? -1 : atol(choice);
        if (k >= 0 && k < n) chosen = (int)k;
    } else {
        // A name exactly, else a part of one; a choice that fits several devices is refused.
        for (int part = 0; part < 2 && chosen < 0; part++) {
            int fits = 0;
            for (int i = 0; i < n; i++)
                if (device_called(&devices[i], ports, choice, part) && fits++ == 0) chosen = i;
            if (fits > 1) {
                int at = snprintf(err, (size_t)err_size,
                                  "MIDI port \"%s\" is ambiguous: it matches", choice);
                int shown = 0;
                for (int i = 0; i < n && at > 0 && at < err_size; i++)
                    if (device_called(&devices[i], ports, choice, part))
                        at += snprintf(err + at, (size_t)(err_size - at), "%s %d \"%s\"",
                                       shown++ ? "," : "", i, devices[i].name);
                return -1;
            }
        }
    }
    if (chosen < 0) {
        snprintf(err, (size_t)err_size, "no such MIDI port: %s", choice);
        return -1;
    }
    *in = devices[chosen].in;
    *out = devices[chosen].out;
    return 0;
}

// ---------------------------------------------------------------------------------------
// RtMidi.
// ---------------------------------------------------------------------------------------
namespace {

const RtMidi::Api rtmidi_apis[MIDI_API_COUNT] = {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK};

struct PortState {
    RtMidiIn *in[MIDI_API_COUNT];  // objects made while looking at the ports
    RtMidiOut *out[MIDI_API_COUNT];
    int failed[MIDI_API_COUNT];  // the API could not be opened
    RtMidiIn *open_in;           // the ports in use
    RtMidiOut *open_out;
    std::mutex send_lock;  // one message at a time onto open_out
    RtMidiIn *extra_in;    // midi_input_open's input
    MidiTake extra_take;
    void *extra_user;
    int error_seen;  // RtMidi reported an error since last cleared
};

PortState port;

// A JACK server's end: the MIDI library does not tell it, and a client of our own to hear
// it would take part in every cycle and every connection of the server. The server keeps
// a socket in the file system while it runs (JACK 2: /dev/shm/jack_NAME_UID_0) and removes
// it when it ends: when it was there as the ports opened and is gone later, the server has
// ended. A server killed outright leaves the socket behind, but no process listens on it
// any more (/proc/net/unix). Where it cannot be found at the start nothing is watched.
struct JackWatch {
    char socket[256];                              // the server's socket, "" when not watched
    std::chrono::steady_clock::time_point looked;  // when it was last looked for as listening
};

JackWatch jack_watch;

void watch_jack() {
    const char *name = getenv("JACK_DEFAULT_SERVER");
    if (name == nullptr || name[0] == 0) name = "default";
    int n = snprintf(jack_watch.socket, sizeof jack_watch.socket, "/dev/shm/jack_%s_%d_0", name,
                     (int)getuid());
    struct stat st;
    if (n < 0 || n >= (int)sizeof jack_watch.socket || stat(jack_watch.socket, &st) != 0 ||
        !S_ISSOCK(st.st_mode))
        jack_watch.socket[0] = 0;
}

void unwatch_jack() { jack_watch.socket[0] = 0; }

enum {
    SOCKET_LISTENING = 0x10000,  // __SO_ACCEPTCON in the flags of /proc/net/unix
    LISTEN_LOOK_MS = 1000,       // how often the server's socket is looked for there
};

void on_error(RtMidiError::Type type, const std::string &, void *) {
    if (type != RtMidiError::DEBUG_WARNING) port.error_seen = 1;
}

void on_input(double, std::vector<unsigned char> *msg, void *ctx) {
    if (msg == nullptr || msg->empty()) return;
    midi_fifo_flatten((MidiFifo *)ctx, msg->data(), msg->size(), 0);
}

// The MIDI libraries print their own complaints when a system is missing; while the
// systems are probed, standard error goes to /dev/null and our own note says it instead.
int quiet_begin() {
    fflush(stderr);
    std::cerr.flush();
    int saved = dup(2);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 2);
        close(null);
    }
    return saved;
}

void quiet_end(int saved) {
    fflush(stderr);
    std::cerr.flush();
    if (saved >= 0) {
        dup2(saved, 2);
        close(saved);
    }
}

int compiled(int api) {
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    for (RtMidi::Api a : apis)
        if (a == rtmidi_apis[api]) return 1;
    return 0;
}

// Makes the input and output objects of `api` as client `client`. Returns 0, or -1 when
// the API cannot be used (nothing is kept then).
int probe(int api, const char *client) {
    if (port.in[api] && port.out[api]) return 0;
    if (port.failed[api] || !compiled(api)) return -1;
    int saved = quiet_begin();
    RtMidiIn *in = nullptr;
    RtMidiOut *out = nullptr;
    // The output is made only once the input has shown the system works: an output
    // object that retries a failed connection leaks.
    try {
        port.error_seen = 0;
        in = new RtMidiIn(rtmidi_apis[api], client);
        in->setErrorCallback(on_error, nullptr);
        in->getPortCount();
        if (!port.error_seen) {
            out = new RtMidiOut(rtmidi_apis[api], client);
            out->setErrorCallback(on_error, nullptr);
            out->getPortCount();
        }
    } catch (RtMidiError &) {
        port.error_seen = 1;
    }
    quiet_end(saved);
    if (port.error_seen) {
        delete in;
        delete out;
        port.failed[api] = 1;
        port.error_seen = 0;
        return -1;
    }
    port.in[api] = in;
    port.out[api] = out;
    return 0;
}

void forget_probes(int keep_in_api, int keep_out_api) {
    for (int api = 0; api < MIDI_API_COUNT; api++) {
        if (api != keep_in_api) {
            delete port.in[api];
            port.in[api] = nullptr;
        }
        if (api != keep_out_api) {
            delete port.out[api];
            port.out[api] = nullptr;
        }
        port.failed[api] = 0;
    }
}

const char *missing_reason(int api) {
    if (!compiled(api)) return "not built into the MIDI library";
    return api == MIDI_API_ALSA ? "no ALSA sequencer" : "no JACK server running";
}

int enumerate(const char *client, MidiPortName *ports, int max, char *notes, int notes_size) {
    int count = 0, usable = 0, at = 0;
    if (notes_size > 0) notes[0] = 0;
    for (int api = 0; api < MIDI_API_COUNT; api++) {
        if (probe(api, client) != 0) {
            if (notes && at < notes_size)
                at += snprintf(notes + at, (size_t)(notes_size - at), "%s%s: not available (%s)",
                               at ? "; " : "", midi_api_names[api], missing_reason(api));
            continue;
        }
        usable++;
    }
    if (usable == 0) return -1;
    for (int dir = MIDI_DIR_IN; dir <= MIDI_DIR_OUT; dir++) {
        for (int api = 0; api < MIDI_API_COUNT; api++) {
            RtMidi *r = dir == MIDI_DIR_IN ? (RtMidi *)port.in[api] : (RtMidi *)port.out[api];
            if (r == nullptr) continue;
            unsigned int n = r->getPortCount();
            for (unsigned int i = 0; i < n && count < max; i++) {
                std::string name = r->getPortName(i);
                ports[count].api = api;
                ports[count].dir = dir;
                ports[count].index = (int)i;
                snprintf(ports[count].name, sizeof ports[count].name, "%s", name.c_str());
                count++;
            }
        }
    }
    return count;
}

}  // namespace

int midi_port_enumerate(MidiPortName *ports, int max, char *notes, int notes_size) {
    return enumerate("tonrix", ports, max, notes, notes_size);
}

void midi_port_write_list(FILE *out, const MidiPortName *ports, int count, const char *notes,
                          MidiDeviceMark mark, void *ctx) {
    static MidiDevice devices[MIDI_PORTS_MAX];
    int n = midi_port_devices(ports, count, devices, MIDI_PORTS_MAX);
    fprintf(out, "MIDI devices (--midi takes a number or a name):\n");
    for (int i = 0; i < n; i++) {
        const MidiDevice &d = devices[i];
        const char *ways = d.in >= 0 && d.out >= 0 ? "IO" : d.out >= 0 ? "O" : "I";
        fprintf(out, "  %3d  %s  %-2s  %s", i, midi_api_names[d.api], ways, d.name);
        // Its ports, where their names are not the device's own.
        const int shown[2] = {d.out, d.in};
        const char *const marks[2] = {"O", "I"};
        int listed = 0;
        for (int k = 0; k < 2; k++) {
            if (shown[k] < 0 || strcmp(ports[shown[k]].name, d.name) == 0) continue;
            fprintf(out, "%s%s %s", listed++ ? ", " : "  (", marks[k], ports[shown[k]].name);
        }
        if (listed) fputc(')', out);
        const char *marked = mark ? mark(ctx, &d) : nullptr;
        fprintf(out, "%s\n", marked ? marked : "");
    }
    if (n == 0) fprintf(out, "  (none)\n");
    fprintf(out, "O: messages to the synthesizer go out to it; I: its replies come in from it.\n");
    if (notes && notes[0]) fprintf(out, "%s\n", notes);
}

int midi_port_open(const char *choice, const char *client, MidiFifo *fifo) {
    midi_port_close();
    static MidiPortName ports[MIDI_PORTS_MAX];
    char notes[512], err[1024];
    int count = enumerate(client, ports, MIDI_PORTS_MAX, notes, sizeof notes);
    if (count < 0) {
        fprintf(stderr, "tonrix: no such MIDI port: %s (%s)\n", choice, notes);
        midi_port_close();
        return -1;
    }
    int in = -1, out = -1;
    if (midi_port_resolve(ports, count, choice, &in, &out, err, sizeof err) != 0) {
        fprintf(stderr, "tonrix: %s%s\n", err,
                strncmp(err, "no such", 7) == 0 ? " (--list-midi lists them)" : "");
        midi_port_close();
        return -1;
    }
    if (out < 0) {
        // Every use of the cable sends (the link's start-up, requests, stores): a device
        // that takes no messages could only leave the program waiting for replies.
        fprintf(stderr,
                "tonrix: MIDI port %s has no output: nothing could reach the synthesizer "
                "(--list-midi lists the devices and their directions)\n",
                choice);
        midi_port_close();
        return -1;
    }
    return midi_port_open_ports(ports, in, out, choice, client, fifo);
}

int midi_port_open_ports(const MidiPortName *ports, int in, int out, const char *choice,
                         const char *client, MidiFifo *fifo) {
    int in_api = in >= 0 ? ports[in].api : -1, out_api = out >= 0 ? ports[out].api : -1;
    // The objects that listed the ports open them; where they are gone, new ones are made.
    port.error_seen =
        (in >= 0 && probe(in_api, client) != 0) || (out >= 0 && probe(out_api, client) != 0);
    forget_probes(in_api, out_api);
    int saved = quiet_begin();
    try {
        if (in >= 0 && !port.error_seen) {
            RtMidiIn *r = port.in[in_api];
            port.in[in_api] = nullptr;
            port.open_in = r;
            r->ignoreTypes(false, true, true);
            r->setCallback(on_input, fifo);
            r->openPort((unsigned)ports[in].index, "in");
        }
        if (out >= 0 && !port.error_seen) {
            RtMidiOut *r = port.out[out_api];
            port.out[out_api] = nullptr;
            port.open_out = r;
            r->openPort((unsigned)ports[out].index, "out");
        }
    } catch (RtMidiError &) {
        port.error_seen = 1;
    }
    quiet_end(saved);
    if (port.error_seen) {
        fprintf(stderr, "tonrix: cannot open MIDI port %s\n", choice);
        midi_port_close();
        return -1;
    }
    return 0;
}

int midi_port_hears() { return port.open_in != nullptr; }

int midi_port_open_virtual(int api, const char *name, MidiFifo *fifo, int *api_used) {
    midi_port_close();
    int order[2] = {MIDI_API_JACK, MIDI_API_ALSA};
    int tries = 2;
    if (api >= 0 && api < MIDI_API_COUNT) {
        order[0] = api;
        tries = 1;
    }
    for (int t = 0; t < tries; t++) {
        int a = order[t];
        if (probe(a, name) != 0) continue;
        int saved = quiet_begin();
        port.error_seen = 0;
        RtMidiIn *in = port.in[a];
        RtMidiOut *out = port.out[a];
        port.in[a] = nullptr;
        port.out[a] = nullptr;
        port.open_in = in;
        port.open_out = out;
        try {
            in->ignoreTypes(false, true, true);
            in->setCallback(on_input, fifo);
            in->openVirtualPort("in");
            out->openVirtualPort("out");
        } catch (RtMidiError &) {
            port.error_seen = 1;
        }
        if (!port.error_seen && a == MIDI_API_JACK) watch_jack();
        quiet_end(saved);
        if (!port.error_seen) {
            forget_probes(-1, -1);
            *api_used = a;
            return 0;
        }
        midi_port_close();
    }
    if (tries == 1)
        fprintf(stderr, "sixtrak-emu: cannot open a %s MIDI port: %s\n", midi_api_names[order[0]],
                missing_reason(order[0]));
    else
        fprintf(stderr, "sixtrak-emu: cannot open a MIDI port: JACK: %s; ALSA: %s\n",
                missing_reason(MIDI_API_JACK), missing_reason(MIDI_API_ALSA));
    forget_probes(-1, -1);
    return -1;
}

int midi_port_send(const unsigned char *msg, int len) {
    std::lock_guard<std::mutex> hold(port.send_lock);
    if (port.open_out == nullptr || len <= 0) return -1;
    try {
        port.open_out->sendMessage(msg, (size_t)len);
    } catch (RtMidiError &) {
        return -1;
    }
    return 0;
}

// 1 when no process listens on the server's socket any more (a server killed outright
// leaves its socket file behind), 0 while one does or when the system's table of sockets
// cannot be read.
static int jack_socket_unheard() {
    FILE *fp = fopen("/proc/net/unix", "re");
    if (!fp) return 0;
    char line[512];
    int heard = 0;
    while (!heard && fgets(line, sizeof line, fp)) {
        unsigned flags = 0;
        char path[256];
        if (sscanf(line, "%*s %*s %*s %x %*s %*s %*s %255s", &flags, path) == 2 &&
            (flags & SOCKET_LISTENING) && strcmp(path, jack_watch.socket) == 0)
            heard = 1;
    }
    int unheard = !heard && !ferror(fp);
    fclose(fp);
    return unheard;
}

int midi_port_lost() {
    if (jack_watch.socket[0] == 0) return 0;
    struct stat st;
    if (stat(jack_watch.socket, &st) != 0 && errno == ENOENT) return 1;
    // A server killed outright leaves its socket file: whether it still listens is looked
    // at once a second.
    auto now = std::chrono::steady_clock::now();
    if (now - jack_watch.looked < std::chrono::milliseconds(LISTEN_LOOK_MS)) return 0;
    jack_watch.looked = now;
    return jack_socket_unheard();
}

void midi_port_close() {
    // The input first: once it is gone, nothing writes to the FIFO any more.
    delete port.open_in;
    port.open_in = nullptr;
    {
        std::lock_guard<std::mutex> hold(port.send_lock);
        delete port.open_out;
        port.open_out = nullptr;
    }
    forget_probes(-1, -1);
    unwatch_jack();
}

namespace {

void on_extra_input(double, std::vector<unsigned char> *msg, void *) {
    if (msg != nullptr && !msg->empty())
        port.extra_take(port.extra_user, msg->data(), (int)msg->size());
}

}  // namespace

// The input port of the device chosen by `choice` for the keyboard, among ports[] (filled,
// as client `client`). Returns its index, or -1 with a one-line reason on stderr (the
// objects that looked at the ports are forgotten then).
static int keyboard_input(const char *choice, const char *client, MidiPortName *ports) {
    char notes[512], err[1024];
    int count = enumerate(client, ports, MIDI_PORTS_MAX, notes, sizeof notes);
    int in = -1, out = -1;
    if (count < 0) {
        fprintf(stderr, "tonrix: --keyboard: no such MIDI port: %s (%s)\n", choice, notes);
        forget_probes(-1, -1);
        return -1;
    }
    if (midi_port_resolve(ports, count, choice, &in, &out, err, sizeof err) != 0 || in < 0) {
        if (in < 0 && err[0] == 0) snprintf(err, sizeof err, "MIDI port %s has no input", choice);
        fprintf(stderr, "tonrix: --keyboard: %s%s\n", err,
                strncmp(err, "no such", 7) == 0 ? " (--list-midi lists them)" : "");
        forget_probes(-1, -1);
        return -1;
    }
    return in;
}

int midi_input_check(const char *choice) {
    static MidiPortName ports[MIDI_PORTS_MAX];
    int in = keyboard_input(choice, "tonrix", ports);
    forget_probes(-1, -1);
    return in < 0 ? -1 : 0;
}

int midi_input_open(const char *choice, const char *client, MidiTake take, void *user) {
    midi_input_close();
    static MidiPortName ports[MIDI_PORTS_MAX];
    int in = keyboard_input(choice, client, ports);
    if (in < 0) return -1;
    int api = ports[in].api;
    RtMidiIn *r = port.in[api];
    port.in[api] = nullptr;
    forget_probes(-1, -1);
    port.extra_take = take;
    port.extra_user = user;
    int saved = quiet_begin();
    port.error_seen = 0;
    try {
        r->ignoreTypes(true, true, true);
        r->setCallback(on_extra_input, nullptr);
        r->openPort((unsigned)ports[in].index, "keyboard");
    } catch (RtMidiError &) {
        port.error_seen = 1;
    }
    quiet_end(saved);
    port.extra_in = r;
    if (port.error_seen) {
        fprintf(stderr, "tonrix: --keyboard: cannot open MIDI port %s\n", choice);
        midi_input_close();
        return -1;
    }
    return 0;
}

void midi_input_close() {
    delete port.extra_in;
    port.extra_in = nullptr;
}

// ---------------------------------------------------------------------------------------
// Sounding the outputs: the request on each output in turn, every input listened to.
// ---------------------------------------------------------------------------------------
namespace {

enum { SOUND_SETTLE_MS = 30 };  // time for a new connection to be made, a few JACK cycles

// One input listened to while the outputs are sounded.
struct SoundedInput {
    RtMidiIn *in;
    const MidiSounding *sounding;
    std::atomic<int> answered;  // the answer looked for came (set on RtMidi's thread)
};

void on_sounded_input(double, std::vector<unsigned char> *msg, void *ctx) {
    SoundedInput *input = (SoundedInput *)ctx;
    const MidiSounding *s = input->sounding;
    if (msg != nullptr && !msg->empty() && s->answers(s->ctx, msg->data(), (int)msg->size()))
        input->answered = 1;
}

}  // namespace

int midi_port_sound(const char *client, const MidiPortName *ports, int count, const MidiSounding *s,
                    int *heard) {
    static SoundedInput inputs[MIDI_PORTS_MAX];
    int found = 0;
    if (count > MIDI_PORTS_MAX) count = MIDI_PORTS_MAX;
    for (int p = 0; p < count; p++) {
        heard[p] = -1;
        inputs[p].in = nullptr;
        inputs[p].sounding = s;
        inputs[p].answered = 0;
    }
    int saved = quiet_begin();
    // Every input first, each through an object of its own, so that an answer is heard on
    // whichever input it comes.
    for (int p = 0; p < count; p++) {
        if (ports[p].dir != MIDI_DIR_IN) continue;
        try {
            RtMidiIn *r = new RtMidiIn(rtmidi_apis[ports[p].api], client);
            inputs[p].in = r;
            r->setErrorCallback(on_error, nullptr);
            r->ignoreTypes(false, true, true);
            r->setCallback(on_sounded_input, &inputs[p]);
            r->openPort((unsigned)ports[p].index, "probe in");
        } catch (RtMidiError &) {
            // An input that cannot be opened is not listened to.
        }
    }
    // A new connection carries messages only once the MIDI system has made it (on JACK, at
    // a cycle after the call): each waits a moment before anything is sent over it.
    std::this_thread::sleep_for(std::chrono::milliseconds(SOUND_SETTLE_MS));
    for (int o = 0; o < count && !(s->first_only && found); o++) {
        if (ports[o].dir != MIDI_DIR_OUT) continue;
        RtMidiOut *r = nullptr;
        try {
            r = new RtMidiOut(rtmidi_apis[ports[o].api], client);
            r->setErrorCallback(on_error, nullptr);
            r->openPort((unsigned)ports[o].index, "probe out");
        } catch (RtMidiError &) {
            delete r;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(SOUND_SETTLE_MS));
        for (int p = 0; p < count; p++) inputs[p].answered = 0;
        // A request lost on the way is sent once more halfway through the wait.
        int answer = -1;
        for (int waited = 0; waited < s->wait_ms && answer < 0; waited += 5) {
            if (waited == 0 || waited == s->wait_ms / 2 / 5 * 5) {
                try {
                    r->sendMessage(s->request, (size_t)s->request_len);
                } catch (RtMidiError &) {
                    break;
                }
                if (waited == 0 && s->sent) s->sent(s->ctx, o);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            for (int p = 0; p < count && answer < 0; p++)
                if (inputs[p].in && inputs[p].answered) answer = p;
        }
        delete r;
        if (answer < 0) continue;
        heard[o] = answer;
        found++;
    }
    for (int p = 0; p < count; p++) {
        delete inputs[p].in;
        inputs[p].in = nullptr;
    }
    quiet_end(saved);
    return found;
}
