// Fuzz target: the byte-to-message assembler (outgoing MPU-401 bytes to whole messages for
// the MIDI port) and the receive FIFO that flattens incoming messages back into bytes.
//
// Checked on every input:
// - each message is well formed: a real-time byte alone; a channel or system common
//   message of its length with data bytes only after its status; system exclusive from F0
//   (or a continuation piece) with data bytes inside and F7 only at its end, no piece
//   longer than MIDI_MESSAGE_MAX;
// - every byte is accounted for: bytes in = bytes out + bytes counted dropped + bytes of
//   the message still being gathered, less the running status bytes restored in them;
// - midi_next_message over a byte source gives the same messages;
// - the FIFO gives back the flattened messages in order, nothing lost below its size.
#include <cstring>

#include "fuzz/fuzz_platform.h"
#include "platform/midi_ports/midi_stream.h"

namespace {

int data_bytes_of(int status) {
    if (status < 0xF0) {
        int kind = status & 0xF0;
        return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    }
    if (status == 0xF1 || status == 0xF3) return 1;
    if (status == 0xF2) return 2;
    return 0;
}

// Whether msg[0..len-1] is a message the assembler may hand over. `continuing` is 1 when
// the message before it was a system exclusive piece without its F7.
bool well_formed(const unsigned char *msg, int len, bool continuing) {
    if (len < 1 || len > MIDI_MESSAGE_MAX) return false;
    int s = msg[0];
    if (s >= 0xF8) return len == 1;
    bool sysex = s == 0xF0 || ((s < 0x80 || s == 0xF7) && continuing);
    if (sysex) {
        for (int i = s == 0xF0 ? 1 : 0; i < len - 1; i++)
            if (msg[i] >= 0x80) return false;
        return msg[len - 1] == 0xF7 || (msg[len - 1] < 0x80 && len == MIDI_MESSAGE_MAX - 1);
    }
    if (s < 0x80 || s == 0xF7) return false;
    if (len != 1 + data_bytes_of(s)) return false;
    for (int i = 1; i < len; i++)
        if (msg[i] >= 0x80) return false;
    return true;
}

MidiFifo fifo;
unsigned char messages[1 << 17];  // every message of one input, one after another
int message_len[1 << 16];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 16384) return 0;
    static MidiAssembler a;
    midi_assembler_reset(&a);
    unsigned char out[MIDI_MESSAGE_MAX];

    long out_total = 0, restored = 0;
    int count = 0;
    bool continuing = false;
    bool fresh_status = false;  // a channel status byte came that no message has used yet
    long dropped_restored = 0;  // restored status bytes counted among the dropped
    for (size_t i = 0; i < size; i++) {
        int b = data[i];
        // A status byte that cuts short a message begun on running status drops that
        // message with the status byte it was given back.
        bool partial_restored =
            !a.in_sysex && a.need > 0 && a.msg[0] >= 0x80 && a.msg[0] < 0xF0 && !fresh_status;
        if (partial_restored && b >= 0x80 && b < 0xF8 && b != 0xF7) dropped_restored++;
        if (b >= 0x80 && b < 0xF0) fresh_status = true;
        int n = midi_assemble(&a, b, out, (int)sizeof out);
        FUZZ_CHECK(n >= 0 && n <= MIDI_MESSAGE_MAX);
        if (n == 0) continue;
        FUZZ_CHECK(well_formed(out, n, continuing));
        if (out[0] >= 0x80 && out[0] < 0xF0) {
            if (fresh_status)
                fresh_status = false;
            else
                restored++;
        }
        if (out[0] < 0xF8) {
            bool piece = out[0] == 0xF0 || (continuing && (out[0] < 0x80 || out[0] == 0xF7));
            continuing = piece && out[n - 1] != 0xF7;
        }
        memcpy(messages + out_total, out, (size_t)n);
        message_len[count++] = n;
        out_total += n;
    }
    // The message still being gathered; one that began on running status holds a restored
    // status byte too.
    long pending = (a.in_sysex || a.need > 0) ? a.len : 0;
    if (!a.in_sysex && a.need > 0 && a.msg[0] < 0xF0 && !fresh_status) pending--;
    FUZZ_CHECK((long)size == out_total - restored + a.dropped - dropped_restored + pending);

    // The same messages from a byte source.
    MidiAssembler b;
    midi_assembler_reset(&b);
    MidiMemoryBytes mem = {data, size, 0};
    MidiByteSource src = midi_memory_source(&mem);
    long at = 0;
    for (int k = 0; k < count; k++) {
        int n = midi_next_message(&b, &src, out, (int)sizeof out);
        FUZZ_CHECK(n == message_len[k]);
        FUZZ_CHECK(memcmp(out, messages + at, (size_t)n) == 0);
        at += n;
    }
    FUZZ_CHECK(midi_next_message(&b, &src, out, (int)sizeof out) == 0);
    FUZZ_CHECK(b.dropped == a.dropped);
    FUZZ_CHECK(midi_next_message(&b, &src, out, MIDI_MESSAGE_MAX - 1) == -1);

    // Flattened into the FIFO and read back in order.
    midi_fifo_clear(&fifo);
    midi_fifo_reset_overflow(&fifo);
    at = 0;
    for (int k = 0; k < count; k++) {
        int stored = midi_fifo_flatten(&fifo, messages + at, (size_t)message_len[k], (uint64_t)k);
        FUZZ_CHECK(stored == message_len[k]);
        at += message_len[k];
    }
    FUZZ_CHECK(midi_fifo_count(&fifo) == out_total);
    for (long i = 0; i < out_total; i++) {
        uint64_t ready = 0;
        FUZZ_CHECK(midi_fifo_head(&fifo, &ready) == messages[i]);
        FUZZ_CHECK(midi_fifo_pop(&fifo) == messages[i]);
    }
    FUZZ_CHECK(midi_fifo_pop(&fifo) == -1);
    FUZZ_CHECK(midi_fifo_overflow(&fifo) == 0);
    return 0;
}
