// The wait at the end of a drag pass: the flush of MIDI input gives way to the user's
// input (a key or a mouse report that comes in during it), and what the pass sends stays
// what it was.
//
// A backend over the harness's runs a timeline on its virtual clock: keys, mouse reports
// and MIDI bytes at given times. Every wait (of the clock, or for input) stops at the next
// event of the timeline and performs it, so the interface sees a byte when it comes; a wait
// for input comes back with the input it took in.
#include "editor_fixture.h"

using namespace editor_test;

namespace {

// The value dragged, Filt Cutoff Freq, and the pixel of its first screen cell.
enum { CUTOFF = 19 };
int value_x() { return (panel_places[CUTOFF].col + 1) * 8; }
int value_y() { return (panel_places[CUTOFF].row + 1) * 8; }

struct TimedEvent {
    enum Kind { KEY, MIDI, MOUSE } kind;
    uint64_t at_us;  // from the timeline's start
    int a;           // the key, the MIDI byte, or the report's pixel row
    int buttons;     // the report's buttons
};

// The timeline and the backend that plays it.
struct Timeline {
    const Backend *inner;  // the harness's: its virtual clock
    Backend backend;
    uint64_t start;
    std::vector<TimedEvent> events;
    size_t next;
} timeline;

uint64_t now() { return timeline.inner->now_us(); }

// Performs the events due by now. Returns how many were input for the program.
int perform_due() {
    int input = 0;
    while (timeline.next < timeline.events.size() &&
           timeline.start + timeline.events[timeline.next].at_us <= now()) {
        const TimedEvent &e = timeline.events[timeline.next++];
        if (e.kind == TimedEvent::MIDI) {
            unsigned char b = (unsigned char)e.a;
            mpu_receive(&b, 1);
            continue;
        }
        if (e.kind == TimedEvent::KEY)
            input_push_key(e.a);
        else
            input_push_mouse(MouseReport{value_x(), e.a, e.buttons, 0, now(), 0});
        input++;
    }
    return input;
}

// Waits up to us, or until the next event, which it performs. Returns the input taken in.
int wait_for_event(uint64_t us) {
    int input = perform_due();
    if (input || us == 0) return input;
    uint64_t until = now() + us;
    if (timeline.next < timeline.events.size())
        until = std::min(until, timeline.start + timeline.events[timeline.next].at_us);
    timeline.inner->wait_us(until - now());
    return perform_due();
}

int timed_poll(uint64_t wait_us) { return wait_for_event(wait_us); }
int timed_peek() { return perform_due(); }
void timed_wait(uint64_t us) { wait_for_event(us); }
int timed_wait_input(uint64_t us, int) { return wait_for_event(us); }

// Plays `events` from now on; `yielding` 0 takes the backend's wait for input away, so
// that the interface's waits take their time on the clock alone.
void play(std::vector<TimedEvent> events, int yielding = 1) {
    if (platform_backend() != &timeline.backend) timeline.inner = platform_backend();
    timeline.backend = *timeline.inner;
    timeline.backend.poll = timed_poll;
    timeline.backend.peek = timed_peek;
    timeline.backend.wait_us = timed_wait;
    timeline.backend.wait_input = yielding ? timed_wait_input : nullptr;
    timeline.start = timeline.inner->now_us();
    timeline.events = std::move(events);
    timeline.next = 0;
    platform_set_backend(&timeline.backend);
}

class DragWait : public testing::Test {
protected:
    void SetUp() override {
        HarnessOptions o;
        o.midi = HARNESS_NO_MIDI;
        harness_begin(o);
    }
    void TearDown() override { harness_end(); }
};

}  // namespace

// The flush ends when input for the program comes in during it, and only then: what comes
// after is left for the next flush; the plain flush and input that was already waiting
// do not end it.
TEST_F(DragWait, TheFlushGivesWayToInputThatComesInDuringIt) {
    using E = TimedEvent;
    struct Case {
        const char *what;
        int yielding;           // midi_flush_until_input, else midi_flush
        int key_waiting;        // a key is in the queue before the flush
        std::vector<E> events;  // from the flush's start
        long bytes_drained;     // by the flush
        long bytes_left;        // for the next flush
    };
    const Case cases[] = {
        {"a key ends it; the byte after it is left",
         1,
         0,
         {{E::KEY, 1000, 'x', 0}, {E::MIDI, 3000, 0x42, 0}},
         0,
         1},
        {"a mouse report ends it too",
         1,
         0,
         {{E::MOUSE, 1000, 80, 1}, {E::MIDI, 3000, 0x42, 0}},
         0,
         1},
        {"a byte before the key is drained",
         1,
         0,
         {{E::MIDI, 1000, 0x41, 0}, {E::KEY, 2000, 'x', 0}, {E::MIDI, 3000, 0x42, 0}},
         1,
         1},
        {"the plain flush waits through the key",
         0,
         0,
         {{E::KEY, 1000, 'x', 0}, {E::MIDI, 3000, 0x42, 0}},
         1,
         0},
        {"a key already waiting does not end it", 1, 1, {{E::MIDI, 3000, 0x42, 0}}, 1, 0},
        {"nothing comes: it times out", 1, 0, {}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        mpu_power_up();
        if (c.key_waiting) input_push_key('k');
        play(c.events);
        long reads = mpu_stats().data_reads;
        if (c.yielding)
            midi_flush_until_input();
        else
            midi_flush();
        EXPECT_EQ(mpu_stats().data_reads - reads, c.bytes_drained);
        reads = mpu_stats().data_reads;
        midi_flush();
        EXPECT_EQ(mpu_stats().data_reads - reads, c.bytes_left);
        while (con_peek_key() >= 0) con_getch();
        EXPECT_EQ(port_wait_yields(0), 0);  // the flush put the setting back
    }
}

// A drag whose flushes give way to each report sends what the same drag sends with flushes
// that take their time: only the value's control changes, one a pass, rising one value at
// a time through the same values to the same end.
TEST_F(DragWait, ADragPassSendsTheSameBytesWhenItsFlushGivesWay) {
    enum { CELLS = 4, CELL_US = 200000 };
    const ParamDef &p = param_table[CUTOFF];
    const PanelPlace &at = panel_places[CUTOFF];
    std::vector<TimedEvent> events = {{TimedEvent::MOUSE, 0, value_y(), 1}};
    for (int k = 1; k <= CELLS; k++)
        events.push_back({TimedEvent::MOUSE, (uint64_t)k * CELL_US, value_y() - 8 * k, 1});
    events.push_back(
        {TimedEvent::MOUSE, (CELLS + 1) * (uint64_t)CELL_US, value_y() - 8 * CELLS, 0});
    std::vector<int> steps[2];
    int values[2] = {};
    for (int yielding = 0; yielding < 2; yielding++) {
        SCOPED_TRACE(yielding ? "flushes give way" : "flushes take their time");
        boot();
        int w = win_open(0, 0, 24, 79, 1);
        mpu_sent_clear();
        play(events, yielding);
        perform_due();  // the press
        values[yielding] = drag_value(w, at.col, at.row, 64, p.max, at.width, p.number, p.shift);
        static unsigned char sent[MPU_SENT_KEEP];
        int n = mpu_sent(sent, MPU_SENT_KEEP);
        ASSERT_EQ(n % 3, 0);
        EXPECT_GT(n / 3, CELLS);  // every pass sends, changed or not
        for (int i = 0; i < n; i += 3) {
            ASSERT_EQ(sent[i], 0xB0) << "byte " << i;
            ASSERT_EQ(sent[i + 1], p.number) << "byte " << i + 1;
            if (steps[yielding].empty() || steps[yielding].back() != sent[i + 2])
                steps[yielding].push_back(sent[i + 2]);
        }
        win_close(w);
    }
    EXPECT_EQ(steps[1], steps[0]);
    EXPECT_EQ(values[1], values[0]);
    EXPECT_GT(values[1], 64 + CELLS / 2);
    ASSERT_FALSE(steps[1].empty());
    EXPECT_EQ(steps[1].back(), values[1]);
    for (size_t i = 0; i < steps[1].size(); i++) EXPECT_EQ(steps[1][i], 64 + (int)i) << i;
}
