// The emulated Six-Trak's log of the messages it took: the entries kept, and each told in
// hex with what it is and what became of it.
#include <cstdio>

#include "sixtrak/sixtrak.h"

namespace {

int append_text(char *out, int size, int at, const char *text) {
    if (at >= size - 1) return at;
    int n = snprintf(out + at, (size_t)(size - at), "%s", text);
    if (n < 0) return at;
    return at + n < size - 1 ? at + n : size - 1;
}

}  // namespace

int sixtrak_log_count(const Sixtrak *s) {
    return s->log_total < SIXTRAK_LOG_SIZE ? (int)s->log_total : SIXTRAK_LOG_SIZE;
}

const SixtrakMessage *sixtrak_log_entry(const Sixtrak *s, int i) {
    int count = sixtrak_log_count(s);
    if (i < 0 || i >= count) return nullptr;
    long first = s->log_total - count;
    return &s->log[(first + i) % SIXTRAK_LOG_SIZE];
}

const SixtrakMessage *sixtrak_log_last(const Sixtrak *s) {
    return sixtrak_log_entry(s, sixtrak_log_count(s) - 1);
}

void sixtrak_log_clear(Sixtrak *s) { s->log_total = 0; }

int sixtrak_message_hex(const SixtrakMessage *m, char *out, int size) {
    if (size < 1) return -1;
    out[0] = 0;
    int at = 0;
    int keep = m->len < SIXTRAK_LOG_BYTES ? m->len : SIXTRAK_LOG_BYTES;
    for (int i = 0; i < keep; i++) {
        char hex[4];
        snprintf(hex, sizeof hex, i ? " %02X" : "%02X", m->bytes[i]);
        at = append_text(out, size, at, hex);
    }
    if (m->len > keep) at = append_text(out, size, at, " ...");
    return at;
}

int sixtrak_describe(const SixtrakMessage *m, char *out, int size) {
    static const char *const outcome_text[] = {"applied", "ignored", "cut short", "stray byte"};
    static_assert(sizeof outcome_text / sizeof outcome_text[0] == SIXTRAK_OUTCOME_COUNT);
    int at = sixtrak_message_hex(m, out, size);
    if (at < 0) return -1;
    char what[96] = "";
    const unsigned char *b = m->bytes;
    int status = m->len > 0 ? b[0] : 0;
    if (m->outcome == SIXTRAK_TRUNCATED || m->outcome == SIXTRAK_STRAY) {
        snprintf(what, sizeof what, "malformed");
    } else if (status == 0xF0) {
        if (m->len == 5 && b[1] == 1 && b[2] == 0)
            snprintf(what, sizeof what, "program dump request %d", b[3]);
        else if (m->len == SIXTRAK_REPLY_SIZE && b[1] == 1 && b[2] == 5)
            snprintf(what, sizeof what, "program data for %d", b[3]);
        else if (m->len == 4 && b[1] == 1 && b[2] == 0x7E)
            snprintf(what, sizeof what, "enable parameter changes");
        else if (m->len == 5 && b[1] == 1 && b[2] == 0x7B)
            snprintf(what, sizeof what, "double mode on channel %d", b[3] + 1);
        else if (m->len == 5 && b[1] == 1 && (b[2] == 0x7C || b[2] == 0x7D))
            snprintf(what, sizeof what, "wheels %s for voice %d", b[2] == 0x7C ? "on" : "off",
                     b[3]);
        else
            snprintf(what, sizeof what, "system exclusive, %d bytes", m->len);
    } else if ((status & 0xF0) == 0xB0 && m->len == 3) {
        int ctl = b[1];
        if (ctl >= 2 && ctl < 2 + SIXTRAK_PARAMS)
            snprintf(what, sizeof what, "channel %d controller %d = %d: parameter %d = %d",
                     (status & 15) + 1, ctl, b[2], ctl - 2,
                     b[2] >> (7 - sixtrak_param_bits(ctl - 2)));
        else if (ctl == 0x7D)
            snprintf(what, sizeof what, "channel %d omni on", (status & 15) + 1);
        else if (ctl == 0x7C)
            snprintf(what, sizeof what, "channel %d omni off", (status & 15) + 1);
        else if (ctl == 0x7E)
            snprintf(what, sizeof what, "channel %d mono on", (status & 15) + 1);
        else if (ctl == 0x7F)
            snprintf(what, sizeof what, "channel %d poly on", (status & 15) + 1);
        else
            snprintf(what, sizeof what, "channel %d controller %d = %d", (status & 15) + 1, ctl,
                     b[2]);
    } else if ((status & 0xF0) == 0xC0 && m->len == 2) {
        snprintf(what, sizeof what, "channel %d program change %d", (status & 15) + 1, b[1]);
    } else if (status >= 0xF8) {
        snprintf(what, sizeof what, "real-time");
    } else if ((status & 0xF0) == 0x90 || (status & 0xF0) == 0x80) {
        snprintf(what, sizeof what, "channel %d note", (status & 15) + 1);
    } else {
        snprintf(what, sizeof what, "other message");
    }
    char tail[160];
    int outcome =
        m->outcome >= 0 && m->outcome < SIXTRAK_OUTCOME_COUNT ? m->outcome : SIXTRAK_IGNORED;
    snprintf(tail, sizeof tail, "  %s: %s", what, outcome_text[outcome]);
    return append_text(out, size, at, tail);
}
