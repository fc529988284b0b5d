// The machine's core services: video memory and the hardware cursor, the console key
// queue, the active backend, the clock, the command processor, normal exit and data files.
#include "platform/pc/pc.h"

#include "platform/pc/cp437.h"

#include <dirent.h>
#include <signal.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

VideoCell video[SCREEN_ROWS][SCREEN_COLS];
HardwareCursor hw_cursor = {0, 0, 6, 7, 1};  // as the program finds it: visible, normal shape

// ---------------------------------------------------------------------------------------
// Platform state: the active backend, the key queue, what was last presented.
// ---------------------------------------------------------------------------------------
enum {
    KEY_QUEUE_SIZE = 256,
};

static struct {
    const Backend *backend;
    int keys[KEY_QUEUE_SIZE];  // ring of PC key codes
    int key_head, key_count;
    VideoCell shown[SCREEN_ROWS][SCREEN_COLS];  // video[] as last presented
    HardwareCursor shown_cursor;
    int shown_pointer_row, shown_pointer_col;
    int presented;              // 0 until the first present
    uint64_t activity;          // presents and input events so far
    uint64_t activity_seen;     // activity when con_kbhit last waited
    uint64_t wake_at;           // clock_us by which the next wait ends, 0 when none
    uint64_t clock_reads;       // clock_us calls so far
    uint64_t clock_reads_seen;  // clock_reads when con_kbhit's last wait ended
    int exiting;                // dos_exit has begun: no more input is taken
} plat = {
    .backend = &null_backend,
    .keys = {},
    .key_head = 0,
    .key_count = 0,
    .shown = {},
    .shown_cursor = {},
    .shown_pointer_row = -1,  // no pointer presented yet
    .shown_pointer_col = -1,
    .presented = 0,
    .activity = 0,
    .activity_seen = 0,
    .wake_at = 0,
    .clock_reads = 0,
    .clock_reads_seen = 0,
    .exiting = 0,
};

void video_reset() {
    for (auto &row : video)
        for (auto &cell : row) cell = {' ', 0x07};
    hw_cursor = {0, 0, 6, 7, 1};
    plat.key_head = plat.key_count = 0;
    plat.presented = 0;
}

void platform_set_backend(const Backend *b) {
    plat.backend = b ? b : &null_backend;
    plat.presented = 0;
}

const Backend *platform_backend() { return plat.backend; }

// ---------------------------------------------------------------------------------------
// Input.
// ---------------------------------------------------------------------------------------
void input_push_key(int code) {
    if (plat.key_count >= KEY_QUEUE_SIZE) return;  // a full queue drops the key, as the BIOS did
    plat.keys[(plat.key_head + plat.key_count) % KEY_QUEUE_SIZE] = code & 0xFF;
    plat.key_count++;
}

void input_push_extended(int scan) {
    if (plat.key_count > KEY_QUEUE_SIZE - 2) return;  // both codes or neither
    input_push_key(0);
    input_push_key(scan);
}

void input_push_mouse(const MouseReport &report) { mouse_driver_take(report); }

// Presents the screen when anything visible changed since the last present.
static void present_if_changed() {
    int prow = -1, pcol = -1;
    if (!mouse_pointer_cell(&prow, &pcol)) prow = pcol = -1;
    if (plat.presented && prow == plat.shown_pointer_row && pcol == plat.shown_pointer_col &&
        memcmp(&plat.shown_cursor, &hw_cursor, sizeof hw_cursor) == 0 &&
        memcmp(plat.shown, video, sizeof video) == 0)
        return;
    plat.backend->present();
    plat.activity++;
    memcpy(plat.shown, video, sizeof video);
    plat.shown_cursor = hw_cursor;
    plat.shown_pointer_row = prow;
    plat.shown_pointer_col = pcol;
    plat.presented = 1;
}

void platform_pump(uint64_t wait_us) {
    prn_take_ended();
    present_if_changed();
    if (plat.exiting) return;
    int events = plat.backend->poll(wait_us);
    if (events > 0) {
        plat.activity += (uint64_t)events;
        present_if_changed();
    }
}

int platform_wait_input(uint64_t wait_us, int fd) {
    if (!plat.backend->wait_input || plat.exiting) return -1;
    present_if_changed();
    int events = plat.backend->wait_input(wait_us, fd);
    if (events > 0) {
        plat.activity += (uint64_t)events;
        present_if_changed();
    }
    return events > 0 ? events : 0;
}

void platform_wake_at(uint64_t t_us) {
    if (plat.wake_at == 0 || t_us < plat.wake_at) plat.wake_at = t_us;
}

// How long con_kbhit waits for input when none is pending. Input ends any wait at once.
// While the program is busy (the screen changed or input came since its last wait, or it
// read the clock without saying when it wants to go on) the wait is short, so that a
// polling loop doing work on each pass, or acting by the clock, keeps its pace; once a
// pass has done none of these the loop is resting, and the wait is long, cut short only by
// a deadline asked for with platform_wake_at.
enum {
    KBHIT_WAIT_US = 8000,
    KBHIT_REST_US = 1000000,
    GETCH_WAIT_US = 1000000,  // a wait for a key ends only with one: this only bounds a poll
};

int con_kbhit() {
    if (plat.key_count > 0) return 1;
    present_if_changed();
    int busy = plat.activity != plat.activity_seen ||
               (plat.clock_reads != plat.clock_reads_seen && plat.wake_at == 0);
    uint64_t wait = busy ? KBHIT_WAIT_US : KBHIT_REST_US;
    if (plat.wake_at) {
        uint64_t now = clock_us();
        uint64_t until = plat.wake_at > now ? plat.wake_at - now : 0;
        if (until < wait) wait = until;
        plat.wake_at = 0;
    }
    plat.activity_seen = plat.activity;
    platform_pump(wait);
    plat.clock_reads_seen = plat.clock_reads;  // the wait's own readings do not count
    return plat.key_count > 0;
}

int con_peek_key() {
    present_if_changed();
    if (plat.key_count == 0 && !plat.exiting) {
        int events = plat.backend->peek ? plat.backend->peek() : plat.backend->poll(0);
        if (events > 0) plat.activity += (uint64_t)events;
    }
    return plat.key_count > 0 ? plat.keys[plat.key_head] : -1;
}

int con_getch() {
    while (plat.key_count == 0) platform_pump(GETCH_WAIT_US);
    int k = plat.keys[plat.key_head];
    plat.key_head = (plat.key_head + 1) % KEY_QUEUE_SIZE;
    plat.key_count--;
    return k;
}

void con_bell() { plat.backend->bell(); }

// ---------------------------------------------------------------------------------------
// Clock.
// ---------------------------------------------------------------------------------------
uint64_t clock_us() {
    plat.clock_reads++;
    if (plat.backend->now_us) return plat.backend->now_us();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
}

void clock_wait_us(uint64_t us) {
    if (plat.backend->wait_us) {
        plat.backend->wait_us(us);
        return;
    }
    timespec ts = {(time_t)(us / 1000000u), (long)(us % 1000000u) * 1000L};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

// ---------------------------------------------------------------------------------------
// Command processor and exit.
// ---------------------------------------------------------------------------------------
int dos_system(const char *command) {
    // Keys typed ahead belong to neither side: those waiting when the shell starts would
    // act after it, those typed after it ended were meant for it.
    plat.key_head = plat.key_count = 0;
    int r = plat.backend->run_shell ? plat.backend->run_shell(command) : -1;
    plat.key_head = plat.key_count = 0;
    plat.presented = 0;  // the device shows something else now: present everything again
    present_if_changed();
    return r;
}

void dos_exit(int status) {
    if (plat.backend->exit) plat.backend->exit(status);
    // The way out runs whole: a signal that comes meanwhile (a shell passes the hang-up of
    // a closed terminal on to its jobs after the terminal's own) waits until the process
    // has ended, and the device takes no more input. The exit handlers run the latest
    // registered first: the program's own (the test note's release) before the device's
    // restore, which the backend registered when it took the device.
    static const int ending_signals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};
    sigset_t ending;
    sigemptyset(&ending);
    for (int sig : ending_signals) sigaddset(&ending, sig);
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    plat.exiting = 1;
    exit(status);
}

// ---------------------------------------------------------------------------------------
// Data files.
// ---------------------------------------------------------------------------------------
#ifndef TONRIX_DATA_FROM_BIN
#define TONRIX_DATA_FROM_BIN "../share/tonrix"
#endif
#ifndef TONRIX_INSTALL_DATA_DIR
#define TONRIX_INSTALL_DATA_DIR "/usr/local/share/tonrix"
#endif

// Opens `name` in `dir`, matching the name without regard to case. Returns the stream or
// nullptr.
static FILE *open_in_dir(const char *dir, const char *name, const char *mode) {
    DIR *d = opendir(dir);
    if (!d) return nullptr;
    FILE *fp = nullptr;
    while (dirent *e = readdir(d)) {
        if (strcasecmp(e->d_name, name) != 0) continue;
        char path[4096];
        if (snprintf(path, sizeof path, "%s/%s", dir, e->d_name) >= (int)sizeof path) continue;
        fp = fopen(path, mode);
        if (fp) break;
    }
    closedir(d);
    return fp;
}

// The folder of the running program's executable into out. Returns 0, or -1 when the
// executable's path cannot be read.
static int executable_dir(char *out, size_t size) {
    ssize_t n = readlink("/proc/self/exe", out, size - 1);
    if (n <= 0) return -1;
    out[n] = 0;
    char *slash = strrchr(out, '/');
    if (!slash) return -1;
    *slash = 0;
    return 0;
}

// The installed data seen from the running program: TONRIX_DATA_FROM_BIN from the folder
// of its executable, so that a prefix moved or copied elsewhere still finds its own.
// Returns 0, or -1 when the executable's path cannot be read.
static int installed_data_dir(char *out, size_t size) {
    char exe[4096];
    if (executable_dir(exe, sizeof exe) != 0) return -1;
    int w = snprintf(out, size, "%s/%s", exe, TONRIX_DATA_FROM_BIN);
    return (w < 0 || (size_t)w >= size) ? -1 : 0;
}

// The data files that could not be found, and where they were looked for, for the report
// at the end of the run.
enum { MISSING_MAX = 4, MISSING_TEXT = 8192 };
static struct {
    char names[MISSING_MAX][64];  // each file's name as asked for, once
    int count;
    char places[MISSING_TEXT];  // the folders looked in, in order, comma-separated
} missing = {.names = {}, .count = 0, .places = ""};

// Notes that `name` was looked for in `places` and not found.
static void note_missing(const char *name, const char *places) {
    snprintf(missing.places, sizeof missing.places, "%s", places);
    for (int i = 0; i < missing.count; i++)
        if (strcasecmp(missing.names[i], name) == 0) return;
    if (missing.count == MISSING_MAX) return;
    snprintf(missing.names[missing.count++], sizeof missing.names[0], "%s", name);
}

int data_file_report_missing(FILE *out) {
    if (missing.count == 0) return 0;
    for (int i = 0; i < missing.count; i++) {
        char upper[64];
        size_t k = 0;
        for (; missing.names[i][k] && k < sizeof upper - 1; k++)
            upper[k] = (char)toupper((unsigned char)missing.names[i][k]);
        upper[k] = 0;
        fprintf(out, "tonrix: %s was not found; looked in %s\n", upper, missing.places);
    }
    const char *dir = getenv("TONRIX_DATA_DIR");
    fprintf(out, "tonrix: set TONRIX_DATA_DIR to the folder that holds the screen files%s%s%s\n",
            dir && *dir ? " (it is " : " (it is not set)", dir && *dir ? dir : "",
            dir && *dir ? ")" : "");
    return missing.count;
}

// The character at bytes[0..n-1] in UTF-8: sets *u and returns its length, or returns -1
// when the bytes there are not a well-formed character.
static int utf8_next(const unsigned char *bytes, size_t n, uint32_t *u) {
    unsigned char b = bytes[0];
    int len = b < 0x80             ? 1
              : (b & 0xE0) == 0xC0 ? 2
              : (b & 0xF0) == 0xE0 ? 3
              : (b & 0xF8) == 0xF0 ? 4
                                   : -1;
    if (len < 0 || (size_t)len > n) return -1;
    static const uint32_t lowest[5] = {0, 0, 0x80, 0x800, 0x10000};
    uint32_t c = len == 1 ? b : (uint32_t)(b & (0x7F >> len));
    for (int i = 1; i < len; i++) {
        if ((bytes[i] & 0xC0) != 0x80) return -1;
        c = c << 6 | (bytes[i] & 0x3F);
    }
    if (c < lowest[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
    *u = c;
    return len;
}

enum { DATA_FILE_MAX = 65536 };  // a screen file is 22 lines of 80 characters

// A data file kept in UTF-8 (as the installation keeps the screen files), read as the code
// page 437 bytes the program expects: when the whole file is well-formed UTF-8, holds a
// character beyond ASCII, and every such character has a place in code page 437, the
// stream returned gives those bytes. Any other file is given back as it is, rewound.
// Returns the stream to read, or nullptr (fp closed) when no copy could be made.
static FILE *in_code_page(FILE *fp) {
    static unsigned char bytes[DATA_FILE_MAX], cp437[DATA_FILE_MAX];
    size_t n = fread(bytes, 1, sizeof bytes, fp), len = 0;
    int beyond_ascii = 0;
    FILE *copy = nullptr;
    if (n == sizeof bytes) goto as_it_is;  // longer than any screen file: left alone
    for (size_t i = 0; i < n;) {
        uint32_t u;
        int k = utf8_next(bytes + i, n - i, &u);
        if (k < 0) goto as_it_is;
        int c = u < 0x80 ? (int)u : cp437_from_unicode(u);
        if (c < 0) goto as_it_is;
        beyond_ascii |= u >= 0x80;
        cp437[len++] = (unsigned char)c;
        i += (size_t)k;
    }
    if (!beyond_ascii) goto as_it_is;
    copy = tmpfile();
    if (!copy) goto err;
    if (fwrite(cp437, 1, len, copy) != len || fseek(copy, 0, SEEK_SET) != 0) goto err;
    fclose(fp);
    return copy;
as_it_is:
    if (fseek(fp, 0, SEEK_SET) != 0) goto err;
    return fp;
err:
    if (copy) fclose(copy);
    fclose(fp);
    return nullptr;
}

FILE *data_file_open(const char *name, const char *mode) {
    if (!name || strchr(name, '/')) return nullptr;  // data files are plain names
    // The folders in order, each tried until one holds the file.
    char exe[4096], cwd[4096], beside[4200];
    const char *places[5];
    int count = 0;
    if (executable_dir(exe, sizeof exe) == 0) places[count++] = exe;
    places[count++] = getcwd(cwd, sizeof cwd) ? cwd : ".";
    if (installed_data_dir(beside, sizeof beside) == 0) places[count++] = beside;
    places[count++] = TONRIX_INSTALL_DATA_DIR;
    const char *dir = getenv("TONRIX_DATA_DIR");
    if (dir && *dir) places[count++] = dir;
    FILE *fp = nullptr;
    for (int i = 0; i < count && !fp; i++) fp = open_in_dir(places[i], name, mode);
    if (!fp) {
        char looked[MISSING_TEXT] = "";
        size_t len = 0;
        for (int i = 0; i < count && len < sizeof looked; i++)
            len += (size_t)snprintf(looked + len, sizeof looked - len, "%s%s", i ? ", " : "",
                                    places[i]);
        note_missing(name, looked);
        return nullptr;
    }
    if (strcmp(mode, "r") == 0) fp = in_code_page(fp);
    return fp;
}
