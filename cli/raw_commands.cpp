// The subcommands for what TONRIX does not interpret: capture, which records every
// system-exclusive message that comes in into a file, and send, which sends such a file
// as it is.
#include "cli/cli_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "midi/sysex.h"

namespace cmdline {

enum {
    CAPTURE_MAX = 4 << 20,  // the most bytes a capture keeps
    SEND_MAX = 4 << 20,     // the largest file sent
    CAPTURE_IDLE_DEFAULT_S = 30,
    CAPTURE_IDLE_MAX_S = 3600,
    SEND_PACE_MAX_MS = 10000,
};

// The run's Cli, for the hooks of a SysexRun (which carry no context of their own).
static Cli *hooked;

static int sysex_interrupted(const SysexRun *) { return transfer_interrupted(nullptr); }

// The running count of a capture, in place on one line while stderr is a terminal.
static void capture_shown(const SysexRun *r) {
    if (!showing_progress(hooked)) return;
    fprintf(stderr, "\rcapture: %d message%s, %ld bytes\033[K", r->messages,
            r->messages == 1 ? "" : "s", r->bytes);
    fflush(stderr);
}

static void send_shown(const SysexRun *r) { progress(hooked, "send", r->messages, r->total, -1); }

// Writes data[0..len-1] into `path` whole: a new file unless `replace`, put in place only
// once it is written (a temporary file beside it until then). Returns 0, or -1 after
// saying why not.
static int write_whole(const char *path, const unsigned char *data, long len, int replace) {
    if (!replace && access(path, F_OK) == 0) {
        say_line(path, "that file exists already (--force replaces it)");
        return -1;
    }
    char temp[4200];
    snprintf(temp, sizeof temp, "%s.tmp-XXXXXX", path);
    int fd = mkstemp(temp);
    if (fd < 0) {
        say_line(path, "that file cannot be opened");
        return -1;
    }
    long at = 0;
    while (at < len) {
        ssize_t n = write(fd, data + at, (size_t)(len - at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += n;
    }
    mode_t mask = umask(0);
    umask(mask);
    int failed = at != len || fchmod(fd, 0666 & ~mask) != 0 || fsync(fd) != 0;
    if (close(fd) != 0) failed = 1;
    if (failed || (replace ? rename(temp, path) : link(temp, path)) != 0) {
        unlink(temp);
        say_line(path, "that file cannot be written");
        return -1;
    }
    if (!replace) unlink(temp);
    return 0;
}

int run_capture(Cli *cli, int argc, char **argv) {
    Args a;
    if (int r = parse_args(cli, argc, argv, 1, &a)) return r;
    if (a.help) return fputs(cli->command->usage, stdout), CLI_OK;
    int idle_s = CAPTURE_IDLE_DEFAULT_S;
    if (a.idle && whole_number(a.idle, 1, CAPTURE_IDLE_MAX_S, &idle_s) != 0)
        return usage_error(cli, "--idle wants seconds 1-%d: %s", CAPTURE_IDLE_MAX_S, a.idle);
    const char *path = a.words[0];
    if (!a.force && access(path, F_OK) == 0) {
        say_line(path, "that file exists already (--force replaces it)");
        return CLI_FAILED;
    }
    cli->replies = 1;  // what is captured comes in
    if (start_link(cli) != 0) return CLI_USAGE;
    static unsigned char buf[CAPTURE_MAX];
    hooked = cli;
    SysexRun r = {.idle_ms = idle_s * 1000, .progress = capture_shown, .stop = sysex_interrupted};
    capture_shown(&r);
    long n = sysex_capture(buf, sizeof buf, &r);
    progress_end(cli);
    if (n == 0) {
        say("nothing came in; no file written");
        return CLI_FAILED;
    }
    if (write_whole(path, buf, n, a.force) != 0) return CLI_FAILED;
    if (!cli->quiet)
        say("%d message%s, %ld bytes into %s", r.messages, r.messages == 1 ? "" : "s", n, path);
    // The program dumps among them go into the library as any bank read does.
    static Bank bank;
    bank_load(path, &bank);
    return CLI_OK;
}

int run_send(Cli *cli, int argc, char **argv) {
    Args a;
    if (int r = parse_args(cli, argc, argv, 1, &a)) return r;
    if (a.help) return fputs(cli->command->usage, stdout), CLI_OK;
    int pace = 0;
    if (a.pace && whole_number(a.pace, 0, SEND_PACE_MAX_MS, &pace) != 0)
        return usage_error(cli, "--pace wants milliseconds 0-%d: %s", SEND_PACE_MAX_MS, a.pace);
    const char *path = a.words[0];
    static unsigned char data[SEND_MAX + 1];
    FILE *f = strcmp(path, "-") == 0 ? stdin : fopen(path, "rb");
    if (!f) {
        say_line(path, "that file cannot be opened");
        return CLI_FAILED;
    }
    long len = (long)fread(data, 1, sizeof data, f);
    int bad_read = ferror(f);
    if (f != stdin) fclose(f);
    if (bad_read || len > SEND_MAX) {
        say_line(path_shown(path, 0),
                 bad_read ? "that file cannot be read" : "the file is too long");
        return CLI_FAILED;
    }
    long bad = sysex_check(data, len);
    if (bad >= 0) {
        char text[TEXT_SIZE];
        if (bad >= len)
            snprintf(text, sizeof text, "not whole system-exclusive messages: it ends inside one");
        else
            snprintf(text, sizeof text,
                     "not whole system-exclusive messages: byte %ld (0x%02X) is outside one", bad,
                     data[bad]);
        say_line(path_shown(path, 0), len == 0 ? "the file is empty" : text);
        return CLI_FAILED;
    }
    if (start_link(cli) != 0) return CLI_USAGE;
    hooked = cli;
    SysexRun r = {.pace_ms = pace, .progress = send_shown, .stop = sysex_interrupted};
    int total = 0;
    for (long i = 0; i < len; i++) total += data[i] == 0xF0;
    progress(cli, "send", 0, total, -1);
    int stopped = sysex_send(data, len, &r);
    progress_end(cli);
    if (stopped) {
        if (r.messages == 0)
            say("send stopped before the first message; nothing was sent");
        else
            say("send stopped after message %d of %d", r.messages, r.total);
        return CLI_INTERRUPTED;
    }
    if (!cli->quiet)
        say("%d message%s, %ld bytes sent", r.messages, r.messages == 1 ? "" : "s", len);
    return CLI_OK;
}

}  // namespace cmdline
