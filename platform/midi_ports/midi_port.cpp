// The real MIDI ports through RtMidi: the open port, our own ports, the master keyboard's
// input, the watch on a JACK server, and the sounding of outputs (the devices the ports
// make and a user's choice among them: midi_devices.cpp).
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
