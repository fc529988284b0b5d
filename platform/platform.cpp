// The machine's core services: video memory and the hardware cursor, the console key
// queue, the active backend, the clock, the printer stream, the command processor, normal
// exit and data files.
#include "platform/platform.h"

#include <dirent.h>
#include <strings.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

VideoCell video[SCREEN_ROWS][SCREEN_COLS];
HardwareCursor hw_cursor;

// ---------------------------------------------------------------------------------------
// Platform state: the active backend, the key queue, what was last presented, the printer.
// ---------------------------------------------------------------------------------------
enum { KEY_QUEUE_SIZE = 256, PRN_DEST_SIZE = 1024 };

static struct {
    const Backend *backend;
    int keys[KEY_QUEUE_SIZE];     // ring of PC key codes
    int key_head, key_count;
    VideoCell shown[SCREEN_ROWS][SCREEN_COLS];  // video[] as last presented
    HardwareCursor shown_cursor;
    int shown_pointer_row, shown_pointer_col;
    int presented;                // 0 until the first present
    char prn_dest[PRN_DEST_SIZE]; // "|command" or a file name
} plat = {&null_backend, {}, 0, 0, {}, {}, -1, -1, 0, "tonrix.prn"};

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
    memcpy(plat.shown, video, sizeof video);
    plat.shown_cursor = hw_cursor;
    plat.shown_pointer_row = prow;
    plat.shown_pointer_col = pcol;
    plat.presented = 1;
}

void platform_pump(uint64_t wait_us) {
    present_if_changed();
    if (plat.backend->poll(wait_us) > 0) present_if_changed();
}

// How long con_kbhit waits for input when none is pending: short enough for a polling
// loop to feel instant (input ends the wait at once), long enough that resting costs
// next to nothing.
enum { KBHIT_WAIT_US = 8000 };

int con_kbhit() {
    if (plat.key_count == 0) platform_pump(KBHIT_WAIT_US);
    return plat.key_count > 0;
}

int con_getch() {
    while (plat.key_count == 0) platform_pump(100000);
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
// Printer: a file appended to, or a command's standard input.
// ---------------------------------------------------------------------------------------
void prn_select(const char *dest) {
    const char *d = dest ? dest : "tonrix.prn";
    snprintf(plat.prn_dest, sizeof plat.prn_dest, "%s", d);
}

int prn_write(const void *bytes, size_t n) {
    const char *d = plat.prn_dest;
    int piped = d[0] == '|';
    FILE *fp = piped ? popen(d + 1, "w") : fopen(d, "ab");
    if (!fp) return -1;
    int ok = fwrite(bytes, 1, n, fp) == n;
    if (fflush(fp) != 0) ok = 0;
    int closed = piped ? pclose(fp) : fclose(fp);
    if (closed != 0) ok = 0;
    return ok ? 0 : -1;
}

// ---------------------------------------------------------------------------------------
// Command processor and exit.
// ---------------------------------------------------------------------------------------
int dos_system(const char *command) {
    int r = plat.backend->run_shell ? plat.backend->run_shell(command) : -1;
    plat.presented = 0;  // the device shows something else now: present everything again
    present_if_changed();
    return r;
}

void dos_exit(int status) {
    if (plat.backend->exit) plat.backend->exit(status);
    if (plat.backend->shutdown) plat.backend->shutdown();
    exit(status);
}

// ---------------------------------------------------------------------------------------
// Data files.
// ---------------------------------------------------------------------------------------
#ifndef TONRIX_DATA_DIR
#define TONRIX_DATA_DIR "/usr/share/tonrix"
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

FILE *data_file_open(const char *name, const char *mode) {
    if (!name || strchr(name, '/')) return nullptr;  // data files are plain names
    FILE *fp = open_in_dir(".", name, mode);
    const char *dir = getenv("TONRIX_DATA_DIR");  // the installed copies, moved elsewhere
    if (!fp) fp = open_in_dir(dir && *dir ? dir : TONRIX_DATA_DIR, name, mode);
    return fp;
}
