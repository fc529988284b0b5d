// The emulated Six-Trak: the instrument's MIDI behaviour and its battery-backed memory.
//
// A Sixtrak is fed the bytes of its MIDI IN one at a time (sixtrak_receive) and hands back
// the bytes it sends on its MIDI OUT in reply. Timing is not its concern: whoever carries
// the bytes (the emulated MPU-401's cable, or tools/sixtrak-emu on a real port) decides
// when they travel.
//
// Its behaviour, as the instrument's published MIDI implementation has it:
// - 100 programs of 32 nibbles, kept in a memory file of 3200 bytes: program n's nibbles at
//   offset 32n, one nibble in the low four bits of each byte. A missing file is created
//   with 100 playable programs; a file of another size is refused and never written.
// - At power-up it takes only notes, program dump requests and program data, in mode 1
//   (omni on: every channel). F0 01 7E F7 ("enable all MIDI send/receive") enables
//   program changes, the parameter controllers and the wheels (pitch bend, controller 1).
// - F0 01 00 n F7 is answered with F0 01 05 n, the 32 nibbles of program n, F7 (37 bytes).
// - F0 01 05 n <32 nibbles> F7 stores program n in memory and in the memory file.
// - Program Change n selects program n into the edit buffer; controllers 2 to 37 set the
//   edit buffer's parameters 0 to 35 (value = controller value >> the parameter's shift).
// - Its modes. Mode 1, omni on: messages of every channel are taken, but Omni Off only on
//   the basic channel, and Mono On not at all. Mode 3, omni off (Bn 7C 00 on the basic
//   channel, or Poly On in mode 4): only the basic channel is heard. Mode 4, omni off
//   and mono (Bn 7E 00 in mode 3, or "double mode" F0 01 7B c F7, which also sets the
//   basic channel to c, at most channel 11, and enables as F0 01 7E F7 does): its six
//   voices sit on channels c to c+5, each playing one note at a time, and their wheels
//   are enabled and disabled voice by voice (F0 01 7C v F7, F0 01 7D v F7, v 0 to 5).
//   Omni On (Bn 7D 00) goes back to mode 1; every mode message also ends every note. The
//   mode messages of modes 3 and 4 come on the basic channel. The emulation keeps one
//   edit buffer, which every voice plays: in mode 4 a parameter or program change on any
//   of the six channels changes it.
// - The basic channel is the panel's (channel 1 unless a test switch sets another); a
//   power cycle keeps it, and forgets the enable and the mode.
// - The panel can send, on its own, a dump of all 100 programs (each as the reply to a
//   request) and a dump of its sequences and stacks, whose format is not published: the
//   emulation sends a stand-in, F0 01 06, 256 data bytes, F7 (sixtrak_panel_dump).
// - Everything else (other controllers, other system exclusive, real-time bytes) is
//   parsed and ignored. Running status is followed. Malformed input (truncated sysex, stray
//   data bytes, an F7 without an F0, a dump of the wrong length) is ignored too.
// - Every message it parses is kept in a log for inspection.
// - Test switches make it misbehave as real instruments and cables do: a request answered
//   late, or not at all, or after another instrument's dump (F0 01 02 ...) that answers
//   the same request; a program store that is lost; a power cycle; a basic channel or a
//   mode set on its panel; the panel's dumps sent unasked.
//
// Its MIDI parser is its own and is meant to stay independent of the platform's message
// assembler (platform/midi_ports/midi_stream.h): it stands for the instrument at the far
// end of the cable, so the program's bytes are judged by a reader that shares no code
// with the sending side, and a fault in the one cannot hide behind the same fault in the
// other. For the same reason its view of the parameters (controller numbers, shifts, the
// fields of a program's nibbles, the factory programs) is its own and not the program's
// parameter table; tests/sixtrak/table_agreement_test.cpp proves that the two agree.
#pragma once

#include <cstdint>

enum {
    SIXTRAK_PROGRAMS = 100,
    SIXTRAK_NIBBLES = 32,
    SIXTRAK_MEMORY_SIZE = SIXTRAK_PROGRAMS * SIXTRAK_NIBBLES,  // 3200
    SIXTRAK_PARAMS = 36,
    SIXTRAK_REPLY_SIZE = 37,                     // a program dump: F0 01 05 n, 32 nibbles, F7
    SIXTRAK_REPLY_MAX = 2 * SIXTRAK_REPLY_SIZE,  // the most one received byte makes it send
    SIXTRAK_LOG_SIZE = 512,                      // messages kept in the log (the latest ones)
    SIXTRAK_LOG_BYTES = 40,                      // bytes kept of each logged message
    SIXTRAK_PATH_MAX = 4096,
    SIXTRAK_VOICES = 6,
    SIXTRAK_SEQUENCE_DATA = 256,  // data bytes of the stand-in sequences and stacks dump
    SIXTRAK_SEQUENCE_SIZE = SIXTRAK_SEQUENCE_DATA + 4,  // F0 01 06, the data, F7
    // The panel's dumps: every program, then the sequences and stacks.
    SIXTRAK_PANEL_DUMP_SIZE = SIXTRAK_PROGRAMS * SIXTRAK_REPLY_SIZE + SIXTRAK_SEQUENCE_SIZE,
};

// The instrument's parameters by index (the order of its edit buffer, as the program's
// parameter table has them), by the names the front panel gives them.
enum SixtrakParam {
    P_COARSE = 0,
    P_FINE = 1,
    P_GLIDE = 2,
    P_OSC_LFO = 3,
    P_OSC_ENV_AMT = 4,
    P_OSC_ENV_INV = 5,
    P_OSC_A = 6,
    P_OSC_D = 7,
    P_OSC_S = 8,
    P_OSC_R = 9,
    P_SAW = 10,
    P_TRI = 11,
    P_PULSE = 12,
    P_PW = 13,
    P_PULSE_LFO = 14,
    P_LFO_FREQ = 15,
    P_LFO_AMT = 16,
    P_LFO_SQUARE = 17,
    P_MIXER = 18,
    P_CUTOFF = 19,
    P_RES = 20,
    P_FILT_ENV = 21,
    P_FILT_INV = 22,
    P_FILT_A = 23,
    P_FILT_D = 24,
    P_FILT_S = 25,
    P_FILT_R = 26,
    P_FILT_LFO = 27,
    P_KBD = 28,
    P_TRI_MOD = 29,
    P_AMP_A = 30,
    P_AMP_D = 31,
    P_AMP_S = 32,
    P_AMP_R = 33,
    P_VOLUME = 34,
    P_UNISON = 35,
};
static_assert(P_UNISON + 1 == SIXTRAK_PARAMS);

// What became of a logged message.
enum SixtrakOutcome {
    SIXTRAK_APPLIED,    // acted on: a reply sent, a program stored, a value set
    SIXTRAK_IGNORED,    // well formed, but not for this instrument (or not yet enabled)
    SIXTRAK_TRUNCATED,  // a system exclusive message cut short by another status byte
    SIXTRAK_STRAY,      // a data byte with no status, or an F7 without an F0
    SIXTRAK_OUTCOME_COUNT
};

// What the instrument plays, told to whoever listens to it (sixtrak_listen): the voice
// engine. Notes, pitch bend and the mod wheel are heard only while someone listens.
enum SixtrakSound {
    SIXTRAK_SOUND_NOTE_ON,    // a = key, b = velocity 1..127
    SIXTRAK_SOUND_NOTE_OFF,   // a = key
    SIXTRAK_SOUND_PARAM,      // a = parameter index 0..35, b = its value in the edit buffer
    SIXTRAK_SOUND_BEND,       // a = 0..16383, 8192 the centre
    SIXTRAK_SOUND_MOD_WHEEL,  // a = 0..127
    SIXTRAK_SOUND_ALL_OFF,    // every note released
    SIXTRAK_SOUND_COUNT
};
// Called on the thread that feeds the instrument, for each thing it plays.
using SixtrakListener = void (*)(void *user, int kind, int a, int b);

// What a channel message (its status byte, of any channel, and its data bytes) plays:
// sets *kind, *a and *b as a listener is told them. Returns 0, or -1 when the message is
// no Note On/Off, pitch bend, mod wheel or All Notes Off.
int sixtrak_sound_of(const unsigned char *msg, int len, int *kind, int *a, int *b);

struct SixtrakMessage {
    int len;                                 // bytes in the message as received
    unsigned char bytes[SIXTRAK_LOG_BYTES];  // its first bytes (running status restored)
    int outcome;                             // SixtrakOutcome
};

// The test switches. Each counts down as it acts; all 0 (drop_store, stuck and
// power_cycle_after -1) is the instrument as it is.
struct SixtrakSwitches {
    int late_replies;  // the next this many requests are answered late_ms late
    int late_ms;
    int slow_ms;            // every request is answered this much late
    int silent_requests;    // the next this many requests get no answer
    int sibling_replies;    // the next this many requests get a sibling's dump before the reply
    int drop_store;         // the program whose next store is taken and lost; -1 none
    int drop_stores;        // the next this many stores (of any program) are lost
    int stuck;              // the program none of whose stores is kept (a failing memory
                            // cell); -1 none
    int store_gap_ms;       // a store that comes sooner than this after the one before is lost
    int power_cycle_after;  // switched off and on once it has taken this many more
                            // messages; -1 never
};

// One instrument. All fields may be read directly; change them only through the functions.
struct Sixtrak {
    unsigned char memory[SIXTRAK_PROGRAMS][SIXTRAK_NIBBLES];  // nibbles 0..15
    char memory_file[SIXTRAK_PATH_MAX];  // "" when the memory is not backed by a file
    int store_errors;                    // stores the memory file could not take
    char store_error[256];               // the latest reason, "" when none

    int enabled;                 // F0 01 7E F7 (or F0 01 7B c F7) seen since power-up
    int omni;                    // omni on (mode 1)
    int mono;                    // mono on, with omni off (mode 4)
    int channel;                 // the basic channel, 0..15 (channel 1 to 16)
    int wheels[SIXTRAK_VOICES];  // mode 4: the wheels of voice v (channel + v) are heard
    int held[SIXTRAK_VOICES];    // mode 4: the key voice v plays, -1 none
    int program;                 // the edit buffer's program
    int edit[SIXTRAK_PARAMS];    // the edit buffer, by parameter index 0..35
    long power_cycles;           // times it was switched off and on since it was opened
    uint64_t last_store_us;      // when the latest store came (sixtrak_receive_at), 0 none
    int clocked;                 // the byte being taken came with its time (sixtrak_receive_at)
    uint64_t now_us;             // and that time
    uint64_t panel_due_us;       // when the panel's dumps go out ("panel-dump" switch), 0 never

    // The receiver: the message being gathered.
    unsigned char msg[SIXTRAK_LOG_BYTES];
    int msg_len;   // bytes of it so far (may exceed those kept)
    int in_sysex;  // inside F0 ... F7
    int running;   // running status byte, 0 when none
    int need;      // data bytes still wanted by a channel message

    SixtrakMessage log[SIXTRAK_LOG_SIZE];  // a ring: entry i of all is log[i % SIZE]
    long log_total;                        // messages logged since power-up

    SixtrakSwitches switches;  // off after sixtrak_open and sixtrak_open_volatile
    int reply_delay_us;        // how late the bytes sixtrak_receive just
                               // returned are to be sent (whoever carries them
                               // honours it)
    SixtrakListener listener;  // who hears it play, nullptr when nobody
    void *listener_user;
};

// Loads the memory from `memory_file` (nullptr: the default file, see below), creating
// the file (and its directories) with the factory programs when it does not exist, and
// powers the instrument up. Returns 0, or -1 with a one-line reason on stderr when the
// file cannot be read, written or created or has the wrong size (the file is left
// untouched).
int sixtrak_open(Sixtrak *s, const char *memory_file);

// Sets up an instrument with the factory programs and no memory file (nothing persists).
void sixtrak_open_volatile(Sixtrak *s);

// Powers the instrument up: receiver and edit buffer reset, program 0 selected, program
// changes, parameter changes and wheels disabled, mode 1 (omni on), every note released,
// log emptied. The memory, the basic channel, the listener and the switches are kept.
void sixtrak_power_up(Sixtrak *s);
// Switches the instrument off and on: as sixtrak_power_up, and counted in power_cycles.
void sixtrak_power_cycle(Sixtrak *s);

// The mode it is in: 1 (omni on), 3 (omni off) or 4 (omni off, mono).
int sixtrak_mode(const Sixtrak *s);

// Sets test switches from text: comma-separated items "late=MS" (the next request is
// answered MS milliseconds late), "slow=MS" (every request is), "silent=N" (the next N
// requests get no answer), "sibling=N" (the next N requests get a sibling's dump first),
// "drop-store=P" (the next store of program P is lost), "drop-stores=N" (the next N stores
// are lost), "stuck=P" (every store of program P is lost), "store-gap=MS" (a store that follows the
// one before sooner than MS ms is lost: an instrument still busy writing its memory; it needs the
// bytes' times, see sixtrak_receive_at), "power-cycle=N" (switched off and on once it has taken N
// more messages; 0: at once), "channel=C" (the basic channel 1 to 16 set on its panel), "mode=M"
// (mode 1, 3 or 4 chosen on its panel), "panel-dump=MS" (its panel sends the dumps of
// sixtrak_panel_dump MS ms from now, at the time `now_us`). Returns 0, or -1 when an item is not
// one of these (switches set by the items before it stay set).
int sixtrak_set_switches(Sixtrak *s, const char *text, uint64_t now_us = 0);

// The panel's dumps, as its keys send them: every program's dump (F0 01 05 n ... F7, n 0
// to 99), then the stand-in dump of its sequences and stacks (F0 01 06, 256 bytes, F7).
// Writes them to out (SIXTRAK_PANEL_DUMP_SIZE bytes at most) and returns how many, or
// -1 when max is too small (nothing written).
int sixtrak_panel_dump(const Sixtrak *s, unsigned char *out, int max);
// 1 once, when the panel's dumps of the "panel-dump" switch are due at `now_us` (then the
// switch is off), else 0.
int sixtrak_panel_due(Sixtrak *s, uint64_t now_us);
// Lets `listener` (nullptr: nobody) hear what the instrument plays from now on, and tells
// it the whole edit buffer at once (36 SIXTRAK_SOUND_PARAM events). While somebody
// listens, Note On/Off and All Notes Off (controller 123), and once enabled pitch bend and
// the mod wheel (controller 1), on the channels it hears are applied; otherwise they are
// ignored.
// Every change of the edit buffer (a controller, a program change, a store into the
// selected program) is told as it happens. sixtrak_open and sixtrak_open_volatile start
// with nobody listening; sixtrak_power_up keeps the listener.
void sixtrak_listen(Sixtrak *s, SixtrakListener listener, void *user);

// Takes one byte from MIDI IN (only the low 8 bits count). Writes any bytes it sends in
// reply to reply[0..], at most reply_max of them, and returns how many (0 when none).
int sixtrak_receive(Sixtrak *s, int byte, unsigned char *reply, int reply_max);
// The same, for a byte that arrived at `now_us` on its carrier's clock (the "store-gap"
// switch goes by it).
int sixtrak_receive_at(Sixtrak *s, int byte, uint64_t now_us, unsigned char *reply, int reply_max);

// The log: how many entries are kept (at most SIXTRAK_LOG_SIZE), and entry i of those,
// 0 the oldest kept; nullptr when i is out of range.
int sixtrak_log_count(const Sixtrak *s);
const SixtrakMessage *sixtrak_log_entry(const Sixtrak *s, int i);
// The latest entry, or nullptr when none.
const SixtrakMessage *sixtrak_log_last(const Sixtrak *s);
void sixtrak_log_clear(Sixtrak *s);

// Writes the message's bytes as upper-case hex separated by spaces ("C0 05"), "..." after
// the kept bytes when it was longer. Returns the length written, or -1 when size < 1.
int sixtrak_message_hex(const SixtrakMessage *m, char *out, int size);
// Writes the hex, then what the message is and what became of it, on one line. Returns
// the length written, or -1 when size < 1.
int sixtrak_describe(const SixtrakMessage *m, char *out, int size);

// The default memory file: $XDG_STATE_HOME/tonrix/sixtrak.mem, or
// $HOME/.local/state/tonrix/sixtrak.mem. Returns 0, or -1 when neither variable is set
// or the name does not fit.
int sixtrak_default_memory_file(char *out, int size);

// The instrument's own view of a program's nibbles: the 36 parameter values, and back.
// Its parameter numbering is the controller number minus 2.
void sixtrak_unpack(const unsigned char *nibbles, int *values);
void sixtrak_pack(const int *values, unsigned char *nibbles);
// How many bits parameter `index` has (its controller value is shifted by 7 - bits), or
// -1 when index is out of range.
int sixtrak_param_bits(int index);

// The 100 factory programs.
void sixtrak_factory_programs(unsigned char memory[SIXTRAK_PROGRAMS][SIXTRAK_NIBBLES]);
