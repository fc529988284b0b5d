// The devices the real MIDI ports make (a client and the device part of its ports' names,
// the two one-way halves of one device paired) and a user's choice among them, by number or
// by name: pure, on the ports' names alone.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/midi_ports/midi_port.h"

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
