// The library's screen over a million voices, on the real clock: the time from its start
// to the list drawn, the time from a typed key to the list drawn again (words typed one
// by one, a tag, a comparison, the orders cycled, pages down the list) while the search
// before it may still be going on, and the process's peak memory.
//
// The library is made first, in a child process, straight into the library's tables:
// voices whose values are copies of a few thousand sounds with one or two values changed,
// names from a list of words (a fifth renamed, the older name kept), every twentieth
// tagged, every fiftieth a favourite, in banks of 100 voices one file each.
//
// A key counts as answered at the program's first look for input after taking it: the
// screen has been drawn again by then (into video memory; nothing is presented here, as
// the other screens' benchmarks do). Keys come 60 ms apart, about a typist's pace, so the
// search of one key is still going on at the next.
//
// Usage: bench_library_screen [voices] [folder] [keep]   (default 1000000 and /tmp; with
// keep, the library made is left in its folder, for a trial by hand)
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "library/library.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "ui/keys.h"
#include "ui/mouse.h"

namespace {

double now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

const char *const adjectives[] = {"Warm", "Bright", "Dark", "Fat", "Thin", "Soft", "Hard",
                                  "Big",  "Glass",  "Wet",  "Dry", "Slow", "Fast", "Old"};
const char *const kinds[] = {"Brass", "Pad",   "Lead",  "Bass", "Strings", "Bell",  "Organ",
                             "Sweep", "Pluck", "Choir", "Zap",  "Flute",   "Piano", "Drum"};

// Makes the library of `count` voices at path. Returns 0, or -1.
int make_library(const char *path, int count) {
    Library lib = {};
    library_configure(&lib, path, 1);
    if (library_use(&lib) != 0) {
        fprintf(stderr, "%s\n", lib.error);
        return -1;
    }
    library_close(&lib);
    sqlite3 *db = nullptr;
    if (sqlite3_open(path, &db) != SQLITE_OK) return -1;
    sqlite3_exec(db, "PRAGMA synchronous = OFF; PRAGMA cache_size = -200000; BEGIN", nullptr,
                 nullptr, nullptr);
    sqlite3_stmt *src = nullptr, *voice = nullptr, *name = nullptr, *place = nullptr,
                 *tag = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO sources(kind, path) VALUES(0, ?1)", -1, &src, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO voices(id, fingerprint, name, favourite, search, first_seen,"
                       " last_seen, last_source, last_number) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7,"
                       " ?8, ?9)",
                       -1, &voice, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO names(voice, name, source, first_seen) VALUES(?1, ?2, ?3, ?4)",
                       -1, &name, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO places(voice, source, number, first_seen, last_seen)"
                       " VALUES(?1, ?2, ?3, ?4, ?4)",
                       -1, &place, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO tags(voice, tag) VALUES(?1, 'lead')", -1, &tag, nullptr);
    int64_t t0 = 1700000000;
    int bad = 0;
    for (int n = 0; n < count && !bad; n++) {
        int64_t id = n + 1;
        int64_t source = n / 100 + 1;
        if (n % 100 == 0) {
            char file[64];
            snprintf(file, sizeof file, "/home/owner/sixtrak/banks/bank%05d.bnk", n / 100);
            sqlite3_reset(src);
            sqlite3_bind_text(src, 1, file, -1, SQLITE_TRANSIENT);
            bad |= sqlite3_step(src) != SQLITE_DONE;
        }
        // A sound of a few thousand, with one or two values changed: distinct for each n.
        unsigned char fp[PARAM_COUNT] = {};
        int base = n % 4096;
        fp[0] = (unsigned char)(base % 49);
        fp[19] = (unsigned char)((base * 7) % 128);
        fp[23] = (unsigned char)(n / 4096 % 16);
        fp[20] = (unsigned char)(n / 65536 % 64);
        fp[13] = (unsigned char)(n / 4194304 % 64);
        char best[40], older[40];
        snprintf(best, sizeof best, "%s %s %d", adjectives[n % 14], kinds[n / 14 % 14], n % 1000);
        snprintf(older, sizeof older, "%s %s", adjectives[(n / 3) % 14], kinds[n % 14]);
        int renamed = n % 5 == 0;
        char search[96];
        snprintf(search, sizeof search, "%s%s%s\n", renamed ? older : "", renamed ? "\n" : "",
                 best);
        for (char *c = search; *c; c++)
            if (*c >= 'A' && *c <= 'Z') *c = (char)(*c - 'A' + 'a');
        int64_t first = t0 + n, last = t0 + n + (n % 7) * 86400;
        sqlite3_reset(voice);
        sqlite3_bind_int64(voice, 1, id);
        sqlite3_bind_blob(voice, 2, fp, sizeof fp, SQLITE_STATIC);
        sqlite3_bind_text(voice, 3, best, -1, SQLITE_STATIC);
        sqlite3_bind_int(voice, 4, n % 50 == 0);
        sqlite3_bind_text(voice, 5, search, -1, SQLITE_STATIC);
        sqlite3_bind_int64(voice, 6, first);
        sqlite3_bind_int64(voice, 7, last);
        sqlite3_bind_int64(voice, 8, source);
        sqlite3_bind_int(voice, 9, n % 100);
        bad |= sqlite3_step(voice) != SQLITE_DONE;
        for (int k = 0; k < 1 + renamed; k++) {
            sqlite3_reset(name);
            sqlite3_bind_int64(name, 1, id);
            sqlite3_bind_text(name, 2, k ? older : best, -1, SQLITE_STATIC);
            sqlite3_bind_int64(name, 3, source);
            sqlite3_bind_int64(name, 4, k ? first - 1 : first);
            bad |= sqlite3_step(name) != SQLITE_DONE;
        }
        sqlite3_reset(place);
        sqlite3_bind_int64(place, 1, id);
        sqlite3_bind_int64(place, 2, source);
        sqlite3_bind_int(place, 3, n % 100);
        sqlite3_bind_int64(place, 4, last);
        bad |= sqlite3_step(place) != SQLITE_DONE;
        if (n % 20 == 0) {
            sqlite3_reset(tag);
            sqlite3_bind_int64(tag, 1, id);
            bad |= sqlite3_step(tag) != SQLITE_DONE;
        }
    }
    if (bad) fprintf(stderr, "making the library: %s\n", sqlite3_errmsg(db));
    for (sqlite3_stmt *q : {src, voice, name, place, tag}) sqlite3_finalize(q);
    sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    // What each table and index takes, where SQLite can tell.
    sqlite3_stmt *q = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, sum(pgsize) FROM dbstat GROUP BY name ORDER BY 2 DESC",
                           -1, &q, nullptr) == SQLITE_OK)
        while (sqlite3_step(q) == SQLITE_ROW)
            printf("  %-32s %7.1f MB\n", (const char *)sqlite3_column_text(q, 0),
                   sqlite3_column_int64(q, 1) / 1e6);
    sqlite3_finalize(q);
    sqlite3_close(db);
    return bad ? -1 : 0;
}

// The keys typed, each answered before the next is due: text, and extended keys written
// as \x01 and the scan code's letter: D down, N page down, T Tab.
const char typed[] =
    "brass\b\b\b\b\bwarm pad\x15#lead\x15"
    "cutoff>=90\x15"
    "bright\x15"
    "\x01"
    "Do\x01N\x01N\x01No\x01N\x01Nooo\x01T"
    "dark lead 5\b\b\b\b\b\b\b\b\b\b\bfat bass\x15#lead warm\x15reso<10 cutoff>64\x15"
    "glass bell 12\x15zap\b\b\bstrings\x15";

struct Script {
    size_t at;          // the next key of typed
    int pending;        // 1 while the key given last is not answered yet
    double given_ms;    // when it was given
    double next_ms;     // when the next is due
    double opened_ms;   // when the screen was first drawn, 0 before
    double started_ms;  // when the screen was started
    double counted_ms;  // when the first count was whole, 0 before
    std::vector<double> answers;
    int left;  // 1 once Esc was given
} script;

int bench_poll(uint64_t wait_us) {
    double t = now_ms();
    if (script.opened_ms == 0) script.opened_ms = t;
    if (script.pending) {
        script.answers.push_back(t - script.given_ms);
        script.pending = 0;
        script.next_ms = t + 60;
    }
    // The typing starts once the first search is whole (the program waits for input).
    if (script.counted_ms == 0) {
        if (wait_us == 0) return 0;
        script.counted_ms = t;
        script.next_ms = t + 60;
    }
    if (t < script.next_ms && !script.left) {
        if (wait_us > 0) {
            double until = std::min(script.next_ms - t, wait_us / 1e3);
            timespec ts = {0, (long)(until * 1e6)};
            nanosleep(&ts, nullptr);
        }
        return 0;
    }
    if (script.left) return 0;
    if (script.at >= sizeof typed - 1) {
        input_push_key(KEY_ESC);  // the search line is empty: Esc leaves
        script.left = 1;
        return 1;
    }
    char c = typed[script.at++];
    if (c == '\x01') {
        char k = typed[script.at++];
        if (k == 'T')
            input_push_key(KEY_TAB);
        else
            input_push_extended(k == 'D' ? SCAN_DOWN : SCAN_PGDN);
    } else {
        input_push_key((unsigned char)c);
    }
    // The key came when it was due: a search step under way when it came delays it.
    script.pending = 1;
    script.given_ms = script.next_ms;
    return 1;
}

void nothing() {}
int no_shell(const char *) { return -1; }

const Backend bench_backend = {
    "bench", nothing, bench_poll, nothing, no_shell, nothing,
    nullptr, nullptr, nullptr,    nullptr, nullptr,
};

}  // namespace

int main(int argc, char **argv) {
    int count = argc > 1 ? atoi(argv[1]) : 1000000;
    std::string folder = argc > 2 ? argv[2] : "/tmp";
    std::string dir = folder + "/tonrix-bench-screen-XXXXXX";
    if (!mkdtemp(dir.data())) return 1;
    std::string path = dir + "/library.sqlite";
    double t0 = now_ms();
    pid_t pid = fork();
    if (pid == 0) {
        int r = make_library(path.c_str(), count);
        fflush(stdout);
        _exit(r == 0 ? 0 : 1);
    }
    int status = 1;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    struct stat st = {};
    stat(path.c_str(), &st);
    printf("library of %d voices made in %.1f s: %.1f MB\n", count, (now_ms() - t0) / 1e3,
           st.st_size / 1e6);

    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (chdir(dir.c_str()) != 0) return 1;
    platform_set_backend(&bench_backend);
    video_reset();
    mouse_driver_install(0);
    program_start(START_DEVICES);
    static Library lib = {};
    library_configure(&lib, path.c_str(), 0);
    script.started_ms = now_ms();
    run_library_browser(&lib);
    platform_set_backend(&null_backend);
    library_configure(&lib, nullptr, 0);

    rusage u;
    getrusage(RUSAGE_SELF, &u);
    double rss = u.ru_maxrss / 1024.0;
    std::vector<double> a = script.answers;
    std::sort(a.begin(), a.end());
    double open = script.opened_ms - script.started_ms;
    double p99 = a.empty() ? 0 : a[(size_t)((a.size() - 1) * 0.99)];
    double median = a.empty() ? 0 : a[a.size() / 2];
    double worst = a.empty() ? 0 : a.back();
    printf("%zu keys answered: median %.2f ms, p99 %.2f ms, worst %.2f ms\n", a.size(), median, p99,
           worst);
    printf("BENCH|library screen at %d voices: open to the list drawn|150 ms|%.1f ms|%.2f\n", count,
           open, open / 150);
    printf(
        "BENCH|library screen at %d voices: a typed key to the list drawn, p99|30 ms|%.2f "
        "ms|%.2f\n",
        count, p99, p99 / 30);
    printf("BENCH|library screen at %d voices: a typed key to the list drawn, median|-|%.2f ms|-\n",
           count, median);
    if (script.counted_ms > 0)
        printf("BENCH|library screen at %d voices: open to the whole count|-|%.0f ms|-\n", count,
               script.counted_ms - script.started_ms);
    printf("BENCH|library screen at %d voices: peak RSS|60 MB|%.1f MB|%.2f\n", count, rss,
           rss / 60);
    printf("BENCH|library screen: the library file at %d voices|-|%.1f MB|-\n", count,
           st.st_size / 1e6);
    if (argc > 3 && strcmp(argv[3], "keep") == 0) {
        printf("the library is kept: %s\n", path.c_str());
        return 0;
    }
    std::string rm = "rm -rf '" + dir + "'";
    if (chdir("/") != 0 || system(rm.c_str()) != 0) return 1;
    return 0;
}
