// Raw system-exclusive: the capture of whatever comes in, and the sending of a file.
#include "midi/sysex.h"

#include <cstdint>

#include "midi/midi.h"
#include "platform/platform.h"

enum { SYSEX_START = 0xF0, SYSEX_END = 0xF7, REAL_TIME = 0xF8 };

long sysex_capture(unsigned char *buf, long cap, SysexRun *r) {
    long kept = 0;               // whole messages in buf
    long at = 0;                 // bytes of the message being gathered, from buf[kept]
    int inside = 0;              // an F0 came and no F7 yet
    uint64_t last = clock_us();  // when the latest byte came
    r->messages = 0;
    r->bytes = 0;
    r->stopped = 0;
    for (;;) {
        if (r->stop && r->stop(r)) {
            r->stopped = 1;
            break;
        }
        int b = midi_read();
        if (b < 0) {
            if (clock_us() - last >= (uint64_t)r->idle_ms * 1000) break;
            continue;
        }
        last = clock_us();
        if (b >= REAL_TIME) continue;  // alone, even inside a message
        if (b == SYSEX_START) {
            inside = 1;
            at = 0;
        } else if (!inside) {
            continue;  // between two messages
        } else if (b >= 0x80 && b != SYSEX_END) {
            inside = 0;  // cut short by another status byte
            continue;
        }
        if (kept + at >= cap) break;  // no room for it
        buf[kept + at++] = (unsigned char)b;
        if (b != SYSEX_END) continue;
        inside = 0;
        kept += at;
        at = 0;
        r->messages++;
        r->bytes = kept;
        if (r->progress) r->progress(r);
    }
    return kept;
}

long sysex_check(const unsigned char *data, long len) {
    long i = 0;
    if (len == 0) return 0;
    while (i < len) {
        if (data[i] != SYSEX_START) return i;
        long j = i + 1;
        while (j < len && data[j] < 0x80) j++;
        if (j == len) return len;
        if (data[j] != SYSEX_END) return j;
        i = j + 1;
    }
    return -1;
}

int sysex_send(const unsigned char *data, long len, SysexRun *r) {
    r->messages = 0;
    r->bytes = 0;
    r->stopped = 0;
    r->total = 0;
    for (long i = 0; i < len; i++)
        if (data[i] == SYSEX_START) r->total++;
    long i = 0;
    while (i < len) {
        if (r->stop && r->stop(r)) {
            r->stopped = 1;
            return 1;
        }
        do {
            midi_write(data[i]);
        } while (data[i++] != SYSEX_END && i < len);
        r->messages++;
        r->bytes = i;
        if (r->progress) r->progress(r);
        if (r->pace_ms > 0) clock_wait_us((uint64_t)r->pace_ms * 1000);
    }
    return 0;
}
