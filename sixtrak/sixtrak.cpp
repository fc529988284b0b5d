// The emulated Six-Trak: receiver, replies, memory file and factory programs.
#include "sixtrak/sixtrak.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "folders/folders.h"

namespace {

// The parameters in the order they lie in a program's 128-bit nibble stream, each with
// its bit count; stream bit s is bit (s mod 4) of nibble (s div 4), least significant
// bit of each field first. Bits 126 and 127 belong to no parameter.
struct Field {
    // Position of the parameter in a values array such as s->edit. Controller index + 2 changes
    // the same parameter.
    int index;
    // Width of the field, 1 to 7 bits in the table below. A width above 7 would make the shift 7 -
    // bits in take_message negative.
    int bits;
};

// The order is the storage format: moving a row changes the meaning of every memory file and dump.
// Parameter 0 takes stream bits 0 to 5, that is nibble 0 and the low two bits of nibble 1;
// parameter 1 follows at bit 6, in the high two bits of nibble 1. The assertions below check the
// row count and the bit total, but not that an index appears twice.
constexpr Field stream_fields[] = {
    {0, 6},  {1, 5},  {2, 4},  {4, 4},  {6, 4},  {7, 4},  {8, 4},  {9, 4},  {13, 6},
    {15, 4}, {16, 5}, {18, 5}, {19, 7}, {20, 6}, {21, 4}, {23, 4}, {24, 4}, {25, 4},
    {26, 4}, {29, 6}, {34, 4}, {30, 4}, {31, 4}, {32, 4}, {33, 4}, {10, 1}, {11, 1},
    {12, 1}, {5, 1},  {22, 1}, {35, 1}, {17, 1}, {3, 1},  {14, 1}, {27, 1}, {28, 2},
};
static_assert(sizeof stream_fields / sizeof stream_fields[0] == SIXTRAK_PARAMS);

constexpr int total_bits() {
    int n = 0;
    for (const Field &f : stream_fields) n += f.bits;
    return n;
}
static_assert(total_bits() == 126);

// Bit counts by parameter index, made from the stream table.
struct BitTable {
    int bits[SIXTRAK_PARAMS];
};

// Turns the stream order into a lookup by index, at compile time. An index absent from
// stream_fields would keep the width 0 from the initialiser.
constexpr BitTable make_bit_table() {
    BitTable t{};
    for (const Field &f : stream_fields) t.bits[f.index] = f.bits;
    return t;
}
constexpr BitTable param_bits = make_bit_table();

// Data bytes a channel message takes after its status byte.
int channel_data_bytes(int status) {
    // The channel in the low four bits does not affect the length: 0xC5 becomes 0xC0 and takes one
    // data byte, 0x93 becomes 0x90 and takes two.
    int kind = status & 0xF0;
    return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

// Data bytes a system common message takes after its status byte (F1..F6).
int common_data_bytes(int status) {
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

// The log is a ring: once SIXTRAK_LOG_SIZE messages are in, the next one overwrites the oldest.
// len keeps the full length even when only the first SIXTRAK_LOG_BYTES bytes are stored, so
// readers must limit themselves to the stored part.
void log_message(Sixtrak *s, const unsigned char *bytes, int len, int outcome) {
    SixtrakMessage *m = &s->log[s->log_total % SIXTRAK_LOG_SIZE];
    m->len = len;
    int keep = len < SIXTRAK_LOG_BYTES ? len : SIXTRAK_LOG_BYTES;
    memcpy(m->bytes, bytes, (size_t)keep);
    m->outcome = outcome;
    s->log_total++;
}

// Logs the message being gathered, if any, as cut short, and forgets it.
void cut_short(Sixtrak *s) {
    // need is above 0 only while a message still waits for data bytes. With 90 3C gathered and a
    // new status arriving, the two bytes are logged as truncated and take_message does not see
    // them.
    if (s->in_sysex || s->need > 0) log_message(s, s->msg, s->msg_len, SIXTRAK_TRUNCATED);
    s->in_sysex = 0;
    s->need = 0;
    s->msg_len = 0;
}

// Bytes beyond the buffer are counted but not stored, so an overlong message cannot pass the exact
// length checks in take_sysex. The ceiling on the count keeps an endless system exclusive message
// from overflowing it. SIXTRAK_LOG_BYTES must be at least SIXTRAK_REPLY_SIZE, or a program store
// would lose its last nibbles.
void append(Sixtrak *s, int b) {
    if (s->msg_len < SIXTRAK_LOG_BYTES) s->msg[s->msg_len] = (unsigned char)b;
    if (s->msg_len < 1000000) s->msg_len++;
}

// Writes program n's 32 nibbles to the memory file; counts and keeps the reason when the
// file cannot take them. The file is written only while it still has the right size.
void persist_program(Sixtrak *s, int n) {
    // An empty name marks an instrument opened by sixtrak_open_volatile, which keeps its programs
    // in memory alone.
    if (s->memory_file[0] == 0) return;
    const char *why = nullptr;
    // Neither O_CREAT nor O_TRUNC is given: a file that has disappeared counts as an error, and
    // the other programs' bytes stay as they are. O_NONBLOCK keeps the open from waiting if the
    // path has become a FIFO.
    int fd = open(s->memory_file, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (fd < 0) {
        why = strerror(errno);
    } else if (fstat(fd, &st) != 0 || st.st_size != SIXTRAK_MEMORY_SIZE) {
        // Checked at every store, because the file may have been replaced since sixtrak_open.
        // Program n occupies bytes n * 32 to n * 32 + 31, so program 7 is written at 224 to 255.
        why = "the file no longer has 3200 bytes";
    } else if (pwrite(fd, s->memory[n], SIXTRAK_NIBBLES, (off_t)n * SIXTRAK_NIBBLES) !=
               SIXTRAK_NIBBLES) {
        why = strerror(errno);
    }
    // A failing close can be the first sign of a failed write, so it counts too, but it does not
    // replace an earlier reason.
    if (fd >= 0 && close(fd) != 0 && why == nullptr) why = strerror(errno);
    if (why != nullptr) {
        s->store_errors++;
        snprintf(s->store_error, sizeof s->store_error, "program %d not saved in %.160s: %.60s", n,
                 s->memory_file, why);
    }
}

void tell(Sixtrak *s, int kind, int a, int b) {
    if (s->listener != nullptr) s->listener(s->listener_user, kind, a, b);
}

// Sends the whole edit buffer parameter by parameter, so a listener needs no separate message for
// a program change.
void tell_edit_buffer(Sixtrak *s) {
    for (int i = 0; i < SIXTRAK_PARAMS; i++) tell(s, SIXTRAK_SOUND_PARAM, i, s->edit[i]);
}

// Overwrites the edit buffer, so parameter changes that were not stored are lost. The program's
// memory must already be filled, and n must be below SIXTRAK_PROGRAMS; callers check that.
void select_program(Sixtrak *s, int n) {
    s->program = n;
    sixtrak_unpack(s->memory[n], s->edit);
    tell_edit_buffer(s);
}

// Every note released, as each mode message does.
void all_notes_off(Sixtrak *s) {
    for (int &key : s->held) key = -1;
    tell(s, SIXTRAK_SOUND_ALL_OFF, 0, 0);
}

// Notes, pitch bend, the mod wheel and All Notes Off, for whoever listens; `voice` is the
// voice of mode 4 whose channel the message came on, -1 in the other modes. Returns the
// outcome, SIXTRAK_IGNORED when the message is none of them, nobody listens, or it is a
// wheel that is not enabled.
int take_playing(Sixtrak *s, int voice) {
    int kind, a, b;
    if (s->listener == nullptr || sixtrak_sound_of(s->msg, s->msg_len, &kind, &a, &b) != 0)
        return SIXTRAK_IGNORED;
    if ((kind == SIXTRAK_SOUND_BEND || kind == SIXTRAK_SOUND_MOD_WHEEL) &&
        (!s->enabled || (voice >= 0 && !s->wheels[voice])))
        return SIXTRAK_IGNORED;
    if (voice >= 0 && kind == SIXTRAK_SOUND_NOTE_ON) {  // one note a voice
        if (s->held[voice] >= 0 && s->held[voice] != a)
            tell(s, SIXTRAK_SOUND_NOTE_OFF, s->held[voice], 0);
        s->held[voice] = a;
    } else if (voice >= 0 && kind == SIXTRAK_SOUND_NOTE_OFF) {
        if (s->held[voice] != a) return SIXTRAK_IGNORED;
        s->held[voice] = -1;
    } else if (kind == SIXTRAK_SOUND_ALL_OFF) {
        for (int &key : s->held) key = -1;
    }
    tell(s, kind, a, b);
    return SIXTRAK_APPLIED;
}

// The most the basic channel may be in mode 4 (channel 11), so that its six voices fit.
constexpr int MONO_TOP_CHANNEL = 16 - SIXTRAK_VOICES;

void enter_mono(Sixtrak *s) {
    s->omni = 0;
    s->mono = 1;
    if (s->channel > MONO_TOP_CHANNEL) s->channel = MONO_TOP_CHANNEL;
}

// A program store that the instrument takes, or loses to a test switch.
int take_store(Sixtrak *s, int n, const unsigned char *nibbles) {
    SixtrakSwitches *sw = &s->switches;
    if (sw->drop_store == n) {
        sw->drop_store = -1;
        return SIXTRAK_IGNORED;
    }
    if (sw->stuck == n) return SIXTRAK_IGNORED;
    if (sw->drop_stores > 0) {
        sw->drop_stores--;
        return SIXTRAK_IGNORED;
    }
    if (s->clocked && sw->store_gap_ms > 0 && s->last_store_us != 0 &&
        s->now_us + 1 - s->last_store_us < (uint64_t)sw->store_gap_ms * 1000)
        return SIXTRAK_IGNORED;  // still busy with the store before
    if (s->clocked) s->last_store_us = s->now_us + 1;
    for (int i = 0; i < SIXTRAK_NIBBLES; i++) s->memory[n][i] = nibbles[i] & 0x0F;
    persist_program(s, n);
    if (n == s->program) select_program(s, n);
    return SIXTRAK_APPLIED;
}

void write_dump(const Sixtrak *s, int n, unsigned char *out) {
    out[0] = 0xF0;
    out[1] = 0x01;
    out[2] = 0x05;
    out[3] = (unsigned char)n;
    for (int i = 0; i < SIXTRAK_NIBBLES; i++) out[4 + i] = s->memory[n][i] & 0x0F;
    out[36] = 0xF7;
}

// Acts on a complete system exclusive message (F0 ... F7, s->msg_len bytes).
int take_sysex(Sixtrak *s, unsigned char *reply, int reply_max, int *replied) {
    const unsigned char *m = s->msg;
    int len = s->msg_len;
    if (len < 4 || m[1] != 0x01) return SIXTRAK_IGNORED;
    if (m[2] == 0x00 && len == 5) {
        int n = m[3];
        if (n >= SIXTRAK_PROGRAMS || reply_max < SIXTRAK_REPLY_SIZE) return SIXTRAK_IGNORED;
        SixtrakSwitches *sw = &s->switches;
        if (sw->silent_requests > 0) {
            sw->silent_requests--;
            return SIXTRAK_IGNORED;
        }
        int at = 0;
        if (sw->sibling_replies > 0 && reply_max >= SIXTRAK_REPLY_MAX) {
            // A sibling on the same cable answers first with its own dump: F0 01 02 n,
            // 32 data bytes, F7.
            sw->sibling_replies--;
            reply[0] = 0xF0;
            reply[1] = 0x01;
            reply[2] = 0x02;
            reply[3] = (unsigned char)n;
            for (int i = 0; i < SIXTRAK_NIBBLES; i++) reply[4 + i] = (unsigned char)(15 - (i & 15));
            reply[36] = 0xF7;
            at = SIXTRAK_REPLY_SIZE;
        }
        s->reply_delay_us = sw->slow_ms * 1000;
        if (sw->late_replies > 0) {
            sw->late_replies--;
            s->reply_delay_us = sw->late_ms * 1000;
        }
        write_dump(s, n, reply + at);
        *replied = at + SIXTRAK_REPLY_SIZE;
        return SIXTRAK_APPLIED;
    }
    if (m[2] == 0x05 && len == SIXTRAK_REPLY_SIZE) {
        int n = m[3];
        if (n >= SIXTRAK_PROGRAMS) return SIXTRAK_IGNORED;
        return take_store(s, n, m + 4);
    }
    if (m[2] == 0x7E && len == 4) {
        s->enabled = 1;
        return SIXTRAK_APPLIED;
    }
    if (m[2] == 0x7B && len == 5 && m[3] < 16) {  // double mode on channel m[3]
        s->channel = m[3];
        s->enabled = 1;
        for (int &w : s->wheels) w = 1;
        enter_mono(s);
        all_notes_off(s);
        return SIXTRAK_APPLIED;
    }
    if ((m[2] == 0x7C || m[2] == 0x7D) && len == 5) {  // a voice's wheels on or off
        if (!s->mono || m[3] >= SIXTRAK_VOICES) return SIXTRAK_IGNORED;
        s->wheels[m[3]] = m[2] == 0x7C;
        return SIXTRAK_APPLIED;
    }
    return SIXTRAK_IGNORED;
}

// A mode message (controllers 124 to 127) on channel `ch`.
int take_mode(Sixtrak *s, int ctl, int ch) {
    int basic = ch == s->channel;
    switch (ctl) {
    case 0x7C:  // Omni Off: on the basic channel only, in every mode
        if (!basic) return SIXTRAK_IGNORED;
        s->omni = 0;
        break;
    case 0x7D:  // Omni On
        if (!s->omni && !basic) return SIXTRAK_IGNORED;
        s->omni = 1;
        s->mono = 0;
        break;
    case 0x7E:  // Mono On: not in mode 1
        if (s->omni || !basic) return SIXTRAK_IGNORED;
        enter_mono(s);
        break;
    default:  // Poly On
        if (!s->omni && !basic) return SIXTRAK_IGNORED;
        s->mono = 0;
        break;
    }
    all_notes_off(s);
    return SIXTRAK_APPLIED;
}

// Acts on a complete channel or system common message in s->msg.
int take_message(Sixtrak *s) {
    int status = s->msg[0];
    if (status >= 0xF0) return SIXTRAK_IGNORED;
    int ch = status & 0x0F, kind = status & 0xF0;
    if (kind == 0xB0 && s->msg[1] >= 0x7C) return take_mode(s, s->msg[1], ch);
    // The voice of mode 4 the channel leads to; -1 in the other modes.
    int voice = s->mono ? ch - s->channel : -1;
    int hears = s->omni || (s->mono ? voice >= 0 && voice < SIXTRAK_VOICES : ch == s->channel);
    if (!hears) return SIXTRAK_IGNORED;
    if (kind == 0xB0) {
        int ctl = s->msg[1], value = s->msg[2];
        if (ctl < 2 || ctl >= 2 + SIXTRAK_PARAMS) return take_playing(s, voice);
        if (!s->enabled) return SIXTRAK_IGNORED;
        int index = ctl - 2;
        s->edit[index] = value >> (7 - param_bits.bits[index]);
        tell(s, SIXTRAK_SOUND_PARAM, index, s->edit[index]);
        return SIXTRAK_APPLIED;
    }
    if (kind == 0xC0) {
        int n = s->msg[1];
        if (!s->enabled || n >= SIXTRAK_PROGRAMS) return SIXTRAK_IGNORED;
        select_program(s, n);
        return SIXTRAK_APPLIED;
    }
    return take_playing(s, voice);
}

// Creates `path` (which does not exist) holding the factory programs. Returns 0, or -1
// with the reason in `why`.
int create_memory_file(const char *path, const void *memory, char *why, int size) {
    // O_EXCL makes the call fail if a file has appeared since the caller looked, so an existing
    // memory is not overwritten.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
        snprintf(why, (size_t)size, "%s", strerror(errno));
        return -1;
    }
    ssize_t n = write(fd, memory, SIXTRAK_MEMORY_SIZE);
    // Saved before close, which may change errno.
    int err = errno;
    if (close(fd) != 0 && n == SIXTRAK_MEMORY_SIZE) {
        n = -1;
        err = errno;
    }
    if (n != SIXTRAK_MEMORY_SIZE) {
        // A partial file left behind would have the wrong size, and the next sixtrak_open would
        // refuse it.
        unlink(path);
        snprintf(why, (size_t)size, "%s", n < 0 ? strerror(err) : "short write");
        return -1;
    }
    return 0;
}

}  // namespace

int sixtrak_param_bits(int index) {
    if (index < 0 || index >= SIXTRAK_PARAMS) return -1;
    return param_bits.bits[index];
}

// s runs on through all the fields without restarting, so a field may cross nibbles. With nibble 0
// = 8 and nibble 1 = 1, parameter 0 gets bits 3 and 4, which is 24, and parameter 1 starts with
// two zero bits. All SIXTRAK_PARAMS values are written.
void sixtrak_unpack(const unsigned char *nibbles, int *values) {
    int s = 0;
    for (const Field &f : stream_fields) {
        int v = 0;
        for (int j = 0; j < f.bits; j++, s++)
            if ((nibbles[s / 4] >> (s % 4)) & 1) v |= 1 << j;
        values[f.index] = v;
    }
}

void sixtrak_pack(const int *values, unsigned char *nibbles) {
    // The loop only sets bits, so the nibbles must start at zero. This also leaves stream bits 126
    // and 127 zero, so unpacking and repacking a program does not preserve them.
    memset(nibbles, 0, SIXTRAK_NIBBLES);
    int s = 0;
    for (const Field &f : stream_fields) {
        for (int j = 0; j < f.bits; j++, s++)
            if ((values[f.index] >> j) & 1) nibbles[s / 4] |= (unsigned char)(1 << (s % 4));
    }
}

// The instrument switched on: everything but the memory, the basic channel, the listener,
// the switches and the log as at power-up.
static void switch_on(Sixtrak *s) {
    s->enabled = 0;
    s->omni = 1;
    s->mono = 0;
    for (int &w : s->wheels) w = 1;
    s->msg_len = 0;
    s->in_sysex = 0;
    s->running = 0;
    s->need = 0;
    all_notes_off(s);
    select_program(s, 0);
}

void sixtrak_power_up(Sixtrak *s) {
    s->log_total = 0;
    switch_on(s);
}

void sixtrak_power_cycle(Sixtrak *s) {
    s->power_cycles++;
    switch_on(s);
}

int sixtrak_mode(const Sixtrak *s) { return s->omni ? 1 : (s->mono ? 4 : 3); }

// Turns every test switch off.
static void switches_off(Sixtrak *s) {
    s->switches = SixtrakSwitches{
        .late_replies = 0,
        .late_ms = 0,
        .slow_ms = 0,
        .silent_requests = 0,
        .sibling_replies = 0,
        .drop_store = -1,
        .drop_stores = 0,
        .stuck = -1,
        .store_gap_ms = 0,
        .power_cycle_after = -1,
    };
    s->reply_delay_us = 0;
    s->panel_due_us = 0;
    s->last_store_us = 0;
}

// What the instrument is before its first power-up: no test switch, nobody listening, the
// basic channel channel 1.
static void first_switch_on(Sixtrak *s) {
    switches_off(s);
    s->listener = nullptr;
    s->channel = 0;
    s->power_cycles = 0;
    s->clocked = 0;
    s->now_us = 0;
    for (int &key : s->held) key = -1;
    sixtrak_power_up(s);
}

int sixtrak_set_switches(Sixtrak *s, const char *text, uint64_t now_us) {
    const char *p = text;
    while (*p) {
        const char *end = strchr(p, ',');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        char item[64];
        if (len >= sizeof item) return -1;
        memcpy(item, p, len);
        item[len] = 0;
        char name[32];
        int value, used = 0;
        if (sscanf(item, "%31[a-z-]=%d%n", name, &value, &used) != 2 || item[used] != 0 ||
            value < 0)
            return -1;
        SixtrakSwitches *sw = &s->switches;
        if (strcmp(name, "late") == 0) {
            sw->late_replies = 1;
            sw->late_ms = value;
        } else if (strcmp(name, "slow") == 0) {
            sw->slow_ms = value;
        } else if (strcmp(name, "silent") == 0) {
            sw->silent_requests = value;
        } else if (strcmp(name, "sibling") == 0) {
            sw->sibling_replies = value;
        } else if (strcmp(name, "drop-store") == 0 && value < SIXTRAK_PROGRAMS) {
            sw->drop_store = value;
        } else if (strcmp(name, "stuck") == 0 && value < SIXTRAK_PROGRAMS) {
            sw->stuck = value;
        } else if (strcmp(name, "drop-stores") == 0) {
            sw->drop_stores = value;
        } else if (strcmp(name, "store-gap") == 0) {
            sw->store_gap_ms = value;
        } else if (strcmp(name, "power-cycle") == 0) {
            sw->power_cycle_after = value > 0 ? value : -1;
            if (value == 0) sixtrak_power_cycle(s);
        } else if (strcmp(name, "channel") == 0 && value >= 1 && value <= 16) {
            s->channel = value - 1;
            if (s->mono && s->channel > MONO_TOP_CHANNEL) s->channel = MONO_TOP_CHANNEL;
        } else if (strcmp(name, "mode") == 0 && (value == 1 || value == 3 || value == 4)) {
            s->omni = value == 1;
            s->mono = 0;
            if (value == 4) enter_mono(s);
            all_notes_off(s);
        } else if (strcmp(name, "panel-dump") == 0) {
            s->panel_due_us = now_us + (uint64_t)value * 1000;
            if (s->panel_due_us == 0) s->panel_due_us = 1;
        } else {
            return -1;
        }
        p += len;
        if (*p == ',') p++;
    }
    return 0;
}

// Returns 0 for a message that can be played, otherwise -1, in which case *a and *b may already
// have been changed. Bend joins two 7-bit halves, low first: E0 00 40 gives 64 << 7 = 8192.
int sixtrak_sound_of(const unsigned char *msg, int len, int *kind, int *a, int *b) {
    // An empty message gets type 0, which the next line refuses before msg[1] is read.
    int type = len > 0 ? msg[0] & 0xF0 : 0;
    if (len != (type == 0xC0 || type == 0xD0 ? 2 : 3) || type < 0x80 || type > 0xE0) return -1;
    int d1 = msg[1] & 0x7F, d2 = len > 2 ? msg[2] & 0x7F : 0;
    *a = d1;
    *b = 0;
    // A note-on with velocity 0 is a note-off in MIDI, so 90 3C 00 falls through to the next case.
    if (type == 0x90 && d2 > 0) {
        *kind = SIXTRAK_SOUND_NOTE_ON;
        *b = d2;
    } else if (type == 0x90 || type == 0x80) {
        *kind = SIXTRAK_SOUND_NOTE_OFF;
    } else if (type == 0xE0) {
        *kind = SIXTRAK_SOUND_BEND;
        *a = d1 | d2 << 7;
    } else if (type == 0xB0 && d1 == 1) {
        *kind = SIXTRAK_SOUND_MOD_WHEEL;
        *a = d2;
    } else if (type == 0xB0 && d1 == 123) {
        *kind = SIXTRAK_SOUND_ALL_OFF;
        *a = 0;
    } else {
        // Well-formed messages that end here include program change, both kinds of aftertouch and
        // the controllers other than 1 and 123.
        return -1;
    }
    return 0;
}

// The listener receives the current sound during this call, so its user data must be ready
// beforehand. A null listener stops the reports.
void sixtrak_listen(Sixtrak *s, SixtrakListener listener, void *user) {
    s->listener = listener;
    s->listener_user = user;
    tell_edit_buffer(s);
}

void sixtrak_open_volatile(Sixtrak *s) {
    sixtrak_factory_programs(s->memory);
    s->memory_file[0] = 0;
    s->store_errors = 0;
    s->store_error[0] = 0;
    first_switch_on(s);
}

int sixtrak_panel_dump(const Sixtrak *s, unsigned char *out, int max) {
    if (max < SIXTRAK_PANEL_DUMP_SIZE) return -1;
    for (int n = 0; n < SIXTRAK_PROGRAMS; n++) write_dump(s, n, out + n * SIXTRAK_REPLY_SIZE);
    unsigned char *q = out + SIXTRAK_PROGRAMS * SIXTRAK_REPLY_SIZE;
    q[0] = 0xF0;
    q[1] = 0x01;
    q[2] = 0x06;
    // The stand-in for the sequences and stacks: data bytes that change from one to the next.
    for (int i = 0; i < SIXTRAK_SEQUENCE_DATA; i++) q[3 + i] = (unsigned char)((i * 7 + 3) & 0x7F);
    q[3 + SIXTRAK_SEQUENCE_DATA] = 0xF7;
    return SIXTRAK_PANEL_DUMP_SIZE;
}

int sixtrak_panel_due(Sixtrak *s, uint64_t now_us) {
    if (s->panel_due_us == 0 || now_us < s->panel_due_us) return 0;
    s->panel_due_us = 0;
    return 1;
}

// Says one line about the memory file on stderr, after the program's name and "emulated
// Six-Trak: " ("tonrix: emulated Six-Trak: memory file ...").
static void complain(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void complain(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    fprintf(stderr, "%s: emulated Six-Trak: ", program_invocation_short_name);
    vfprintf(stderr, format, ap);
    va_end(ap);
}

int sixtrak_open(Sixtrak *s, const char *memory_file) {
    char path[SIXTRAK_PATH_MAX];
    int is_default = memory_file == nullptr;
    if (is_default) {
        if (sixtrak_default_memory_file(path, sizeof path) != 0) {
            complain(
                "no memory file: neither XDG_STATE_HOME nor "
                "HOME is set (use --synth-memory FILE)\n");
            return -1;
        }
    } else {
        if (memory_file[0] == 0 || strlen(memory_file) >= sizeof path) {
            complain("memory file name is empty or too long\n");
            return -1;
        }
        snprintf(path, sizeof path, "%s", memory_file);
    }

    unsigned char memory[SIXTRAK_PROGRAMS][SIXTRAK_NIBBLES];
    struct stat st;
    if (stat(path, &st) != 0) {
        if (errno != ENOENT) {
            complain("memory file %s: %s\n", path, strerror(errno));
            return -1;
        }
        char why[256] = "";
        sixtrak_factory_programs(memory);
        int failed = 0;
        if (is_default && make_parent_dirs(path, 0755) != 0) {
            snprintf(why, sizeof why, "%s", strerror(errno));
            failed = 1;
        }
        if (!failed && create_memory_file(path, memory, why, sizeof why) != 0) failed = 1;
        if (failed) {
            complain("cannot create memory file %s: %s\n", path, why);
            return -1;
        }
    } else {
        if (!S_ISREG(st.st_mode)) {
            complain("memory file %s is not a regular file\n", path);
            return -1;
        }
        if (st.st_size != SIXTRAK_MEMORY_SIZE) {
            complain(
                "memory file %s has %lld bytes, not %d: refused and "
                "left as it is\n",
                path, (long long)st.st_size, SIXTRAK_MEMORY_SIZE);
            return -1;
        }
        // Every store writes the file in place: one that cannot be written would lose
        // them all without a word, so it is refused now.
        int wfd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (wfd < 0) {
            complain("memory file %s cannot be written: %s\n", path, strerror(errno));
            return -1;
        }
        close(wfd);
        FILE *f = fopen(path, "rb");
        size_t got = f ? fread(memory, 1, SIXTRAK_MEMORY_SIZE, f) : 0;
        int err = errno;
        if (f) fclose(f);
        if (got != SIXTRAK_MEMORY_SIZE) {
            complain("cannot read memory file %s: %s\n", path, f ? "short read" : strerror(err));
            return -1;
        }
        for (int n = 0; n < SIXTRAK_PROGRAMS; n++)
            for (int i = 0; i < SIXTRAK_NIBBLES; i++) memory[n][i] &= 0x0F;
    }
    memcpy(s->memory, memory, sizeof memory);
    snprintf(s->memory_file, sizeof s->memory_file, "%s", path);
    s->store_errors = 0;
    s->store_error[0] = 0;
    first_switch_on(s);
    return 0;
}

int sixtrak_default_memory_file(char *out, int size) {
    return user_file_path(FOLDER_STATE, "sixtrak.mem", out, (size_t)size);
}

// Takes one byte; see sixtrak_receive.
static int receive_byte(Sixtrak *s, int byte, unsigned char *reply, int reply_max) {
    int b = byte & 0xFF;
    int replied = 0;
    s->reply_delay_us = 0;
    if (b >= 0xF8) {  // real-time: alone, even inside another message
        unsigned char one = (unsigned char)b;
        log_message(s, &one, 1, SIXTRAK_IGNORED);
        return 0;
    }
    if (b == 0xF0) {
        cut_short(s);
        s->running = 0;
        s->in_sysex = 1;
        append(s, b);
        return 0;
    }
    if (b == 0xF7) {
        s->running = 0;
        if (!s->in_sysex) {
            unsigned char one = 0xF7;
            log_message(s, &one, 1, SIXTRAK_STRAY);
            return 0;
        }
        append(s, b);
        int outcome = take_sysex(s, reply, reply_max, &replied);
        log_message(s, s->msg, s->msg_len, outcome);
        s->in_sysex = 0;
        s->msg_len = 0;
        return replied;
    }
    if (b >= 0x80) {  // channel or system common status
        cut_short(s);
        s->running = b < 0xF0 ? b : 0;
        append(s, b);
        s->need = b < 0xF0 ? channel_data_bytes(b) : common_data_bytes(b);
        if (s->need == 0) {
            log_message(s, s->msg, s->msg_len, SIXTRAK_IGNORED);
            s->msg_len = 0;
        }
        return 0;
    }
    // A data byte.
    if (s->in_sysex) {
        append(s, b);
        return 0;
    }
    if (s->need == 0) {
        if (s->running == 0) {
            unsigned char one = (unsigned char)b;
            log_message(s, &one, 1, SIXTRAK_STRAY);
            return 0;
        }
        s->msg_len = 0;
        append(s, s->running);
        s->need = channel_data_bytes(s->running);
    }
    append(s, b);
    if (--s->need == 0) {
        int outcome = take_message(s);
        log_message(s, s->msg, s->msg_len, outcome);
        s->msg_len = 0;
    }
    return 0;
}

// Counts the messages logged while a byte was taken towards the "power-cycle" switch.
static void count_towards_power_cycle(Sixtrak *s, long logged_before) {
    int *left = &s->switches.power_cycle_after;
    if (*left < 0 || s->log_total == logged_before) return;
    *left -= (int)(s->log_total - logged_before);
    if (*left > 0) return;
    *left = -1;
    sixtrak_power_cycle(s);
}

int sixtrak_receive(Sixtrak *s, int byte, unsigned char *reply, int reply_max) {
    s->clocked = 0;
    long logged = s->log_total;
    int n = receive_byte(s, byte, reply, reply_max);
    count_towards_power_cycle(s, logged);
    return n;
}

int sixtrak_receive_at(Sixtrak *s, int byte, uint64_t now_us, unsigned char *reply, int reply_max) {
    s->clocked = 1;
    s->now_us = now_us;
    long logged = s->log_total;
    int n = receive_byte(s, byte, reply, reply_max);
    count_towards_power_cycle(s, logged);
    return n;
}
