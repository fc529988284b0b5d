// The command line's shared parts: its state, messages, arguments, bank files and link
// (cli/cli_internal.h says what each does).
#include "cli/cli_internal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "midi/midi.h"
#include "platform/pc/cp437.h"
#include "platform/platform.h"
#include "text/text_shown.h"

namespace cmdline {

// ---------------------------------------------------------------------------------------
// Messages.
// ---------------------------------------------------------------------------------------

void say_line(const char *path, const char *text) {
    char line[TEXT_SIZE * 2];
    snprintf(line, sizeof line, "%s", text);
    size_t n = strlen(line);
    if (n > 0 && line[n - 1] == '.') line[--n] = 0;
    if (line[0] >= 'A' && line[0] <= 'Z' && !(line[1] >= 'A' && line[1] <= 'Z'))
        line[0] = (char)(line[0] - 'A' + 'a');
    // The file's name and whatever of the user's the text holds, shown safely.
    fprintf(stderr, "tonrix: %s%s%s\n", path ? text_shown(path) : "", path ? ": " : "",
            text_shown(line));
}

void say(const char *format, ...) {
    char text[TEXT_SIZE * 2];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    say_line(nullptr, text);
}

void refuse(const char *path, const char *text) { say_line(path, text); }

void say_no_reply(int voice) {
    char text[TEXT_SIZE];
    say("%s", no_reply_text(voice, text, sizeof text));
}

// ---------------------------------------------------------------------------------------
// Arguments.
// ---------------------------------------------------------------------------------------

const ArgOption arg_options[] = {
    {"--range", OPT_RANGE, &Args::range, nullptr},
    {"--to", OPT_TO, &Args::to, nullptr},
    {"--voice", OPT_VOICE, &Args::voice, nullptr},
    {"--note", OPT_NOTE, &Args::note, nullptr},
    {"--velocity", OPT_VELOCITY, &Args::velocity, nullptr},
    {"--seconds", OPT_SECONDS, &Args::seconds, nullptr},
    {"--bits", OPT_BITS, &Args::bits, nullptr},
    {"--idle", OPT_IDLE, &Args::idle, nullptr},
    {"--pace", OPT_PACE, &Args::pace, nullptr},
    {"--no-verify", OPT_NO_VERIFY, nullptr, &Args::no_verify},
    {"--force", OPT_FORCE, nullptr, &Args::force},
    {"--verify", OPT_VERIFY, nullptr, &Args::verify},
    {"--values", OPT_VALUES, nullptr, &Args::values},
    {"--json", OPT_JSON, nullptr, &Args::json},
    {"--quiet", OPT_QUIET, nullptr, &Args::quiet},
    {"--help", OPT_HELP, nullptr, &Args::help},
    {"--blank-names", OPT_BLANK_NAMES, nullptr, &Args::blank_names},
    {"--count", OPT_COUNT, &Args::count, nullptr},
    {"--amount", OPT_AMOUNT, &Args::amount, nullptr},
    {"--lock", OPT_LOCK, &Args::lock, nullptr},
    {"--seed", OPT_SEED, &Args::seed, nullptr},
    {"--steps", OPT_STEPS, &Args::steps, nullptr},
};

const ArgOption *find_arg_option(const char *arg) {
    for (const ArgOption &o : arg_options) {
        size_t n = strlen(o.name);
        if (strncmp(arg, o.name, n) == 0 && (arg[n] == 0 || (arg[n] == '=' && o.value))) return &o;
    }
    return nullptr;
}

// Says that the machine option argv[i] goes before the command, when it is one. Returns
// 1 when said, else 0.
int misplaced_machine_option(const Cli *cli, int argc, char **argv, int i) {
    const char *arg = argv[i];
    int kind = cli->machine && cli->machine->machine_option ? cli->machine->machine_option(arg) : 0;
    if (kind == 0) return 0;
    const char *eq = strchr(arg, '=');
    int n = eq ? (int)(eq - arg) : (int)strlen(arg);
    const char *value = kind == 1 && !eq && i + 1 < argc ? argv[i + 1] : nullptr;
    fprintf(stderr,
            "tonrix: %.*s is a machine option: put it before the command (tonrix %s%s%s %s ...)\n",
            n, arg, text_shown(arg), value ? " " : "", value ? text_shown(value) : "",
            cli->command ? cli->command->name : "");
    return 1;
}

int parse_args(Cli *cli, int argc, char **argv, int words, Args *a, int least) {
    if (least < 0) least = words;
    *a = Args{};
    int allowed = (cli->command ? cli->command->options : 0) | OPT_HELP;
    int options_end = 0;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        // "-" is standard input or output, "-:N" a voice of standard input: words both.
        if (options_end || arg[0] != '-' || arg[1] == 0 || arg[1] == ':') {
            if (a->word_count == words) return usage_error(cli, "too many arguments: %s", arg);
            a->words[a->word_count++] = arg;
            continue;
        }
        if (strcmp(arg, "--") == 0) {
            options_end = 1;
            continue;
        }
        const ArgOption *o = find_arg_option(long_option(arg));
        if (!o || !(o->bit & allowed)) {
            if (misplaced_machine_option(cli, argc, argv, i)) return CLI_USAGE;
            const char *flags[sizeof arg_options / sizeof arg_options[0]];
            int count = 0;
            for (const ArgOption &f : arg_options)
                if (f.flag && (f.bit & allowed)) flags[count++] = f.name;
            if (flag_given_value(cli, arg, flags, count)) return CLI_USAGE;
            return usage_error(cli, "unknown option: %s", arg);
        }
        if (o->flag) {
            a->*o->flag = 1;
            continue;
        }
        size_t n = strlen(o->name);
        if (arg[n] == '=') {
            a->*o->value = arg + n + 1;
        } else {
            if (i + 1 >= argc) return usage_error(cli, "%s needs a value", o->name);
            a->*o->value = argv[++i];
        }
    }
    if (a->quiet) cli->quiet = 1;
    if (!a->help && a->word_count < least)
        return usage_error(cli, least == 1   ? "a file name is needed"
                                : least == 2 ? "two arguments are needed"
                                             : "three arguments are needed");
    return 0;
}

int voice_number(const char *text) {
    char *end;
    if (text[0] < '0' || text[0] > '9') return -1;
    long n = strtol(text, &end, 10);
    return *end == 0 && n <= VOICE_LAST ? (int)n : -1;
}

int parse_range(const char *text, int *first, int *last) {
    char a[8], b[8];
    const char *dash = strchr(text, '-');
    if (!dash) {
        *first = *last = voice_number(text);
        return *first < 0 ? -1 : 0;
    }
    size_t na = (size_t)(dash - text), nb = strlen(dash + 1);
    if (na == 0 || na >= sizeof a || nb == 0 || nb >= sizeof b) return -1;
    memcpy(a, text, na);
    a[na] = 0;
    memcpy(b, dash + 1, nb + 1);
    *first = voice_number(a);
    *last = voice_number(b);
    return *first < 0 || *last < 0 || *first > *last ? -1 : 0;
}

// ---------------------------------------------------------------------------------------
// Bank files, through the voice module's reader and writer.
// ---------------------------------------------------------------------------------------

const char *path_shown(const char *path, int output) {
    if (strcmp(path, "-") != 0) return path;
    return output ? "standard output" : "standard input";
}

int load_bank(Cli *cli, const char *path, Bank *bank) {
    BankFault fault;
    char text[TEXT_SIZE], where[TEXT_SIZE];
    BankStatus status;
    if (strcmp(path, "-") != 0) {
        status = bank_load_named(path, bank, nullptr, &fault);
    } else {
        // Standard input can be read once: a second "-" (diff -:3 -:5) is the same bank.
        if (cli->stdin_status < 0)
            cli->stdin_status = bank_load_named("-", &cli->stdin_bank, nullptr, &cli->stdin_fault);
        status = (BankStatus)cli->stdin_status;
        fault = cli->stdin_fault;
        if (status == BANK_OK) memcpy(bank, &cli->stdin_bank, sizeof *bank);
    }
    const char *refusal = bank_read_refusal(status, &fault, text, sizeof text);
    if (!refusal) return 0;
    // A .syx file's refusal names its first bad byte.
    if (fault.kind != BANK_FAULT_TWICE && bank_fault_text(&fault, where, sizeof where)[0]) {
        char line[TEXT_SIZE * 2];
        snprintf(line, sizeof line, "not a voice bank file: %s", where);
        say_line(path_shown(path, 0), line);
    } else {
        refuse(path_shown(path, 0), refusal);
    }
    return -1;
}

int bank_whole(const Bank *bank, int from, int to) {
    for (int v = from; v <= to; v++)
        if (v < bank->first || v > bank->last || !bank->whole[v]) return 0;
    return 1;
}

int bank_has_names(const Bank *bank, int first, int last) {
    for (int v = first; v <= last; v++)
        for (int i = 0; i < BANK_NAME_SIZE && bank->names[v][i]; i++)
            if (bank->names[v][i] != ' ') return 1;
    return 0;
}

int begin_save(BankWriter *w, const char *path, int replace, BankForm form) {
    const char *refusal = bank_save_refusal(
        bank_save_begin(w, path, replace ? BANK_SAVE_REPLACE : BANK_SAVE_NEW, form));
    if (refusal) refuse(path, refusal);
    return refusal ? -1 : 0;
}

int output_form(const Cli *cli, const char *path, const char *to, BankForm *form) {
    if (to && strcmp(to, "bnk") == 0) {
        *form = BANK_FORM_RECORDS;
    } else if (to && strcmp(to, "syx") == 0) {
        *form = BANK_FORM_SYX;
    } else if (to) {
        return usage_error(cli, "--to wants bnk or syx: %s", to);
    } else if (strcmp(path, "-") == 0) {
        return usage_error(cli, "standard output needs --to bnk or --to syx");
    } else {
        *form = bank_form_for(path);
    }
    return 0;
}

void names_note(const Cli *cli, BankForm form, const Bank *bank, int first, int last) {
    if (form == BANK_FORM_SYX && !cli->quiet && bank_has_names(bank, first, last))
        say("%s", bank_syx_names_note);
}

int is_standard_output(const char *path) {
    return strcmp(path, "-") == 0 || strcmp(path, "/dev/stdout") == 0 ||
           strcmp(path, "/dev/fd/1") == 0 || strcmp(path, "/proc/self/fd/1") == 0;
}

// 1 when st is the null device (a sink that every write reaches and nothing keeps).
static int is_null_device(const struct stat &st) {
    struct stat null;
    return S_ISCHR(st.st_mode) && stat("/dev/null", &null) == 0 && st.st_rdev == null.st_rdev;
}

OutputKind open_stream_output(const char *path, FILE **fp) {
    *fp = nullptr;
    int fd = -1;
    struct stat st;
    const char *own =
        is_standard_output(path) ? bank_own_stream(STDOUT_FILENO) : bank_own_file(path);
    if (own) {
        refuse(path_shown(path, 1), own);
        return OUTPUT_REFUSED;
    }
    if (is_standard_output(path)) {
        // A stream of its own over standard output, so that closing it leaves stdout open;
        // by any of its names, whatever it was sent into.
        fflush(stdout);
        fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    } else if (stat(path, &st) != 0 || S_ISREG(st.st_mode)) {
        return OUTPUT_FILE;
    } else if (is_null_device(st)) {
        fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } else if (!S_ISFIFO(st.st_mode)) {
        refuse(path, "That is not a file, a named pipe or \"-\".");
        return OUTPUT_REFUSED;
    } else {
        // Without waiting: a pipe that no program reads is told, not waited on.
        fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == ENXIO) {
            refuse(path, "No program reads from that pipe.");
            return OUTPUT_REFUSED;
        }
        if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))) {
            close(fd);
            fd = -1;
            errno = EINVAL;  // the name changed meanwhile
        }
        if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    if (fd >= 0) *fp = fdopen(fd, "wb");
    if (!*fp) {
        if (fd >= 0) close(fd);
        say("%s: cannot be written: %s", path_shown(path, 1), strerror(errno));
        return OUTPUT_REFUSED;
    }
    return OUTPUT_STREAM;
}

int finish_stream(FILE *fp, const char *path) {
    errno = 0;
    int failed = fflush(fp) != 0 || ferror(fp);
    int why = errno;
    if (fclose(fp) != 0 && !failed) {
        failed = 1;
        why = errno;
    }
    if (!failed) return CLI_OK;
    if (why == EPIPE && is_standard_output(path)) return CLI_BROKEN_PIPE;
    refuse(path_shown(path, 1), bank_texts[BANK_TEXT_CANNOT_WRITE]);
    return CLI_FAILED;
}

int finish_save(const Cli *cli, BankWriter *w, const char *path, const Bank *bank, int first,
                int last) {
    const char *refusal = bank_save_refusal(bank_save_finish(w, bank, first, last));
    if (refusal) {
        refuse(path, refusal);
        return -1;
    }
    names_note(cli, w->form, bank, first, last);
    return 0;
}

// Writes byte c (0x80 up, or a control byte) as its code page 437 glyph in UTF-8 into
// out (room for 3 bytes). Returns the bytes written.
static size_t glyph_utf8(unsigned char c, char *out) {
    uint32_t u = cp437_to_unicode(c);
    size_t at = 0;
    if (u < 0x800) {
        out[at++] = (char)(0xC0 | (u >> 6));
    } else {
        out[at++] = (char)(0xE0 | (u >> 12));
        out[at++] = (char)(0x80 | ((u >> 6) & 0x3F));
    }
    out[at++] = (char)(0x80 | (u & 0x3F));
    return at;
}

void name_text(const char *name, char *out, size_t size) {
    size_t len = strnlen(name, BANK_NAME_SIZE);
    while (len > 0 && name[len - 1] == ' ') len--;
    size_t at = 0;
    for (size_t i = 0; i < len && at + 8 < size; i++) {
        unsigned char c = (unsigned char)name[i];
        if (c >= 0x20 && c < 0x7F)
            out[at++] = (char)c;
        else
            at += glyph_utf8(c, out + at);
    }
    out[at] = 0;
}

void write_glyphs(FILE *fp, const char *bytes, size_t n) {
    for (size_t i = 0; i < n; i++) {
        unsigned char c = (unsigned char)bytes[i];
        char glyph[4];
        if (c < 0x80)
            fputc(c, fp);
        else
            fwrite(glyph, 1, glyph_utf8(c, glyph), fp);
    }
}

void code_page_text(const char *text, char *out, size_t size) {
    size_t at = 0;
    const unsigned char *p = (const unsigned char *)text;
    while (*p && at + 1 < size) {
        uint32_t u = *p++;
        int extra = u >= 0xF0 ? 3 : u >= 0xE0 ? 2 : u >= 0xC0 ? 1 : 0;
        if (extra) u &= 0x3F >> extra;
        for (; extra > 0 && (*p & 0xC0) == 0x80; extra--) u = (u << 6) | (*p++ & 0x3F);
        int c = u < 0x80 ? (int)u : cp437_from_unicode(u);
        out[at++] = (char)(c > 0 ? c : '?');
    }
    out[at] = 0;
}

int code_page_name(const char *text, char *out) {
    if (!text_is_utf8(text)) return NAME_NOT_UTF8;
    size_t at = 0;
    for (const unsigned char *p = (const unsigned char *)text; *p;) {
        uint32_t u = *p++;
        int extra = u >= 0xF0 ? 3 : u >= 0xE0 ? 2 : u >= 0xC0 ? 1 : 0;
        if (extra) u &= 0x3F >> extra;
        for (; extra > 0; extra--) u = (u << 6) | (*p++ & 0x3F);
        if (u < 0x20 || u == 0x7F) return NAME_CONTROL;
        int c = u < 0x80 ? (int)u : cp437_from_unicode(u);
        if (c <= 0) return NAME_NO_GLYPH;
        if (at == BANK_NAME_SIZE) return NAME_TOO_LONG;
        out[at++] = (char)c;
    }
    out[at] = 0;
    return NAME_OK;
}

int file_voice(Cli *cli, const char *arg, Voice *voice, Bank *bank) {
    char path[4096];
    const char *colon = strrchr(arg, ':');
    int v = colon ? voice_number(colon + 1) : -1;
    size_t len = colon ? (size_t)(colon - arg) : 0;
    if (v < 0 || len == 0 || len >= sizeof path) {
        say("%s: not FILE:N with a voice number N", arg);
        return -1;
    }
    memcpy(path, arg, len);
    path[len] = 0;
    if (load_bank(cli, path, bank) != 0) return -1;
    if (v < bank->first || v > bank->last) {
        say("file %s has voices from %d to %d", path_shown(path, 0), bank->first, bank->last);
        return -1;
    }
    if (voice_from_bank(voice, bank, v) != 0) {
        refuse(path_shown(path, 0), bank_short_refusal(bank->form));
        return -1;
    }
    return 0;
}

int whole_number(const char *text, int lo, int hi, int *out) {
    char *end;
    errno = 0;
    long n = strtol(text, &end, 10);
    if (text[0] == 0 || *end != 0 || errno != 0 || n < lo || n > hi) return -1;
    *out = (int)n;
    return 0;
}

// ---------------------------------------------------------------------------------------
// The link, the progress bar and the interrupt.
// ---------------------------------------------------------------------------------------

// SIGINT came: the handler's own flag, which the transfers look at between two voices.
static volatile sig_atomic_t interrupted = 0;

// SIGINT: only noted.
static void on_interrupt(int) { interrupted = 1; }

void interrupt_reset() { interrupted = 0; }

int attach_cable(Cli *cli) {
    if (cli->machine && cli->machine->attach_cable &&
        cli->machine->attach_cable(cli->quiet, cli->replies) == 0)
        return 0;
    cli->cable_refused = 1;
    return -1;
}

int start_link(Cli *cli) {
    if (cli->linked) return 0;
    if (attach_cable(cli) != 0) return -1;
    link_start();
    struct sigaction sa = {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    cli->linked = 1;
    return 0;
}

int showing_progress(const Cli *cli) { return !cli->quiet && isatty(STDERR_FILENO); }

// The terminal's width on stderr, or 80 when it cannot be told.
static int stderr_columns() {
    struct winsize ws = {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return 80;
    return ws.ws_col;
}

// The count after the bar: done/total, the voice (files when voice < 0) and the time left
// (`left` < 0: not known), written into out in the long form or, for a narrow terminal,
// the short one.
static void progress_count(char *out, size_t size, int done, int total, int voice, int left,
                           int short_form) {
    char time[24] = "";
    if (left >= 0)
        snprintf(time, sizeof time, short_form ? " %d:%02d" : "  %d:%02d left", left / 60,
                 left % 60);
    if (short_form)
        snprintf(out, size, "%d/%d%s", done, total, time);
    else if (voice < 0)
        snprintf(out, size, "%d/%d files%s", done, total, time);
    else
        snprintf(out, size, "%d/%d voice %d%s", done, total, voice, time);
}

void progress(Cli *cli, const char *what, int done, int total, int voice) {
    if (!showing_progress(cli)) return;
    if (done == 0) cli->started_us = clock_us();
    // The time left, rounded up, once the run has lasted long enough to show its pace.
    int left = -1;
    uint64_t elapsed = clock_us() - cli->started_us;
    if (done > 0 && elapsed >= PROGRESS_KNOWN_US) {
        uint64_t us = elapsed / (uint64_t)done * (uint64_t)(total - done);
        left = (int)((us + 999999u) / 1000000u);
    }
    // The bar takes the room the rest leaves on the line, up to BAR_WIDTH, reckoned with
    // the widest count of the run so that it keeps its width; the line stops short of the
    // last column, where a terminal would wrap it. A narrow terminal gets the short count,
    // and one too narrow for a bar even then gets the count alone.
    int room = stderr_columns() - 1;
    if (room >= PROGRESS_LINE_MAX) room = PROGRESS_LINE_MAX - 1;
    char count[64], widest[64];
    int width = 0, short_form = 0;
    for (short_form = 0; short_form < 2; short_form++) {
        progress_count(widest, sizeof widest, total, total, voice < 0 ? -1 : VOICE_LAST,
                       99 * 60 + 59, short_form);
        width = room - (int)strlen(what) - (int)strlen(widest) - 4;  // " [", "] "
        if (width >= BAR_WIDTH_SHORT) break;
    }
    if (short_form == 2) short_form = 1;
    if (width > BAR_WIDTH) width = BAR_WIDTH;
    progress_count(count, sizeof count, done, total, voice, left, short_form);
    char bar[BAR_WIDTH + 4] = "";
    if (width >= BAR_WIDTH_MIN) {
        int filled = total > 0 ? done * width / total : 0;
        bar[0] = '[';
        for (int i = 0; i < width; i++) bar[1 + i] = i < filled ? '#' : '.';
        bar[1 + width] = ']';
        bar[2 + width] = ' ';
        bar[3 + width] = 0;
    }
    char line[PROGRESS_LINE_MAX];
    snprintf(line, sizeof line, "%s %s%s", what, bar, count);
    if (room >= 0) line[room] = 0;
    fprintf(stderr, "\r%s\033[K", line);
    fflush(stderr);
}

void progress_end(const Cli *cli) {
    if (!showing_progress(cli)) return;
    fprintf(stderr, "\r\033[K");
    fflush(stderr);
}

void transfer_shown(const Transfer *t) {
    Cli *cli = (Cli *)t->ctx;
    int count = transfer_count(t);
    if (t->done > 0 && (t->last_no_reply || t->last_differ)) {
        int program = t->program + t->done - 1;
        progress_end(cli);
        if (t->last_no_reply) {
            say_no_reply(program);
        } else {
            char which[TEXT_SIZE] = "";
            size_t at = 0;
            for (int i = 0; i < VOICE_DATA_SIZE; i++) {
                if (!((t->last_differ >> i) & 1u) || at + 8 > sizeof which) continue;
                at += (size_t)snprintf(which + at, sizeof which - at, "%s%d", at ? ", " : "", i);
            }
            say("program %d does not hold voice %d as sent: nibbles %s differ", program,
                t->first + t->done - 1, which);
        }
    }
    if (t->done < count) progress(cli, cli->what, t->done, count, t->program + t->done);
}

int transfer_interrupted(const Transfer *) { return interrupted ? 1 : 0; }

int transfer_link(const Transfer *t) { return start_link((Cli *)t->ctx); }

}  // namespace cmdline
