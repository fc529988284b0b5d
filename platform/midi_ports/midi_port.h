// The real MIDI ports (RtMidi on ALSA or JACK): their names and the devices paired from
// them, the open port and its input flattened into a byte FIFO (midi_stream.h), our own
// ports for the standalone instrument, the master keyboard's input, the watch on a JACK
// server's end, and the seam through which the program sounds the outputs for an
// instrument that answers (midi_port_sound; what is asked and what counts as an answer
// are the caller's).
//
// platform/midi_ports/ holds the real MIDI ports through RtMidi (this header) and the byte
// streams, the FIFO and the message assembler (midi_stream.h). It uses nothing of the
// tree; the emulated PC's MPU-401 and master keyboard, the program's probe for its
// instrument (midi/probe.h), and the standalone emulated instrument (tools/) use it.
#pragma once

#include <cstdio>

#include "platform/midi_ports/midi_stream.h"

enum {
    MIDI_PORT_NAME_MAX = 256,
    MIDI_PORTS_MAX = 128,
};

// ---------------------------------------------------------------------------------------
// Port names and how a user's choice is matched against them.
// ---------------------------------------------------------------------------------------
enum MidiPortApi { MIDI_API_ALSA, MIDI_API_JACK, MIDI_API_COUNT };
enum MidiDirection { MIDI_DIR_IN, MIDI_DIR_OUT };  // in: we receive from it; out: we send to it

struct MidiPortName {
    int api;    // MidiPortApi
    int dir;    // MidiDirection
    int index;  // RtMidi's port number within its API and direction
    char name[MIDI_PORT_NAME_MAX];
};

// A device as the user sees it: the input and the output of one instrument or program,
// paired from the ports the MIDI systems list one direction at a time.
struct MidiDevice {
    int api;                        // MidiPortApi
    int in, out;                    // its ports in the port list; -1 when none that way
    char name[MIDI_PORT_NAME_MAX];  // its client's name, or with its device part where a
                                    // client holds several (midi_port_devices)
};

// Pairs ports[0..count-1] into devices, numbered in the order of their first port. A
// device is a client and a device part of its ports' names: on ALSA a port's whole name
// (one port both ways), on JACK the name without its word of direction ("UM-ONE [20]
// (capture): UM-ONE MIDI 1" and "UM-ONE [20] (playback): ..." are one device, as "in" and
// "out" are). On JACK two clients of one way each are one client when they are the two
// halves of one program: the same name asked for, the second given the next "-01" ...
// "-99" the server adds to a name taken already (Six-Trak and Six-Trak-01, Six-Trak-02
// and Six-Trak-03 for a second one of that name, Rack-07 and Rack-07-01). A device is
// called by its client's name, or, where that client holds several, by the client and
// the device part ("a2j:UM-ONE [20]: UM-ONE MIDI 1"; the port's whole name for one that
// has a port one way only). Fills devices[0..] and returns how many (at most max).
int midi_port_devices(const MidiPortName *ports, int count, MidiDevice *devices, int max);

// Chooses the device for `choice` among the devices of ports[0..count-1]: all digits, the
// device of that number; otherwise the device with that name or with a port of that
// name; failing that, the one device whose name or a port's contains `choice` (case
// ignored). Sets *in and *out to its ports (-1 when none that way). Returns 0, or -1 with
// the reason in err: "no such MIDI port: X" or an ambiguity naming the candidates with
// their numbers.
int midi_port_resolve(const MidiPortName *ports, int count, const char *choice, int *in, int *out,
                      char *err, int err_size);

// The ports the MIDI systems offer: inputs first, then outputs, ALSA before JACK. A
// system that cannot be opened is skipped with a note in `notes` (may be nullptr). The
// objects that looked at them (as client "tonrix") are kept for midi_port_open_ports
// until that or midi_port_close. Returns how many ports were found, or -1 when no MIDI
// system could be opened at all.
int midi_port_enumerate(MidiPortName *ports, int max, char *notes, int notes_size);

// What --list-midi adds at the end of a device's line ("" or nullptr: nothing).
using MidiDeviceMark = const char *(*)(void *ctx, const MidiDevice *d);

// Writes the numbered list of the devices of ports[0..count-1] (as midi_port_enumerate
// gave them) for --list-midi, each once with its directions ("IO", "O" for one that only
// takes messages, "I" for one that only sends them), when they differ from its name its
// ports, and what mark(ctx, device) gives (mark may be nullptr); then `notes` on a line
// of their own (nullptr or "": none).
void midi_port_write_list(FILE *out, const MidiPortName *ports, int count, const char *notes,
                          MidiDeviceMark mark, void *ctx);

// ---------------------------------------------------------------------------------------
// Sounding the outputs: a request sent on each output in turn, every input listened to.
// ---------------------------------------------------------------------------------------
struct MidiSounding {
    const unsigned char *request;  // the message sent on each output
    int request_len;
    int wait_ms;     // how long each output is waited on; the request goes once more
                     // halfway through the wait, in case the first was lost
    int first_only;  // stop at the first output answered
    // 1 when msg[0..len-1], come in on an input, is the answer looked for, else 0. Called
    // on the MIDI library's thread for every message while the outputs are sounded.
    int (*answers)(void *ctx, const unsigned char *msg, int len);
    void *ctx;
    // nullptr, or called on the caller's thread as output `port`'s first request has gone
    // out (the answer's time is counted from there).
    void (*sent)(void *ctx, int port) = nullptr;
};

// Sounds out the outputs among ports[0..count-1] (as midi_port_enumerate gave them) as
// client `client`: listens on every input, then sends s->request on one output after
// another and waits up to s->wait_ms after each for an answer on any input. Sets heard[p]
// for each output port p to the input port on which its answer came (the first in the
// list where several did), and to -1 for an output not answered and for every input.
// Ports that cannot be opened are passed over. Returns the number of outputs answered.
int midi_port_sound(const char *client, const MidiPortName *ports, int count, const MidiSounding *s,
                    int *heard);

// ---------------------------------------------------------------------------------------
// The open port (one per process).
// ---------------------------------------------------------------------------------------
// Opens the ports of the device chosen by `choice` (midi_port_resolve) as client `client`;
// what arrives is flattened into `fifo`. A device with no output is refused: nothing
// could reach the synthesizer through it. Returns 0, or -1 with a one-line reason on
// stderr.
int midi_port_open(const char *choice, const char *client, MidiFifo *fifo);

// Opens ports[in] and ports[out] (as midi_port_enumerate gave them; -1: none that way) as
// client `client`, what arrives flattened into `fifo`; `choice` is what the messages call
// them. Returns 0 (with no input too: midi_port_hears tells), or -1 with a one-line
// reason on stderr.
int midi_port_open_ports(const MidiPortName *ports, int in, int out, const char *choice,
                         const char *client, MidiFifo *fifo);

// 1 when the open port has an input (replies can come in), else 0.
int midi_port_hears();

// Opens ports of our own named `name` that others connect to (the standalone instrument),
// on `api` (-1: JACK when a server runs, else ALSA). Sets *api_used. Returns 0, or -1 with
// a one-line reason on stderr.
int midi_port_open_virtual(int api, const char *name, MidiFifo *fifo, int *api_used);

// Sends one whole message. Returns 0, or -1 when no output is open or it failed. Safe
// from two threads (the program's, and the master keyboard's thru).
int midi_port_send(const unsigned char *msg, int len);

// A second input of its own beside the open port: the master keyboard. Opens the input
// of the device chosen by `choice` (midi_port_resolve) under client name `client`; every
// message it sends is handed to take(user, msg, len) on the MIDI library's thread.
// Returns 0, or -1 with a one-line reason on stderr that names the option it comes from
// ("tonrix: --keyboard: no such MIDI port: X ...").
using MidiTake = void (*)(void *user, const unsigned char *msg, int len);
int midi_input_open(const char *choice, const char *client, MidiTake take, void *user);

// Whether midi_input_open could open `choice`: a device with an input. Returns 0, or -1
// with the reason on stderr as midi_input_open says it. Nothing is kept open.
int midi_input_check(const char *choice);

// Closes the input midi_input_open opened; take is not called after this returns.
void midi_input_close();

// 1 when the MIDI system under the ports of midi_port_open_virtual has gone away (a JACK
// server that ended), else 0.
int midi_port_lost();

// Closes whatever is open. The FIFO is no longer written after this returns.
void midi_port_close();

extern const char *const midi_api_names[MIDI_API_COUNT];
