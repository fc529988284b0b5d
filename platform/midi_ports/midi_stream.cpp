// MIDI byte streams: the byte sources, the message assembler and the receive FIFO.
#include "platform/midi_ports/midi_stream.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <chrono>
#include <cstring>

// ---------------------------------------------------------------------------------------
// Byte sources.
// ---------------------------------------------------------------------------------------
static int memory_next(void *ctx) {
    MidiMemoryBytes *m = (MidiMemoryBytes *)ctx;
    if (m->at >= m->len) return -1;
    return m->bytes[m->at++];
}

MidiByteSource midi_memory_source(MidiMemoryBytes *m) { return MidiByteSource{memory_next, m}; }

// ---------------------------------------------------------------------------------------
// The assembler.
// ---------------------------------------------------------------------------------------
void midi_assembler_reset(MidiAssembler *a) {
    a->len = 0;
    a->need = 0;
    a->running = 0;
    a->in_sysex = 0;
    a->dropped = 0;
}

// Data bytes after a status byte: channel messages by kind, system common by number.
static int data_bytes_after(int status) {
    if (status < 0xF0) {
        int kind = status & 0xF0;
        return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
    }
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 1;
    case 0xF2:
        return 2;
    default:
        return 0;
    }
}

// Drops the message being gathered, counting its bytes.
static void drop_partial(MidiAssembler *a) {
    if (a->in_sysex || a->need > 0) a->dropped += a->len;
    a->len = 0;
    a->need = 0;
    a->in_sysex = 0;
}

static int emit(MidiAssembler *a, unsigned char *out) {
    int n = a->len;
    memcpy(out, a->msg, (size_t)n);
    a->len = 0;
    return n;
}

int midi_assemble(MidiAssembler *a, int byte, unsigned char *out, int out_max) {
    if (out_max < MIDI_MESSAGE_MAX) return -1;
    int b = byte & 0xFF;
    if (b >= 0xF8) {  // real-time: on its own, the message in progress is kept
        out[0] = (unsigned char)b;
        return 1;
    }
    if (b == 0xF0) {
        drop_partial(a);
        a->running = 0;
        a->in_sysex = 1;
        a->msg[a->len++] = (unsigned char)b;
        return 0;
    }
    if (b == 0xF7) {
        a->running = 0;
        if (!a->in_sysex) {
            a->dropped++;
            return 0;
        }
        a->in_sysex = 0;
        a->msg[a->len++] = (unsigned char)b;  // there is always room: see below
        return emit(a, out);
    }
    if (b >= 0x80) {
        drop_partial(a);
        a->running = b < 0xF0 ? b : 0;
        a->msg[a->len++] = (unsigned char)b;
        a->need = data_bytes_after(b);
        if (a->need == 0) return emit(a, out);
        return 0;
    }
    // A data byte.
    if (a->in_sysex) {
        a->msg[a->len++] = (unsigned char)b;
        // Keep one place free for the F7; hand over a full piece.
        if (a->len == MIDI_MESSAGE_MAX - 1) {
            int n = emit(a, out);
            return n;
        }
        return 0;
    }
    if (a->need == 0) {
        if (a->running == 0) {
            a->dropped++;
            return 0;
        }
        a->len = 0;
        a->msg[a->len++] = (unsigned char)a->running;
        a->need = data_bytes_after(a->running);
    }
    a->msg[a->len++] = (unsigned char)b;
    if (--a->need == 0) return emit(a, out);
    return 0;
}

int midi_next_message(MidiAssembler *a, const MidiByteSource *src, unsigned char *out,
                      int out_max) {
    if (out_max < MIDI_MESSAGE_MAX) return -1;
    for (;;) {
        int b = src->next(src->ctx);
        if (b < 0) return 0;
        int n = midi_assemble(a, b, out, out_max);
        if (n != 0) return n;
    }
}

// ---------------------------------------------------------------------------------------
// The receive FIFO.
// ---------------------------------------------------------------------------------------
void midi_fifo_clear(MidiFifo *f) {
    std::lock_guard<std::mutex> hold(f->lock);
    f->head = 0;
    f->count = 0;
}

static int push_locked(MidiFifo *f, int byte, uint64_t ready_us) {
    if (f->count >= MIDI_FIFO_SIZE) {
        f->overflow++;
        return -1;
    }
    int at = (f->head + f->count) % MIDI_FIFO_SIZE;
    f->bytes[at] = (unsigned char)byte;
    f->ready[at] = ready_us;
    f->count++;
    return 0;
}

// Tells a reader waiting in poll that bytes came.
static void signal_wake(MidiFifo *f) {
    int fd = f->wake_fd.load();
    uint64_t one = 1;
    if (fd >= 0 && write(fd, &one, sizeof one) != (ssize_t)sizeof one) {
        // the counter is already non-zero: the reader wakes all the same
    }
}

int midi_fifo_push(MidiFifo *f, int byte, uint64_t ready_us) {
    int r;
    {
        std::lock_guard<std::mutex> hold(f->lock);
        r = push_locked(f, byte, ready_us);
    }
    f->arrived.notify_all();
    signal_wake(f);
    return r;
}

int midi_fifo_flatten(MidiFifo *f, const unsigned char *msg, size_t n, uint64_t ready_us) {
    int stored = 0;
    {
        std::lock_guard<std::mutex> hold(f->lock);
        for (size_t i = 0; i < n; i++)
            if (push_locked(f, msg[i], ready_us) == 0) stored++;
    }
    f->arrived.notify_all();
    signal_wake(f);
    return stored;
}

int midi_fifo_head(MidiFifo *f, uint64_t *ready_us) {
    std::lock_guard<std::mutex> hold(f->lock);
    if (f->count == 0) return -1;
    *ready_us = f->ready[f->head];
    return f->bytes[f->head];
}

int midi_fifo_pop(MidiFifo *f) {
    std::lock_guard<std::mutex> hold(f->lock);
    if (f->count == 0) return -1;
    int b = f->bytes[f->head];
    f->head = (f->head + 1) % MIDI_FIFO_SIZE;
    f->count--;
    return b;
}

int midi_fifo_count(MidiFifo *f) {
    std::lock_guard<std::mutex> hold(f->lock);
    return f->count;
}

int midi_fifo_wait(MidiFifo *f, uint64_t timeout_us) {
    std::unique_lock<std::mutex> hold(f->lock);
    f->arrived.wait_for(hold, std::chrono::microseconds(timeout_us), [f] { return f->count > 0; });
    return f->count;
}

int midi_fifo_wake_fd(MidiFifo *f) {
    int fd = f->wake_fd.load();
    if (fd < 0) {
        fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (fd < 0) return -1;
        f->wake_fd.store(fd);
    }
    uint64_t count;
    if (read(fd, &count, sizeof count) < 0) {
        // nothing was signalled since the last wait
    }
    return fd;
}

long midi_fifo_overflow(MidiFifo *f) {
    std::lock_guard<std::mutex> hold(f->lock);
    return f->overflow;
}

void midi_fifo_reset_overflow(MidiFifo *f) {
    std::lock_guard<std::mutex> hold(f->lock);
    f->overflow = 0;
}
