// The scripted backend: input from a script the test writes, output into video memory,
// a bell counter, a printer file and a shell stand-in; a virtual clock.
#include "platform/pc/harness.h"

#include <ftw.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/pc/mpu401.h"
#include "platform/pc/pc.h"

namespace {

// One scripted step. code holds the key byte for KEY, the scan code for EXTENDED and +1 or -1 for
// WHEEL; MOUSE and NOTHING leave it 0. dt_us is added to the virtual clock when the step is taken,
// before its input is pushed, and has no effect on the real clock.
struct ScriptEvent {
    enum Kind { KEY, EXTENDED, MOUSE, WHEEL, NOTHING } kind;
    int code;
    int x, y, buttons;
    uint64_t dt_us;
    bool joined = false;  // arrives in the same poll as the event before it
};

// Thrown from an input wait to unwind the program when the test ends the run.
struct HarnessStop {};
// Thrown by dos_exit under the harness.
struct HarnessExit {
    int status;
};

// State shared by the test's thread and the program's. m guards the script, the flags, the virtual
// clock and poll_waits. The one cv serves both directions, new script for the program and idle or
// done for the test, so each waiter rechecks its own condition.
struct Harness {
    std::mutex m;
    std::condition_variable cv;
    std::deque<ScriptEvent> script;
    std::thread program;
    std::thread::id program_id;
    bool running = false;  // the program thread has not finished
    bool idle = false;     // the program waits for input and found the script empty
    bool stop = false;
    bool done = false;
    int exit_status = -1;
    HarnessOptions options;
    uint64_t now_us = 0;
    int bells = 0, presents = 0, shell_runs = 0;
    std::vector<uint64_t> poll_waits;  // wait_us of each input poll
    std::function<void()> shell_action;
    char dir[256] = "";
    char previous_dir[4096] = "";
    char printer[512] = "";
    int script_buttons = 0;  // the button state of the latest mouse report scripted
};

Harness H;

bool on_program_thread() { return H.running && std::this_thread::get_id() == H.program_id; }

// Takes the next script event, or blocks as idle until the test gives one. Returns the
// number of input events pushed.
int harness_poll(uint64_t wait_us) {
    std::unique_lock<std::mutex> lock(H.m);
    H.poll_waits.push_back(wait_us);
    // Stop is tested before the script, so a stopped program unwinds even when events are still
    // queued.
    if (H.stop && on_program_thread()) throw HarnessStop();
    if (H.script.empty()) {
        // Off the program thread, the caller would be the one to supply more script, so waiting
        // here could never end; it throws instead.
        if (!on_program_thread()) throw HarnessStarved();
        H.idle = true;
        H.cv.notify_all();
        // The wait releases m, which lets push add an event or harness_end set stop.
        H.cv.wait(lock, [] { return H.stop || !H.script.empty(); });
        H.idle = false;
        if (H.stop) throw HarnessStop();
    }
    std::vector<ScriptEvent> taken;
    // Takes one event and the joined ones right behind it as a single poll. A burst of three
    // reports is thus pushed together, while three plain keys need three polls.
    do {
        taken.push_back(H.script.front());
        H.script.pop_front();
        if (H.options.virtual_clock) H.now_us += taken.back().dt_us;
    } while (!H.script.empty() && H.script.front().joined);
    // harness_now locks m too, and m is not recursive, so the clock must not be read with it held.
    // By now the clock includes the whole batch's dt_us.
    lock.unlock();
    int pushed = 0;
    for (const ScriptEvent &e : taken) {
        switch (e.kind) {
        case ScriptEvent::KEY:
            input_push_key(e.code);
            pushed++;
            break;
        case ScriptEvent::EXTENDED:
            input_push_extended(e.code);
            pushed++;
            break;
        case ScriptEvent::MOUSE:
        case ScriptEvent::WHEEL: {
            MouseReport r = {e.x,        e.y,
                             e.buttons,  H.options.fine_mouse,
                             clock_us(), e.kind == ScriptEvent::WHEEL ? e.code : 0};
            input_push_mouse(r);
            pushed++;
            break;
        }
        case ScriptEvent::NOTHING:
            break;
        }
    }
    return pushed;
}

// Takes the next script event when there is one, never waiting: a program that only looks
// is not idle.
int harness_peek() {
    {
        std::lock_guard<std::mutex> lock(H.m);
        if (H.stop && on_program_thread()) throw HarnessStop();
        // Returning here leaves poll_waits untouched. Otherwise the lock is dropped because
        // harness_poll takes it again; the reading thread alone removes events, so the script is
        // still not empty and that poll cannot block.
        if (H.script.empty()) return 0;
    }
    return harness_poll(0);
}

void harness_present() { H.presents++; }
void harness_bell() { H.bells++; }

// Ignores the command and reports success; the test's action runs on the calling thread, before
// the program continues.
int harness_run_shell(const char *) {
    H.shell_runs++;
    if (H.shell_action) H.shell_action();
    return 0;
}

void harness_shutdown() {}

void harness_exit(int status) { throw HarnessExit{status}; }

uint64_t harness_now() {
    if (!H.options.virtual_clock) {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
    }
    std::lock_guard<std::mutex> lock(H.m);
    return H.now_us;
}

// On the virtual clock a wait only moves the time forward and returns at once. On the real one,
// 1500000 us becomes 1 s and 500000000 ns.
void harness_wait(uint64_t us) {
    if (!H.options.virtual_clock) {
        timespec ts = {(time_t)(us / 1000000u), (long)(us % 1000000u) * 1000L};
        nanosleep(&ts, nullptr);
        return;
    }
    std::lock_guard<std::mutex> lock(H.m);
    H.now_us += us;
}

const Backend harness_backend = {
    "harness",    harness_present, harness_poll, harness_bell, harness_run_shell, harness_shutdown,
    harness_exit, harness_now,     harness_wait, harness_peek, nullptr,
};

void push(const ScriptEvent &e) {
    std::lock_guard<std::mutex> lock(H.m);
    H.script.push_back(e);
    H.cv.notify_all();
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

}  // namespace

void harness_begin(const HarnessOptions &options) {
    if (H.program.joinable()) harness_end();
    H.options = options;
    H.script.clear();
    H.script_buttons = 0;
    H.running = H.idle = H.stop = H.done = false;
    H.exit_status = -1;
    H.now_us = 1000000;
    H.bells = H.presents = H.shell_runs = 0;
    H.poll_waits.clear();
    H.shell_action = nullptr;

    if (!getcwd(H.previous_dir, sizeof H.previous_dir)) H.previous_dir[0] = 0;
    const char *tmp = getenv("TMPDIR");
    snprintf(H.dir, sizeof H.dir, "%s/tonrix-test-XXXXXX", tmp && *tmp ? tmp : "/tmp");
    // mkdtemp fills in the X's in place, so dir then holds the real path. Making it the current
    // directory keeps files the program opens by relative name inside it.
    if (!mkdtemp(H.dir) || chdir(H.dir) != 0) {
        fprintf(stderr, "harness: cannot make a work directory\n");
        abort();
    }
    snprintf(H.printer, sizeof H.printer, "%s/printer.prn", H.dir);

    platform_set_backend(&harness_backend);
    video_reset();
    mouse_driver_install(options.mouse);
    prn_select(H.printer);
    mpu_power_up();
    char memory[512];
    const char *mem = options.synth_memory;
    if (!mem) {
        snprintf(memory, sizeof memory, "%s/sixtrak.mem", H.dir);
        mem = memory;
    }
    int attached = options.midi == HARNESS_NO_MIDI
                       ? mpu_attach_none()
                       : mpu_attach_sixtrak(mem, options.midi == HARNESS_SIXTRAK_REALISTIC);
    if (attached != 0) {
        fprintf(stderr, "harness: cannot attach the MIDI cable\n");
        abort();
    }
}

void harness_end() {
    {
        std::lock_guard<std::mutex> lock(H.m);
        // The program sees stop only when it polls or peeks for input, so one that never does
        // either keeps the join below waiting. The lock is released before the join because the
        // program needs it to get there.
        H.stop = true;
        H.cv.notify_all();
    }
    if (H.program.joinable()) H.program.join();
    H.running = false;
    mpu_detach();
    platform_set_backend(&null_backend);
    if (H.previous_dir[0] && chdir(H.previous_dir) != 0) {
        // the directory the test started in is gone; stay where we are
    }
    // FTW_DEPTH removes a directory's contents before the directory itself, and FTW_PHYS removes
    // symbolic links without following them out of the tree.
    if (H.dir[0]) nftw(H.dir, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    H.dir[0] = 0;
}

const char *harness_dir() { return H.dir; }

void harness_run(std::function<void()> program) {
    // One program at a time: a run that ended is joined before the next starts.
    if (H.program.joinable()) {
        harness_wait_idle();
        if (!harness_done()) {
            fprintf(stderr, "harness: harness_run while a program still runs\n");
            abort();
        }
        H.program.join();
    }
    // Held until this function returns, so the new thread blocks at its first lock until H.program
    // and the flags are set.
    std::unique_lock<std::mutex> lock(H.m);
    H.running = true;
    H.done = false;
    H.program = std::thread([program] {
        {
            std::lock_guard<std::mutex> guard(H.m);
            H.program_id = std::this_thread::get_id();
        }
        try {
            // Leaves by returning, by HarnessExit, which records the status, or by HarnessStop,
            // which leaves exit_status as it was. All three reach the done flag below.
            program();
        } catch (const HarnessExit &e) {
            std::lock_guard<std::mutex> guard(H.m);
            H.exit_status = e.status;
        } catch (const HarnessStop &) {
        }
        std::lock_guard<std::mutex> guard(H.m);
        H.done = true;
        H.idle = false;
        H.cv.notify_all();
    });
}

void harness_keys(const char *s) {
    // The cast keeps bytes from 0x80 up positive: 0x82 is queued as 130, not -126.
    for (; *s; s++) push({ScriptEvent::KEY, (unsigned char)*s, 0, 0, 0, 0});
}

void harness_key(int code) { push({ScriptEvent::KEY, code & 0xFF, 0, 0, 0, 0}); }

void harness_ext(int scan) { push({ScriptEvent::EXTENDED, scan & 0xFF, 0, 0, 0, 0}); }

void harness_mouse(int x, int y, int buttons, uint64_t dt_us) {
    H.script_buttons = buttons;
    push({ScriptEvent::MOUSE, 0, x, y, buttons, dt_us});
}

void harness_mouse_burst(const std::vector<HarnessReport> &reports, uint64_t dt_us) {
    // One lock covers the whole burst, so the program cannot poll half of it; push is not used
    // because it locks for itself. Only the first report carries dt_us. Cells become pixels by 8:
    // column 10, row 5 is (80, 40).
    std::lock_guard<std::mutex> lock(H.m);
    for (size_t i = 0; i < reports.size(); i++) {
        const HarnessReport &r = reports[i];
        ScriptEvent e = {ScriptEvent::MOUSE, 0, r.col * 8, r.row * 8, r.buttons, i ? 0 : dt_us};
        e.joined = i > 0;
        H.script.push_back(e);
        H.script_buttons = r.buttons;
    }
    H.cv.notify_all();
}

void harness_wheel(int x, int y, int clicks, uint64_t dt_us) {
    // One event per click, with the last scripted buttons still held. Clicks of -3 give three
    // events of -1, the first after dt_us and the others 1000 us apart; 0 gives none.
    for (int i = 0; i < (clicks < 0 ? -clicks : clicks); i++)
        push({ScriptEvent::WHEEL, clicks < 0 ? -1 : 1, x, y, H.script_buttons, i ? 1000 : dt_us});
}

void harness_mouse_cell(int col, int row, int buttons, uint64_t dt_us) {
    harness_mouse(col * 8, row * 8, buttons, dt_us);
}

void harness_pass(int passes, uint64_t wait_us) {
    // Each pass makes one poll return 0, like a wait that ran out. Three passes of 50000 move the
    // virtual clock by 150000 us.
    for (int i = 0; i < passes; i++) push({ScriptEvent::NOTHING, 0, 0, 0, 0, wait_us});
}

int harness_wait_idle() {
    std::unique_lock<std::mutex> lock(H.m);
    // idle stays set after a push until the program wakes, so the script must be empty too;
    // otherwise a test that has just sent keys would return before they were handled.
    H.cv.wait(lock, [] { return H.done || (H.idle && H.script.empty()); });
    return H.done ? 0 : 1;
}

int harness_done() {
    std::lock_guard<std::mutex> lock(H.m);
    return H.done;
}

int harness_exit_status() {
    std::lock_guard<std::mutex> lock(H.m);
    return H.exit_status;
}

std::string harness_text(int row, int col, int len) {
    std::string s;
    if (row < 0 || row >= SCREEN_ROWS) return s;
    // Columns off the screen are skipped, so the text can be shorter than len: col -2 with len 5
    // gives columns 0 to 2.
    for (int c = col; c < col + len && c < SCREEN_COLS; c++)
        if (c >= 0) s += (char)video[row][c].ch;
    return s;
}

int harness_attr(int row, int col) {
    if (row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS) return -1;
    return video[row][col].attr;
}

// Counted without the mutex, as are presents and shell runs; read them once harness_wait_idle has
// returned, when the program is no longer running ahead.
int harness_bells() { return H.bells; }

std::string harness_printed() {
    std::string s;
    FILE *fp = fopen(H.printer, "rb");
    // No file yet means nothing was printed, which reads as an empty string.
    if (!fp) return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0) s.append(buf, n);
    fclose(fp);
    return s;
}

int harness_shell_runs() { return H.shell_runs; }

void harness_on_shell(std::function<void()> action) { H.shell_action = std::move(action); }

int harness_presents() { return H.presents; }

std::vector<uint64_t> harness_poll_waits() {
    std::lock_guard<std::mutex> lock(H.m);
    return H.poll_waits;
}
