// Fuzz target: request_program's parse of a reply, through the MPU-401 driver and the
// emulated interface with nothing on the cable. The input's bytes arrive at MIDI IN as the
// instrument's answer, with pauses in it.
//
// Input: the program number; a byte value G that marks a pause; then the reply. Each G in
// the reply (at most MAX_PAUSES of them) is not delivered: the bytes after it arrive only
// once the driver has waited through one whole read time-out. After the reply come
// enough data bytes that the parse never runs dry, except for an empty reply, which
// stands for no instrument at all (every read times out). So a time-out can fall on any
// read of the parse, while a run costs only the time-outs it asks for.
//
// Checked: exactly F0 01 00 n F7 goes out; the reply is the first message whose header is
// 01 05 n, other messages before it read to their end (within the search's 36 reads and
// the allowance for skipped bytes); the 32 bytes are filled by position, each read ORed
// with 0x40 (0xFF for a read that timed out); the result is the buffer exactly when the
// reply was found and its data and closing F7 came whole; the bytes the parse did not
// read are still waiting, in order.
#include <cstring>

#include "fuzz/fuzz_platform.h"
#include "midi/midi.h"
#include "platform/pc/mpu401.h"

namespace {

enum {
    SEARCH = 36,
    AFTER = 36,
    SKIP_LIMIT = 1024,
    PADDING = SEARCH + AFTER + SKIP_LIMIT,
    MAX_PAUSES = 3,
    MAX_REPLY = 4096 + PADDING,
    TIME_OUT_READS = 255,  // one read time-out: 255 empty status reads
};

// The reply in pieces, delivered one by one as the driver waits.
struct Delivery {
    unsigned char bytes[MAX_REPLY];
    int piece_start[MAX_PAUSES + 2];
    int pieces, next_piece;
    long delivered;  // bytes put at MIDI IN so far
    int dry;         // the driver has read every byte delivered and now waits
    long dry_reads;  // status reads when it first waited since then
} dv;

void deliver_next() {
    int from = dv.piece_start[dv.next_piece], to = dv.piece_start[dv.next_piece + 1];
    if (to > from) mpu_receive(dv.bytes + from, to - from);
    dv.delivered += to - from;
    dv.next_piece++;
    dv.dry = 0;
}

// The backend's wait: the interface sleeps in a wait for input once nothing is readable,
// through to the wait's end or the next byte. The next piece arrives in the first such
// sleep after a whole time-out of status reads since the driver first slept dry.
void wait_and_deliver(uint64_t us) {
    fuzz::virtual_now += us;
    if (dv.next_piece >= dv.pieces || mpu_stats().data_reads < dv.delivered) return;
    long reads = mpu_stats().status_reads;
    if (!dv.dry) {
        dv.dry = 1;
        dv.dry_reads = reads;
    }
    if (reads - dv.dry_reads < TIME_OUT_READS) return;
    deliver_next();
    if (mpu_stats().data_reads >= dv.delivered) {  // an empty piece: dry again from here
        dv.dry = 1;
        dv.dry_reads = reads;
    }
}

const Backend delivering_backend = {
    "fuzz-delivery",
    fuzz::present_nothing,
    fuzz::poll_nothing,
    fuzz::no_bell,
    fuzz::no_shell,
    fuzz::present_nothing,
    nullptr,
    fuzz::now_us,
    wait_and_deliver,
    nullptr,
    nullptr,
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::fuzz_platform_begin();
    platform_set_backend(&delivering_backend);
    mpu_power_up();
    mpu_attach_none();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    const int n = data[0], pause = data[1];

    // The pieces, and the reads the parse must see: bytes, with a time-out at each pause.
    static int reads[MAX_REPLY + MAX_PAUSES + 1];
    int len = 0, nreads = 0;
    dv.pieces = 0;
    dv.piece_start[dv.pieces] = 0;
    for (size_t i = 2; i < size; i++) {
        if (data[i] == pause && dv.pieces < MAX_PAUSES) {
            dv.piece_start[++dv.pieces] = len;
            reads[nreads++] = -1;
            continue;
        }
        dv.bytes[len++] = data[i];
        reads[nreads++] = data[i];
    }
    if (size > 2) {
        for (int i = 0; i < PADDING; i++) dv.bytes[len++] = 0x00;
        for (int i = 0; i < PADDING; i++) reads[nreads++] = 0x00;
    }
    dv.piece_start[++dv.pieces] = len;
    dv.next_piece = 0;
    dv.delivered = 0;
    dv.dry = 0;

    mpu_power_up();
    mpu_sent_clear();
    deliver_next();

    char buf[VOICE_DATA_SIZE + 1];
    memset(buf, 0x55, sizeof buf);
    char *r = request_program(n, buf);

    // The parse the driver must make of those reads, as a machine of three states.
    auto read_at = [&](int i) { return i < nreads ? reads[i] : -1; };
    int at = 0;
    const int header[3] = {0x01, 0x05, n};
    enum { LOOKING, HEADER, SKIPPING } state = LOOKING;
    int search_left = SEARCH, skip_left = SKIP_LIMIT, k = 0;
    bool found = false, given_up = false;
    while (!found && !given_up) {
        if (state == LOOKING) {
            if (search_left <= 0) {
                given_up = true;
                continue;
            }
            search_left--;
            if (read_at(at++) == 0xF0) {
                state = HEADER;
                k = 0;
            }
            continue;
        }
        int b;
        if (state == SKIPPING) {
            if (skip_left == 0) {
                given_up = true;
                continue;
            }
            skip_left--;
            b = read_at(at++);
        } else {
            b = read_at(at++);
            if (b == header[k]) {
                found = ++k == 3;
                continue;
            }
        }
        if (b == 0xF0) {  // the next message begins
            if (skip_left == 0) {
                given_up = true;
                continue;
            }
            skip_left--;
            state = HEADER;
            k = 0;
        } else if (b == 0xF7) {
            state = LOOKING;
        } else if (b < 0) {
            search_left--;
            state = LOOKING;
        } else {
            state = SKIPPING;
        }
    }
    if (!found) at += 3;
    bool whole = found;
    for (int i = 0; i < VOICE_DATA_SIZE; i++) {
        int b = read_at(at++);
        whole &= b >= 0 && b < 0x80;
        FUZZ_CHECK(buf[i] == (char)(b | 0x40));
    }
    whole &= read_at(at++) == 0xF7;
    FUZZ_CHECK(buf[VOICE_DATA_SIZE] == 0x55);
    FUZZ_CHECK(r == (whole ? buf : nullptr));

    unsigned char sent[16];
    FUZZ_CHECK(mpu_sent(sent, (int)sizeof sent) == 5);
    const unsigned char want[5] = {0xF0, 0x01, 0x00, (unsigned char)n, 0xF7};
    FUZZ_CHECK(memcmp(sent, want, 5) == 0);

    // The rest arrives at once: every byte not yet read comes next, in order.
    while (dv.next_piece < dv.pieces) deliver_next();
    for (int i = at; i < nreads; i++)
        if (reads[i] >= 0) FUZZ_CHECK(midi_read() == reads[i]);
    FUZZ_CHECK(port_in(MPU_STATUS_PORT) & 0x80);  // nothing more to read
    return 0;
}
