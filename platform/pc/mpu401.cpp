// The emulated MPU-401 behind ports 0x330/0x331, the interrupt flag, and the cable.
//
// Time model. The driver waits by reading the status port up to 255 times; here such a
// wait lasts 5 ms when nothing comes. A wait begins with the first status read after a
// data port access or a command (or after its 255th read, or a pause), and ends 5 ms after
// that read, or at once when a byte becomes readable. The reads of a wait are not slept
// one by one: a status read that finds nothing to read returns at once when the caller
// may be satisfied with it (its first read, or the holding place has just freed for a
// writer); otherwise the caller is waiting for input, and the read sleeps until a byte
// comes or the wait's time is up, so the reads after it return at once. While the waits
// yield to the program's input (port_wait_yields), input for the program that comes in
// during a wait also ends it, as if its time were up. Under a virtual clock waiting only
// advances the clock.
//
// Output pacing (a real port, or the in-process instrument in its realistic mode): the
// interface holds one byte while the byte before it is on the wire, 320 us each, so a
// writer that keeps up sends at exactly the wire rate; status bit 6 is set while the
// holding place is full, and a writer's wait ends when it frees. The in-process instrument
// gets each byte when it has crossed the wire and, in the realistic mode, its reply comes
// back at the wire rate after that.
#include "platform/pc/mpu401.h"

#include "platform/midi_ports/midi_port.h"
#include "platform/pc/pc.h"
#include "sixtrak/sixtrak.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/prctl.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

enum Cable { CABLE_NONE, CABLE_SIXTRAK, CABLE_PORT, CABLE_COUNT };

constexpr uint64_t WAIT_US = 5000;  // a wait of 255 empty status reads
constexpr int WAIT_READS = 255;
constexpr uint64_t WAIT_GAP_US = 1000;  // a pause this long between reads starts a new wait
constexpr int STATUS_BUSY = 0x40, STATUS_EMPTY = 0x80;

// The interface's state.
struct Mpu {
    int uart;                     // in UART mode
    int cable;                    // Cable
    int paced;                    // outgoing bytes take wire time
    int realistic;                // the in-process instrument replies at the wire rate
    uint64_t line_free_at;        // our MIDI OUT: the last byte written is sent by then
    uint64_t holding_until;       // the held byte goes onto the wire then; busy before
    uint64_t synth_line_free_at;  // the in-process instrument's MIDI OUT
    int wait_reads;               // status reads of the wait under way, 0 when none is
    uint64_t wait_start;          // when its first read came
    uint64_t wait_last_read;      // when its latest read returned
    int wait_last_status;         // and what that read returned
    int wait_over;                // its time is up (or input ended it): the rest of its
                                  // reads find at once what its latest read found
    int yields;                   // waits end when input for the program comes in
    int last_data;                // what the data port shows when nothing waits
    int interrupts;               // interrupt flag
    int forced_status, forced_reads;
    MpuStats stats;
    unsigned char sent[MPU_SENT_KEEP];
    long sent_total;
    MidiAssembler out;  // outgoing bytes to whole messages (real port)
};

Mpu mpu = {
    .uart = 0,
    .cable = CABLE_NONE,
    .paced = 0,
    .realistic = 0,
    .line_free_at = 0,
    .holding_until = 0,
    .synth_line_free_at = 0,
    .wait_reads = 0,
    .wait_start = 0,
    .wait_last_read = 0,
    .wait_last_status = 0,
    .wait_over = 0,
    .yields = 0,
    .last_data = 0xFF,  // a data port with nothing behind it reads all ones
    .interrupts = 1,
    .forced_status = 0,
    .forced_reads = 0,
    .stats = {},
    .sent = {},
    .sent_total = 0,
    .out = {},
};
MidiFifo rx;         // MIDI IN: bytes waiting at the data port
Sixtrak synth;       // the in-process instrument
Sixtrak staging;     // an instrument being attached, until its memory file is loaded
int synth_log = -1;  // where the instrument's messages are written as they come (a file
                     // descriptor, out of reach of the program's close of all streams)
long synth_logged;   // the instrument's messages written there so far

// Names of what became of a message, in the instrument's log and its file.
const char *const outcome_names[SIXTRAK_OUTCOME_COUNT] = {"applied", "ignored", "truncated",
                                                          "stray"};
static_assert(sizeof outcome_names / sizeof outcome_names[0] == SIXTRAK_OUTCOME_COUNT);

// Writes the messages the instrument logged since the last call to the log file, each
// line in one write.
void write_synth_log() {
    if (synth_log < 0) return;
    if (synth.log_total - synth_logged > SIXTRAK_LOG_SIZE)  // older ones are gone from the ring
        synth_logged = synth.log_total - SIXTRAK_LOG_SIZE;
    for (; synth_logged < synth.log_total; synth_logged++) {
        const SixtrakMessage &m = synth.log[synth_logged % SIXTRAK_LOG_SIZE];
        char line[SIXTRAK_LOG_BYTES * 3 + 16];
        int len = 0;
        int kept = m.len < SIXTRAK_LOG_BYTES ? m.len : SIXTRAK_LOG_BYTES;
        for (int i = 0; i < kept; i++)
            len += snprintf(line + len, sizeof line - len, "%02X ", m.bytes[i]);
        int o = m.outcome >= 0 && m.outcome < SIXTRAK_OUTCOME_COUNT ? m.outcome : SIXTRAK_IGNORED;
        len += snprintf(line + len, sizeof line - len, "%s\n", outcome_names[o]);
        if (write(synth_log, line, (size_t)len) != len) {
            // a test's log that cannot be written: the instrument plays on regardless
        }
    }
}

int readable(uint64_t now) {
    uint64_t ready;
    return midi_fifo_head(&rx, &ready) >= 0 && ready <= now;
}

int busy(uint64_t now) { return mpu.paced && now < mpu.holding_until; }

int status_now(uint64_t now) {
    return (readable(now) ? 0 : STATUS_EMPTY) | (busy(now) ? STATUS_BUSY : 0);
}

// Counts a status read into the wait under way, or begins a new one at `now` (after a
// data port access or a command, after a wait's last read, or after a pause).
void wait_count_read(uint64_t now) {
    if (mpu.wait_reads == 0 || mpu.wait_reads >= WAIT_READS ||
        now > mpu.wait_last_read + WAIT_GAP_US) {
        mpu.wait_reads = 0;
        mpu.wait_start = now;
        mpu.wait_over = 0;
    }
    mpu.wait_reads++;
}

// Ends the wait under way: the caller got what it waited for.
void wait_end() { mpu.wait_reads = 0; }

// Asks the kernel not to round short sleeps up much (once per thread).
void fine_timer() {
    static thread_local int set = 0;
    if (!set) {
        prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
        set = 1;
    }
}

// Sleeps from *now until `target` on the platform clock, or until a byte can be read.
// While the waits yield, input for the program that comes in ends the sleep too. Returns
// 1 when such input came, else 0; *now is the clock when it returns.
int sleep_until(uint64_t target, uint64_t *now_io) {
    fine_timer();
    for (int first = 1;; first = 0) {
        // A real port's bytes come from another thread, at times nobody knows beforehand:
        // its FIFO's wake-up is watched (made ready for a new wait before the FIFO is
        // looked at, so that no byte slips between). Those of the in-process instrument
        // are in the FIFO with their times already.
        int port = mpu.cable == CABLE_PORT;
        int wake_fd = port && mpu.yields ? midi_fifo_wake_fd(&rx) : -1;
        uint64_t now = first ? *now_io : clock_us();
        *now_io = now;
        if (now >= target) return 0;
        uint64_t ready;
        int have = midi_fifo_head(&rx, &ready) >= 0;
        if (have && ready <= now) return 0;
        uint64_t until = have && ready < target ? ready : target;
        if (mpu.yields) {
            int got = platform_wait_input(until - now, wake_fd);
            if (got > 0) {
                *now_io = clock_us();
                return 1;
            }
            if (got == 0) continue;
            // -1: the backend cannot wait for input; the clock's wait below instead.
        }
        if (port && !have)
            midi_fifo_wait(&rx, until - now);
        else
            clock_wait_us(until - now);
    }
}

// A status read whose forced value says nothing is readable: each waits its share of the
// wait, so that 255 of them last the wait's time.
void forced_read_wait() {
    uint64_t now = clock_us();
    wait_count_read(now);
    uint64_t deadline = mpu.wait_start + WAIT_US * (uint64_t)mpu.wait_reads / WAIT_READS;
    if (deadline > now) clock_wait_us(deadline - now);
    mpu.wait_last_read = clock_us();
}

// The forced status of a status read, counting the read against it.
int forced_read() {
    int value = mpu.forced_status & 0xFF;
    if (mpu.forced_reads > 0) mpu.forced_reads--;
    return value;
}

void instrument_panel(uint64_t now);

int read_status() {
    mpu.stats.status_reads++;
    if (synth.panel_due_us != 0) instrument_panel(clock_us());
    if (mpu.forced_reads != 0) {
        int value = forced_read();
        if (value & STATUS_EMPTY) forced_read_wait();
        return value;
    }
    if (mpu.wait_over && mpu.wait_reads > 0 && mpu.wait_reads < WAIT_READS) {
        mpu.wait_reads++;  // the driver counts the wait's reads out
        return mpu.wait_last_status;
    }
    uint64_t now = clock_us();
    if (readable(now)) {
        wait_end();
        return status_now(now);
    }
    wait_count_read(now);
    // Nothing to read. The first read of a wait returns at once: a writer may be content
    // with it. After that, a busy interface makes the caller wait for the holding place
    // (a writer) or a byte (a reader); a caller that read again when the interface was
    // free waits for input, until a byte comes or the wait's time is up.
    uint64_t end = mpu.wait_start + WAIT_US;
    uint64_t target = now;
    if (mpu.wait_reads > 1) {
        if (mpu.yields || !(mpu.wait_last_status & STATUS_BUSY))
            target = end;
        else if (busy(now))
            target = mpu.holding_until < end ? mpu.holding_until : end;
    }
    if (target > now && sleep_until(target, &now)) mpu.wait_over = 1;
    if (mpu.forced_reads != 0) return forced_read();  // forced while the read waited
    int status = status_now(now);
    if (!(status & STATUS_EMPTY))
        wait_end();
    else if (now >= end)
        mpu.wait_over = 1;
    mpu.wait_last_status = status;
    mpu.wait_last_read = now;
    return status;
}

int read_data() {
    mpu.stats.data_reads++;
    wait_end();
    if (readable(clock_us())) mpu.last_data = midi_fifo_pop(&rx);
    return mpu.last_data;
}

// The in-process instrument takes a byte that has crossed the wire at `arrival`; its reply
// goes into MIDI IN, at once or, in the realistic mode, at the wire rate.
// Puts bytes the instrument sends into MIDI IN, from `start` on: at once or, in the
// realistic mode, at the wire rate.
void instrument_send(const unsigned char *bytes, int n, uint64_t start) {
    for (int i = 0; i < n; i++) {
        uint64_t ready = 0;
        if (mpu.realistic) {
            if (mpu.synth_line_free_at < start) mpu.synth_line_free_at = start;
            mpu.synth_line_free_at += MIDI_WIRE_US;
            ready = mpu.synth_line_free_at;
        } else if (start > clock_us()) {
            ready = start;
        }
        midi_fifo_push(&rx, bytes[i], ready);
    }
}

void instrument_take(int b, uint64_t arrival) {
    unsigned char reply[SIXTRAK_REPLY_MAX];
    int n = sixtrak_receive_at(&synth, b, arrival, reply, (int)sizeof reply);
    if (synth.log_total != synth_logged) write_synth_log();
    // A reply the instrument sends late starts that much after the request arrived.
    uint64_t late = (uint64_t)synth.reply_delay_us;
    instrument_send(reply, n, (mpu.realistic ? arrival : clock_us()) + late);
}

// The instrument's panel sends its dumps when a test switch has made them due.
void instrument_panel(uint64_t now) {
    if (mpu.cable != CABLE_SIXTRAK || !sixtrak_panel_due(&synth, now)) return;
    static unsigned char dump[SIXTRAK_PANEL_DUMP_SIZE];
    int n = sixtrak_panel_dump(&synth, dump, (int)sizeof dump);
    if (n > 0) instrument_send(dump, n, now);
}

// A real port takes whole messages: the bytes are assembled first.
void port_take(int b, uint64_t) {
    static unsigned char msg[MIDI_MESSAGE_MAX];
    int n = midi_assemble(&mpu.out, b, msg, (int)sizeof msg);
    if (n > 0) midi_port_send(msg, n);
}

// Tells what the instrument could not keep when it is taken off the cable.
void instrument_release() {
    if (synth_log >= 0) {
        close(synth_log);
        synth_log = -1;
    }
    if (synth.store_errors > 0)
        fprintf(stderr, "tonrix: emulated Six-Trak: %d program stores were not saved (%s)\n",
                synth.store_errors, synth.store_error);
}

// What each cable is: where a byte that reached MIDI OUT goes, what is done when the cable
// is taken off, whether outgoing bytes always take wire time, and whether the in-process
// instrument is on it.
struct CableKind {
    void (*take)(int b, uint64_t arrival);  // nullptr: the byte goes nowhere
    void (*release)();                      // nullptr: nothing to do
    int paced;
    int instrument;
};

const CableKind cables[] = {
    {.take = nullptr, .release = nullptr, .paced = 0, .instrument = 0},  // CABLE_NONE
    {.take = instrument_take,
     .release = instrument_release,
     .paced = 0,
     .instrument = 1},                                                             // CABLE_SIXTRAK
    {.take = port_take, .release = midi_port_close, .paced = 1, .instrument = 0},  // CABLE_PORT
};
static_assert(sizeof cables / sizeof cables[0] == CABLE_COUNT);

// Hands a byte that has reached MIDI OUT to whatever the cable goes to; `arrival` is when
// it has crossed the wire.
void send_byte(int b, uint64_t arrival) {
    if (cables[mpu.cable].take) cables[mpu.cable].take(b, arrival);
}

void write_data(int value) {
    int b = value & 0xFF;
    mpu.stats.data_writes++;
    wait_end();
    mpu.sent[mpu.sent_total % MPU_SENT_KEEP] = (unsigned char)b;
    mpu.sent_total++;
    uint64_t now = clock_us();
    uint64_t arrival = now;
    if (mpu.paced) {
        uint64_t start = mpu.line_free_at > now ? mpu.line_free_at : now;
        mpu.holding_until = start;
        mpu.line_free_at = start + MIDI_WIRE_US;
        arrival = mpu.line_free_at;
    }
    send_byte(b, arrival);
}

void acknowledge() { midi_fifo_push(&rx, 0xFE, 0); }

void write_command(int value) {
    int cmd = value & 0xFF;
    mpu.stats.commands++;
    wait_end();
    if (cmd == 0xFF) {  // reset: out of UART mode, input discarded
        mpu.uart = 0;
        midi_fifo_clear(&rx);
        midi_assembler_reset(&mpu.out);
        acknowledge();
    } else if (mpu.uart) {
        // In UART mode only the reset is taken.
    } else {
        if (cmd == 0x3F) mpu.uart = 1;
        acknowledge();
    }
}

void set_cable(int cable, int realistic) {
    mpu.cable = cable;
    mpu.realistic = cables[cable].instrument && realistic;
    mpu.paced = cables[cable].paced || mpu.realistic;
    mpu.line_free_at = mpu.holding_until = mpu.synth_line_free_at = 0;
    midi_assembler_reset(&mpu.out);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The ports and the interrupt flag.
// ---------------------------------------------------------------------------------------
int port_in(int port) {
    if (port == MPU_STATUS_PORT) return read_status();
    if (port == MPU_DATA_PORT) return read_data();
    return 0xFF;
}

void port_out(int port, int value) {
    if (port == MPU_STATUS_PORT)
        write_command(value);
    else if (port == MPU_DATA_PORT)
        write_data(value);
}

int port_wait_yields(int on) {
    int was = mpu.yields;
    mpu.yields = on ? 1 : 0;
    return was;
}

void cpu_disable_interrupts() { mpu.interrupts = 0; }
void cpu_enable_interrupts() { mpu.interrupts = 1; }
int cpu_interrupts_enabled() { return mpu.interrupts; }

// ---------------------------------------------------------------------------------------
// The cable.
// ---------------------------------------------------------------------------------------
int mpu_attach_sixtrak(const char *memory_file, int realistic) {
    if (sixtrak_open(&staging, memory_file) != 0) return -1;
    const char *switches = getenv("TONRIX_SIXTRAK_SWITCHES");
    if (switches != nullptr && sixtrak_set_switches(&staging, switches, clock_us()) != 0) {
        fprintf(stderr,
                "tonrix: emulated Six-Trak: unknown test switches in TONRIX_SIXTRAK_SWITCHES: %s\n",
                switches);
        return -1;
    }
    int log_fd = -1;
    const char *log = getenv("TONRIX_SIXTRAK_LOG");
    if (log != nullptr && *log &&
        (log_fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)) < 0) {
        fprintf(stderr, "tonrix: emulated Six-Trak: cannot open the log file %s: %s\n", log,
                strerror(errno));
        return -1;
    }
    mpu_detach();
    synth_log = log_fd;
    memcpy(&synth, &staging, sizeof synth);
    synth_logged = synth.log_total;
    set_cable(CABLE_SIXTRAK, realistic);
    return 0;
}

int mpu_attach_port(const char *port) {
    mpu_detach();
    if (midi_port_open(port, "tonrix", &rx) != 0) return -1;
    set_cable(CABLE_PORT, 0);
    return 0;
}

int mpu_attach_ports(const MidiPortName *ports, int in, int out, const char *choice) {
    mpu_detach();
    if (midi_port_open_ports(ports, in, out, choice, "tonrix", &rx) != 0) return -1;
    set_cable(CABLE_PORT, 0);
    return 0;
}

int mpu_cable_hears() { return mpu.cable != CABLE_PORT || midi_port_hears(); }

int mpu_attach_none() {
    mpu_detach();
    set_cable(CABLE_NONE, 0);
    return 0;
}

void mpu_detach() {
    if (cables[mpu.cable].release) cables[mpu.cable].release();
    long lost = midi_fifo_overflow(&rx);
    if (lost > 0)
        fprintf(stderr,
                "tonrix: %ld bytes of MIDI input were lost: the receive buffer was "
                "full\n",
                lost);
    midi_fifo_reset_overflow(&rx);
    set_cable(CABLE_NONE, 0);
}

void mpu_power_up() {
    mpu.uart = 0;
    midi_fifo_clear(&rx);
    mpu.line_free_at = mpu.holding_until = mpu.synth_line_free_at = 0;
    mpu.wait_reads = 0;
    mpu.yields = 0;
    mpu.last_data = 0xFF;
    mpu.interrupts = 1;
    mpu.forced_reads = 0;
    mpu.stats = MpuStats{};
    mpu.sent_total = 0;
    midi_assembler_reset(&mpu.out);
}

// ---------------------------------------------------------------------------------------
// For tests.
// ---------------------------------------------------------------------------------------
Sixtrak *mpu_sixtrak() { return cables[mpu.cable].instrument ? &synth : nullptr; }

MpuStats mpu_stats() { return mpu.stats; }

int mpu_sent(unsigned char *out, int max) {
    long kept = mpu.sent_total < (long)MPU_SENT_KEEP ? mpu.sent_total : (long)MPU_SENT_KEEP;
    long first = mpu.sent_total - kept;
    int n = 0;
    for (long i = first; i < mpu.sent_total && n < max; i++) out[n++] = mpu.sent[i % MPU_SENT_KEEP];
    return n;
}

void mpu_sent_clear() { mpu.sent_total = 0; }

void mpu_receive(const unsigned char *bytes, int n) {
    if (n > 0) midi_fifo_flatten(&rx, bytes, (size_t)n, 0);
}

void mpu_force_status(int value, int reads) {
    mpu.forced_status = value;
    mpu.forced_reads = reads;
}

int mpu_uart_mode() { return mpu.uart; }
