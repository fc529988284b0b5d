// MIDI byte streams: where a decoder reads its bytes, whole messages from bytes, and the
// bytes of whole messages waiting to be read.
//
// The MPU-401 deals in single bytes; a MIDI port (RtMidi on ALSA or JACK) deals in whole
// messages. The assembler puts outgoing bytes together into whole messages; incoming
// messages are flattened back into a byte FIFO that the MPU-401 reads. RtMidi delivers
// input on a thread of its own, so the FIFO is locked.
//
// Part of platform/midi_ports/, and pure: no MIDI system, nothing of the tree (the fuzz
// target fuzz/midi_assembler.cpp builds on this room alone).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

enum {
    MIDI_FIFO_SIZE = 65536,   // bytes the receive FIFO holds (a program dump is 37)
    MIDI_MESSAGE_MAX = 1024,  // the longest message handed over at once; longer system
                              // exclusive messages go in pieces of this size
    MIDI_WIRE_US = 320,       // one byte at 31250 baud (10 bits)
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
