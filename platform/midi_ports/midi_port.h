// MIDI byte streams and the real MIDI port.
//
// The MPU-401 deals in single bytes; a MIDI port (RtMidi on ALSA or JACK) deals in whole
// messages. The assembler puts outgoing bytes together into whole messages; incoming
// messages are flattened back into a byte FIFO that the MPU-401 reads. RtMidi delivers
// input on a thread of its own, so the FIFO is locked.
//
// platform/midi_ports/ holds the real MIDI ports through RtMidi (ALSA sequencer or JACK),
// the byte FIFO and the message assembler, and the probe that finds the ports where a
// Six-Trak answers. It uses nothing of the tree; the emulated PC's MPU-401 and master
// keyboard, and the standalone emulated instrument (tools/), use it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>

enum {
    MIDI_FIFO_SIZE = 65536,   // bytes the receive FIFO holds (a program dump is 37)
    MIDI_MESSAGE_MAX = 1024,  // the longest message handed over at once; longer system
                              // exclusive messages go in pieces of this size
    MIDI_PORT_NAME_MAX = 256,
    MIDI_PORTS_MAX = 128,
    MIDI_WIRE_US = 320,  // one byte at 31250 baud (10 bits)
};

// ---------------------------------------------------------------------------------------
// Byte sources: where a decoder reads its bytes from.
// ---------------------------------------------------------------------------------------
struct MidiByteSource {
    int (*next)(void *ctx);  // the next byte 0..255, or -1 at the end
    void *ctx;
};

// A source over bytes in memory (tests feed strings through it).
struct MidiMemoryBytes {
    const unsigned char *bytes;
    size_t len, at;
};
MidiByteSource midi_memory_source(MidiMemoryBytes *m);

// ---------------------------------------------------------------------------------------
// The assembler: a byte stream in, whole messages out.
//   system exclusive F0 .. F7 as one message (in pieces of MIDI_MESSAGE_MAX when longer);
//   channel messages by their length, with running status restored in each message;
//   system common messages by their length; real-time bytes (F8..FF) alone, at once,
//   even in the middle of another message.
// A status byte that cuts a message short drops it; data bytes with no status and an F7
// outside system exclusive are dropped. Every dropped byte is counted.
// ---------------------------------------------------------------------------------------
struct MidiAssembler {
    unsigned char msg[MIDI_MESSAGE_MAX];
    int len;      // bytes gathered of the current message
    int need;     // data bytes still wanted by a channel or common message
    int running;  // running status byte, 0 when none
    int in_sysex;
    long dropped;  // bytes dropped
};

void midi_assembler_reset(MidiAssembler *a);

// Takes one byte (low 8 bits). When it completes a message, copies the message into
// out[0..] and returns its length; returns 0 while no message is complete. out_max must
// be at least MIDI_MESSAGE_MAX; returns -1 when it is smaller.
int midi_assemble(MidiAssembler *a, int byte, unsigned char *out, int out_max);

// Reads from `src` until a message is complete and returns its length (copied to out),
// or 0 when the source ends first, or -1 when out_max is too small.
int midi_next_message(MidiAssembler *a, const MidiByteSource *src, unsigned char *out, int out_max);

// ---------------------------------------------------------------------------------------
// The receive FIFO: bytes in arrival order, each with the time (clock_us) from which it
// may be read. Safe to push from one thread while another reads.
// ---------------------------------------------------------------------------------------
struct MidiFifo {
    std::mutex lock;
    std::condition_variable arrived;  // notified on every push
    unsigned char bytes[MIDI_FIFO_SIZE];
    uint64_t ready[MIDI_FIFO_SIZE];
    int head, count;
    long overflow;                 // bytes lost because the FIFO was full
    std::atomic<int> wake_fd{-1};  // an eventfd signalled on every push, -1 until asked for
};

// Empties the FIFO (the overflow count is kept).
void midi_fifo_clear(MidiFifo *f);
// Appends one byte. Returns 0, or -1 when the FIFO is full (the byte is counted lost).
int midi_fifo_push(MidiFifo *f, int byte, uint64_t ready_us);
// Appends the bytes of a message in order. Returns how many were stored; the rest are
// counted lost.
int midi_fifo_flatten(MidiFifo *f, const unsigned char *msg, size_t n, uint64_t ready_us);
// The first byte (not removed) and its ready time, or -1 when empty.
int midi_fifo_head(MidiFifo *f, uint64_t *ready_us);
// Removes and returns the first byte, or -1 when empty.
int midi_fifo_pop(MidiFifo *f);
int midi_fifo_count(MidiFifo *f);
// Waits up to timeout_us of real time for a byte. Returns how many bytes wait (0 when
// none came). For readers on the real clock only.
int midi_fifo_wait(MidiFifo *f, uint64_t timeout_us);
// A descriptor that becomes readable when a byte is pushed after this call (an eventfd,
// made on the first call and kept), for a reader that waits in poll with other
// descriptors; the reader looks at the FIFO after the call and before it waits. -1 when
// none can be made. From the reading thread only.
int midi_fifo_wake_fd(MidiFifo *f);
long midi_fifo_overflow(MidiFifo *f);
void midi_fifo_reset_overflow(MidiFifo *f);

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
    char name[MIDI_PORT_NAME_MAX];  // its client's name, or its port's where a client has
                                    // several ports each way
};

// Pairs ports[0..count-1] into devices, numbered in the order of their first port: the
// ports of one client (on JACK, its name without the "-01" ... the server adds to a name
// taken already) are one device when it has at most one port each way; a client with
// several pairs the ports of the same name in and out, and each other port is a device of
// its own. Fills devices[0..] and returns how many (at most max).
int midi_port_devices(const MidiPortName *ports, int count, MidiDevice *devices, int max);

// Chooses the device for `choice` among the devices of ports[0..count-1]: all digits, the
// device of that number; otherwise the device with that name or with a port of that
// name; failing that, the one device whose name or a port's contains `choice` (case
// ignored). Sets *in and *out to its ports (-1 when none that way). Returns 0, or -1 with
// the reason in err: "no such MIDI port: X" or an ambiguity naming the candidates.
int midi_port_resolve(const MidiPortName *ports, int count, const char *choice, int *in, int *out,
                      char *err, int err_size);

// The ports the MIDI systems offer: inputs first, then outputs, ALSA before JACK. A
// system that cannot be opened is skipped with a note in `notes` (may be nullptr).
// Returns how many ports were found, or -1 when no MIDI system could be opened at all.
int midi_port_enumerate(MidiPortName *ports, int max, char *notes, int notes_size);

// Writes the numbered list of devices for --list-midi, each once with its directions ("IO",
// "O" for one that only takes messages, "I" for one that only sends them) and, when they
// differ from its name, its ports; with `probe`, each device through which a Six-Trak
// answers (midi_port_probe) is marked "(a Six-Trak answers)". Returns 0, or -1 when no
// MIDI system could be opened.
int midi_port_list(FILE *out, int probe);

// Looks for Six-Trak instruments among ports[0..count-1] (as midi_port_enumerate gave
// them): listens on every input, sends the dump request for program 0 (F0 01 00 00 F7) on
// one output after another, and waits up to wait_ms after each for an input to carry a
// message that starts F0 01 05. Sets answered[p] to 1 for each output and input port p of
// such a pair, else 0. With first_only it stops at the first pair. Sets *out and *in to
// the first pair's ports (-1 when none). Ports that cannot be opened are passed over.
// Returns the number of pairs found.
enum { MIDI_PROBE_WAIT_MS = 300 };
int midi_port_probe(const char *client, const MidiPortName *ports, int count, int *answered,
                    int first_only, int wait_ms, int *out, int *in);

// ---------------------------------------------------------------------------------------
// The open port (one per process).
// ---------------------------------------------------------------------------------------
// Opens the ports of the device chosen by `choice` (midi_port_resolve) as client `client`;
// what arrives is flattened into `fifo`. The choice "auto" takes the first pair of ports
// through which a Six-Trak answers (midi_port_probe) and says which on stderr ("tonrix:
// Six-Trak found on OUT / IN"), unless `quiet`. A device with no output is refused:
// nothing could reach the synthesizer through it. Returns 0, or -1 with a one-line reason
// on stderr.
int midi_port_open(const char *choice, const char *client, MidiFifo *fifo, int quiet = 0);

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

// Closes the input midi_input_open opened; take is not called after this returns.
void midi_input_close();

// 1 when the MIDI system under the ports of midi_port_open_virtual has gone away (a JACK
// server that ended), else 0.
int midi_port_lost();

// Closes whatever is open. The FIFO is no longer written after this returns.
void midi_port_close();

extern const char *const midi_api_names[MIDI_API_COUNT];
