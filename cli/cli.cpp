// The command line for scripts. Each subcommand parses its own arguments, does its work
// with the same code the screens' commands use (the synth link's fetch and paced store,
// the bank file reader and writer, the packing, the patch sheet) and says what went wrong
// in the screens' own words, as one line "tonrix: ..." on stderr. It takes voices as
// values (Voice) and never reads or writes the screens' current voice.
//
// Exit statuses: 0 success, 1 failure, 2 usage error (with the usage), 130 when SIGINT
// stopped a transfer between two voices. The transfers show a progress bar on stderr
// while it is a terminal, unless --quiet.
#include "cli/cli.h"

#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "midi/midi.h"
#include "midi/transfer.h"
#include "platform/pc/cp437.h"
#include "platform/pc/mpu401.h"
#include "platform/platform.h"
#include "print/print.h"
#include "sixtrak/sixtrak.h"
#include "sound/render.h"
#include "voice/voice.h"

namespace {

enum {
    VOICE_LAST = 99,
    BAR_WIDTH = 30,
    TEXT_SIZE = 160,
};

// The command line's state for one run.
struct Cli {
    CliAttachCable attach_cable;        // attaches the cable, for the transfers
    int linked;                         // the cable is attached and the link started
    int quiet;                          // --quiet: no progress bar
    volatile sig_atomic_t interrupted;  // SIGINT came
    uint64_t started_us;                // when the transfer under way began
    const char *what;                   // the transfer under way, as its bar names it
};

Cli cli = {
    .attach_cable = nullptr,
    .linked = 0,
    .quiet = 0,
    .interrupted = 0,
    .started_us = 0,
    .what = "",
};

// ---------------------------------------------------------------------------------------
// Messages.
// ---------------------------------------------------------------------------------------

// Writes "tonrix: ", the file's name and ": " when `path` is given, and the text on
// stderr, as one line: a screen's sentence with its first letter in lower case and
// without its closing full stop.
void say_line(const char *path, const char *text) {
    char line[TEXT_SIZE * 2];
    snprintf(line, sizeof line, "%s", text);
    size_t n = strlen(line);
    if (n > 0 && line[n - 1] == '.') line[--n] = 0;
    if (line[0] >= 'A' && line[0] <= 'Z' && !(line[1] >= 'A' && line[1] <= 'Z'))
        line[0] = (char)(line[0] - 'A' + 'a');
    fprintf(stderr, "tonrix: %s%s%s\n", path ? path : "", path ? ": " : "", line);
}

// Says the formatted text as say_line does.
void say(const char *format, ...) {
    char text[TEXT_SIZE * 2];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    say_line(nullptr, text);
}

// Says the screen's refusal of file `path`, with the name first.
void refuse(const char *path, const char *text) { say_line(path, text); }

void say_no_reply(int voice) {
    char text[TEXT_SIZE];
    say("%s", no_reply_text(voice, text, sizeof text));
}

// ---------------------------------------------------------------------------------------
// The subcommands' table.
// ---------------------------------------------------------------------------------------

enum CliCommand {
    CMD_BACKUP,
    CMD_RESTORE,
    CMD_CONVERT,
    CMD_LIST,
    CMD_PRINT,
    CMD_DIFF,
    CMD_RENDER,
    CMD_HELP,
    CMD_COUNT
};

struct CommandDef {
    const char *name;
    int (*run)(int argc, char **argv);
    const char *usage;  // the synopsis line, then what it does
};

// Each runs one subcommand on its words (argv[0] its name) and returns the exit status.
int run_backup(int argc, char **argv);
int run_restore(int argc, char **argv);
int run_convert(int argc, char **argv);
int run_list(int argc, char **argv);
int run_print(int argc, char **argv);
int run_diff(int argc, char **argv);
int run_render(int argc, char **argv);
int run_help(int argc, char **argv);

const CommandDef commands[CMD_COUNT] = {
    {"backup", run_backup,
     "usage: tonrix backup [--range A-B] [--force] [--quiet] FILE\n"
     "\n"
     "Saves the synthesizer's voices A to B (default 0-99) into FILE: a .syx file when\n"
     "its name ends in .syx, a voice bank file otherwise. An existing FILE is replaced\n"
     "only with --force, and only once the new bank is whole.\n"},
    {"restore", run_restore,
     "usage: tonrix restore [--range A-B] [--to N] [--verify] [--quiet] FILE\n"
     "\n"
     "Sends FILE's voices A to B (default: all of them) to the synthesizer, as programs\n"
     "N, N+1, ... (default: their own numbers), pausing --pace milliseconds after each.\n"
     "--verify asks for each stored program back and lists every one that differs.\n"},
    {"convert", run_convert,
     "usage: tonrix convert [--force] IN OUT\n"
     "\n"
     "Writes the bank IN into OUT: a .syx file when OUT's name ends in .syx (names are\n"
     "dropped), a voice bank file otherwise. OUT is replaced only with --force.\n"},
    {"list", run_list,
     "usage: tonrix list [--values | --json] FILE\n"
     "\n"
     "Lists FILE's voices, one a line: the number, two spaces, the name. --values adds\n"
     "the 36 parameter values, tab-separated; --json prints them all as JSON.\n"},
    {"print", run_print,
     "usage: tonrix print [--voice N] FILE\n"
     "\n"
     "Writes the patch sheet of voice N (default: of every voice) of FILE on standard\n"
     "output, as Print Patch prints it.\n"},
    {"diff", run_diff,
     "usage: tonrix diff FILE:N FILE:M\n"
     "\n"
     "Lists each parameter that differs between voice N and voice M (of one file or of\n"
     "two), one a line: \"<parameter>: a -> b\". Exit status 0 when none differ, 1 when\n"
     "some do, 2 when the voices cannot be read.\n"},
    {"render", run_render,
     "usage: tonrix render [--note K] [--velocity V] [--seconds S] SOURCE OUT.wav\n"
     "\n"
     "Plays one note of a voice on the emulated Six-Trak's sound, offline, into OUT.wav\n"
     "(48 kHz, 16-bit, two channels): key K (default 60) at velocity V (default 100),\n"
     "held S seconds (default 2), then released until silent. SOURCE is --voice N\n"
     "(program N of the emulated Six-Trak's memory) or FILE:N (voice N of a bank file).\n"
     "The same samples on every run.\n"},
    {"help", run_help,
     "usage: tonrix help [COMMAND]\n"
     "\n"
     "Lists the commands, or shows how to use one.\n"},
};
static_assert(sizeof commands / sizeof commands[0] == CMD_COUNT);

const char command_list[] =
    "usage: tonrix [options] COMMAND [ARGS]\n"
    "\n"
    "Commands:\n"
    "  backup   save the synthesizer's voices into a bank file\n"
    "  restore  send a bank file's voices to the synthesizer\n"
    "  convert  write a bank in the other form (.syx or voice bank file)\n"
    "  list     list a bank file's voices\n"
    "  print    write a voice's patch sheet on standard output\n"
    "  diff     compare two voices\n"
    "  render   play one note of a voice into a WAV file\n"
    "  help     show how to use a command\n"
    "\n"
    "Without a command, tonrix starts its screens. The options before the command are\n"
    "the machine's (tonrix --help lists them).\n";

const CommandDef *find_command(const char *name) {
    for (const CommandDef &c : commands)
        if (strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

// The subcommand being run, for its usage.
const CommandDef *current = nullptr;

// Says why the command line is wrong, then the subcommand's usage. Returns CLI_USAGE.
int usage_error(const char *format, ...) {
    char text[TEXT_SIZE];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    fprintf(stderr, "tonrix: %s\n\n%s", text, current ? current->usage : command_list);
    return CLI_USAGE;
}

// ---------------------------------------------------------------------------------------
// Arguments.
// ---------------------------------------------------------------------------------------

// What one subcommand's arguments came to.
struct Args {
    const char *range;     // --range, nullptr when not given
    const char *to;        // --to
    const char *voice;     // --voice
    const char *note;      // --note
    const char *velocity;  // --velocity
    const char *seconds;   // --seconds
    int force, verify, values, json, help;
    const char *words[2];  // the arguments that are not options
    int word_count;
};

// The options a subcommand takes.
enum OptionBit {
    OPT_RANGE = 1,
    OPT_TO = 2,
    OPT_VOICE = 4,
    OPT_FORCE = 8,
    OPT_VERIFY = 16,
    OPT_VALUES = 32,
    OPT_JSON = 64,
    OPT_QUIET = 128,
    OPT_NOTE = 256,
    OPT_VELOCITY = 512,
    OPT_SECONDS = 1024,
};

// Parses argv[1..argc-1] into *a: the options in `allowed` (as "--name VALUE" or
// "--name=VALUE" for those with a value), --help, and `words` other arguments ("--" ends
// the options), or fewer down to `least`. Returns 0, or CLI_USAGE after saying what is
// wrong.
int parse_args(int argc, char **argv, int allowed, int words, Args *a, int least = -1) {
    if (least < 0) least = words;
    *a = Args{};
    struct ValueOption {
        const char *name;
        int bit;
        const char **slot;
    };
    const ValueOption valued[] = {
        {"--range", OPT_RANGE, &a->range},          {"--to", OPT_TO, &a->to},
        {"--voice", OPT_VOICE, &a->voice},          {"--note", OPT_NOTE, &a->note},
        {"--velocity", OPT_VELOCITY, &a->velocity}, {"--seconds", OPT_SECONDS, &a->seconds},
    };
    struct FlagOption {
        const char *name;
        int bit;
        int *slot;
    };
    const FlagOption flags[] = {
        {"--force", OPT_FORCE, &a->force},    {"--verify", OPT_VERIFY, &a->verify},
        {"--values", OPT_VALUES, &a->values}, {"--json", OPT_JSON, &a->json},
        {"--quiet", OPT_QUIET, &cli.quiet},   {"--help", ~0, &a->help},
    };
    int options_end = 0;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (options_end || arg[0] != '-' || strcmp(arg, "-") == 0) {
            if (a->word_count == words) return usage_error("too many arguments: %s", arg);
            a->words[a->word_count++] = arg;
            continue;
        }
        if (strcmp(arg, "--") == 0) {
            options_end = 1;
            continue;
        }
        int taken = 0;
        for (const FlagOption &f : flags) {
            if ((f.bit & allowed) && strcmp(arg, f.name) == 0) {
                *f.slot = 1;
                taken = 1;
            }
        }
        for (const ValueOption &v : valued) {
            size_t n = strlen(v.name);
            if (taken || !(v.bit & allowed) || strncmp(arg, v.name, n) != 0) continue;
            if (arg[n] == '=') {
                *v.slot = arg + n + 1;
            } else if (arg[n] == 0) {
                if (i + 1 >= argc) return usage_error("%s needs a value", v.name);
                *v.slot = argv[++i];
            } else {
                continue;
            }
            taken = 1;
        }
        if (!taken) return usage_error("unknown option: %s", arg);
    }
    if (!a->help && a->word_count < least)
        return usage_error(least == 1 ? "a file name is needed" : "two arguments are needed");
    return 0;
}

// Reads a voice number 0..99 from text. Returns it, or -1 when text is not one.
int voice_number(const char *text) {
    char *end;
    if (text[0] < '0' || text[0] > '9') return -1;
    long n = strtol(text, &end, 10);
    return *end == 0 && n <= VOICE_LAST ? (int)n : -1;
}

// Reads "A-B" (or a single voice "A") into *first and *last. Returns 0, or -1 when it is
// not a range of voice numbers with A <= B.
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

// Reads the bank file `path` whole into *bank. Returns 0, or -1 after the refusal.
int load_bank(const char *path, Bank *bank) {
    const char *refusal = bank_source_refusal(bank_load(path, bank));
    if (refusal) refuse(path, refusal);
    return refusal ? -1 : 0;
}

// 1 when every voice from..to of the bank was read whole from its file.
int bank_whole(const Bank *bank, int from, int to) {
    for (int v = from; v <= to; v++)
        if (v < bank->first || v > bank->last || !bank->whole[v]) return 0;
    return 1;
}

// The form a bank written by the command line takes: by the name alone, .syx for one
// ending in ".syx" in any case, the voice bank form otherwise.
BankForm form_by_name(const char *path) {
    size_t len = strlen(path);
    return len >= 4 && strcasecmp(path + len - 4, ".syx") == 0 ? BANK_FORM_SYX : BANK_FORM_RECORDS;
}

// 1 when a voice first..last of the bank has a name that is not blank.
int bank_has_names(const Bank *bank, int first, int last) {
    for (int v = first; v <= last; v++)
        for (int i = 0; i < BANK_NAME_SIZE && bank->names[v][i]; i++)
            if (bank->names[v][i] != ' ') return 1;
    return 0;
}

// Makes the file that is to take a bank written to `path`, in the form its name asks
// for: a new one unless `replace`. Returns 0, or -1 after the refusal (nothing is left
// behind then).
int begin_save(BankWriter *w, const char *path, int replace) {
    const char *refusal = bank_save_refusal(
        bank_save_begin(w, path, replace ? BANK_SAVE_REPLACE : BANK_SAVE_NEW, form_by_name(path)));
    if (refusal) refuse(path, refusal);
    return refusal ? -1 : 0;
}

// Writes voices first..last of *bank through the writer begun by begin_save for `path`,
// and puts the file in place once it is whole. Says so once when names are dropped into
// a .syx file. Returns 0, or -1 after the refusal.
int finish_save(BankWriter *w, const char *path, const Bank *bank, int first, int last) {
    const char *refusal = bank_save_refusal(bank_save_finish(w, bank, first, last));
    if (refusal) {
        refuse(path, refusal);
        return -1;
    }
    if (w->form == BANK_FORM_SYX && bank_has_names(bank, first, last))
        say("%s", bank_syx_names_note);
    return 0;
}

// The voice's name as text: up to its first NUL, trailing spaces dropped, each byte as
// its code page 437 glyph in UTF-8. JSON's specials are escaped when `json`.
void name_text(const char *name, int json, char *out, size_t size) {
    size_t len = strnlen(name, BANK_NAME_SIZE);
    while (len > 0 && name[len - 1] == ' ') len--;
    size_t at = 0;
    for (size_t i = 0; i < len && at + 8 < size; i++) {
        unsigned char c = (unsigned char)name[i];
        if (c >= 0x20 && c < 0x7F) {
            if (json && (c == '"' || c == '\\')) out[at++] = '\\';
            out[at++] = (char)c;
            continue;
        }
        uint32_t u = cp437_to_unicode(c);
        if (u < 0x800) {
            out[at++] = (char)(0xC0 | (u >> 6));
        } else {
            out[at++] = (char)(0xE0 | (u >> 12));
            out[at++] = (char)(0x80 | ((u >> 6) & 0x3F));
        }
        out[at++] = (char)(0x80 | (u & 0x3F));
    }
    out[at] = 0;
}

// ---------------------------------------------------------------------------------------
// The link, the progress bar and the interrupt.
// ---------------------------------------------------------------------------------------

// SIGINT: only noted; the transfers look at it between two voices.
void on_interrupt(int) { cli.interrupted = 1; }

// Attaches the cable and starts the link as the screens do at start-up; takes SIGINT
// from now on. Returns 0, or -1 when the cable cannot be had (said on stderr).
int start_link() {
    if (cli.linked) return 0;
    if (!cli.attach_cable || cli.attach_cable() != 0) return -1;
    link_start();
    struct sigaction sa = {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    cli.linked = 1;
    return 0;
}

// 1 when the progress bar is drawn: stderr is a terminal and --quiet was not given.
int showing_progress() { return !cli.quiet && isatty(STDERR_FILENO); }

// Draws the bar for `done` of `total` voices, the current voice and the time left.
void progress(const char *what, int done, int total, int voice) {
    if (!showing_progress()) return;
    if (done == 0) cli.started_us = clock_us();
    char bar[BAR_WIDTH + 1];
    int filled = total > 0 ? done * BAR_WIDTH / total : 0;
    for (int i = 0; i < BAR_WIDTH; i++) bar[i] = i < filled ? '#' : '.';
    bar[BAR_WIDTH] = 0;
    char left[32] = "";
    if (done > 0) {
        uint64_t per = (clock_us() - cli.started_us) / (uint64_t)done;
        unsigned s = (unsigned)(per * (uint64_t)(total - done) / 1000000u);
        snprintf(left, sizeof left, "  %u:%02u left", s / 60, s % 60);
    }
    fprintf(stderr, "\r%s [%s] %d/%d voice %d%s\033[K", what, bar, done, total, voice, left);
    fflush(stderr);
}

// Clears the bar's line, when one is drawn.
void progress_end() {
    if (!showing_progress()) return;
    fprintf(stderr, "\r\033[K");
    fflush(stderr);
}

// The transfers' hooks. Before each voice the bar shows the program under way; after a
// verified voice that differs or did not answer, the bar makes way for a line that says
// so. SIGINT stops a transfer before its next voice.
void transfer_shown(const Transfer *t) {
    int count = transfer_count(t);
    if (t->done > 0 && (t->last_no_reply || t->last_differ)) {
        int program = t->program + t->done - 1;
        progress_end();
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
    if (t->done < count) progress(cli.what, t->done, count, t->program + t->done);
}

int transfer_interrupted(const Transfer *) { return cli.interrupted ? 1 : 0; }

int transfer_link(const Transfer *) { return start_link(); }

// ---------------------------------------------------------------------------------------
// The subcommands.
// ---------------------------------------------------------------------------------------

int run_backup(int argc, char **argv) {
    Args a;
    if (int r = parse_args(argc, argv, OPT_RANGE | OPT_FORCE | OPT_QUIET, 1, &a)) return r;
    if (a.help) return fputs(current->usage, stdout), CLI_OK;
    int first = 0, last = VOICE_LAST;
    if (a.range && parse_range(a.range, &first, &last) != 0)
        return usage_error("--range wants voices A-B within 0-99: %s", a.range);
    const char *path = a.words[0];
    // A name that can take no bank is told before the cable is attached and any voice is
    // asked for; the file is made only once every voice has come, so that nothing is left
    // beside it when the program is killed meanwhile.
    static Bank bank;
    memset(&bank, 0, sizeof bank);
    cli.what = "backup";
    Transfer t = {.first = first,
                  .last = last,
                  .program = first,
                  .begin = transfer_link,
                  .progress = transfer_shown,
                  .stop = transfer_interrupted};
    TransferStatus status = transfer_save(path, a.force ? BANK_SAVE_REPLACE : BANK_SAVE_NEW,
                                          form_by_name(path), &bank, &t);
    if (status == TRANSFER_NOT_BEGUN) return CLI_FAILED;
    if (cli.linked) progress_end();
    char text[TEXT_SIZE];
    switch (status) {
    case TRANSFER_DONE:
        return CLI_OK;
    case TRANSFER_STOPPED:
        say("%s", save_stopped_text(text, sizeof text));
        return CLI_INTERRUPTED;
    case TRANSFER_NO_REPLY:
        say_no_reply(first + t.done);
        return CLI_FAILED;
    case TRANSFER_FILE:
        refuse(path, bank_save_refusal(t.saved));
        return CLI_FAILED;
    default:
        return CLI_FAILED;
    }
}

// Asks for each of the programs dest.. back and compares it with the voices first..last
// of the bank sent there. Every program that differs is said. Returns CLI_OK when all
// match, CLI_FAILED when some differ, CLI_INTERRUPTED when SIGINT stopped it first.
int verify_stored(const Bank *bank, int first, int last, int dest) {
    cli.what = "verify";
    Transfer t = {.first = first,
                  .last = last,
                  .program = dest,
                  .begin = nullptr,
                  .progress = transfer_shown,
                  .stop = transfer_interrupted};
    TransferStatus status = transfer_verify(bank, &t);
    progress_end();
    if (status == TRANSFER_STOPPED) {
        if (t.done == 0)
            say("verify stopped before the first program");
        else
            say("verify stopped after program %d", dest + t.done - 1);
        return CLI_INTERRUPTED;
    }
    if (status == TRANSFER_DONE) return CLI_OK;
    say("verify: %d of %d programs differ", t.differ, last - first + 1);
    return CLI_FAILED;
}

int run_restore(int argc, char **argv) {
    Args a;
    if (int r = parse_args(argc, argv, OPT_RANGE | OPT_TO | OPT_VERIFY | OPT_QUIET, 1, &a))
        return r;
    if (a.help) return fputs(current->usage, stdout), CLI_OK;
    int first = -1, last = -1, dest = -1;
    if (a.range && parse_range(a.range, &first, &last) != 0)
        return usage_error("--range wants voices A-B within 0-99: %s", a.range);
    if (a.to && (dest = voice_number(a.to)) < 0)
        return usage_error("--to wants a voice number 0-99: %s", a.to);
    const char *path = a.words[0];
    static Bank bank;
    if (load_bank(path, &bank) != 0) return CLI_FAILED;
    if (!a.range) {
        first = bank.first;
        last = bank.last;
    }
    if (first < bank.first || last > bank.last) {
        say("file %s has voices from %d to %d, not %d-%d", path, bank.first, bank.last, first,
            last);
        return CLI_FAILED;
    }
    if (!bank_whole(&bank, first, last)) {
        refuse(path, bank_texts[BANK_TEXT_SHORT]);
        return CLI_FAILED;
    }
    if (dest < 0) dest = first;
    if (dest > VOICE_LAST - (last - first)) {
        say("%d voices do not fit from program %d: the last start is %d", last - first + 1, dest,
            VOICE_LAST - (last - first));
        return CLI_FAILED;
    }
    if (start_link() != 0) return CLI_FAILED;

    cli.what = "restore";
    Transfer t = {.first = first,
                  .last = last,
                  .program = dest,
                  .begin = nullptr,
                  .progress = transfer_shown,
                  .stop = transfer_interrupted};
    if (transfer_store(&bank, &t) == TRANSFER_STOPPED) {
        progress_end();
        if (t.done == 0) {
            say("restore stopped before the first voice; nothing was sent");
        } else {
            char text[TEXT_SIZE];
            load_stopped_text(first + t.done - 1, text, sizeof text);
            size_t n = strlen(text);
            if (n > 0 && text[n - 1] == '.') text[n - 1] = 0;
            if (dest != first)
                say("%s (program %d)", text, dest + t.done - 1);
            else
                say("%s", text);
        }
        return CLI_INTERRUPTED;
    }
    progress_end();
    // An interrupt after the last store stops nothing but the verify.
    return a.verify ? verify_stored(&bank, first, last, dest) : CLI_OK;
}

int run_convert(int argc, char **argv) {
    Args a;
    if (int r = parse_args(argc, argv, OPT_FORCE, 2, &a)) return r;
    if (a.help) return fputs(current->usage, stdout), CLI_OK;
    static Bank bank;
    if (load_bank(a.words[0], &bank) != 0) return CLI_FAILED;
    if (!bank_whole(&bank, bank.first, bank.last)) {
        refuse(a.words[0], bank_texts[BANK_TEXT_SHORT]);
        return CLI_FAILED;
    }
    BankWriter writer;
    if (begin_save(&writer, a.words[1], a.force) != 0) return CLI_FAILED;
    return finish_save(&writer, a.words[1], &bank, bank.first, bank.last) == 0 ? CLI_OK
                                                                               : CLI_FAILED;
}

int run_list(int argc, char **argv) {
    Args a;
    if (int r = parse_args(argc, argv, OPT_VALUES | OPT_JSON, 1, &a)) return r;
    if (a.help) return fputs(current->usage, stdout), CLI_OK;
    if (a.values && a.json) return usage_error("--values and --json go one at a time");
    static Bank bank;
    if (load_bank(a.words[0], &bank) != 0) return CLI_FAILED;
    char name[BANK_NAME_SIZE * 4 + 1];
    int listed = 0;
    if (a.json) fputs("[", stdout);
    for (int v = bank.first; v <= bank.last; v++) {
        Voice voice;
        if (voice_from_bank(&voice, &bank, v) != 0) continue;
        name_text(voice.name, a.json, name, sizeof name);
        if (a.json) {
            printf("%s\n  {\"number\": %d, \"name\": \"%s\", \"values\": {", listed ? "," : "", v,
                   name);
            for (int i = 0; i < PARAM_COUNT; i++)
                printf("%s\"%s\": %d", i ? ", " : "", param_table[i].name, voice.values[i]);
            fputs("}}", stdout);
        } else {
            printf("%d  %s", v, name);
            for (int i = 0; a.values && i < PARAM_COUNT; i++) printf("\t%d", voice.values[i]);
            fputs("\n", stdout);
        }
        listed++;
    }
    if (a.json) fputs(listed ? "\n]\n" : "]\n", stdout);
    if (!bank_whole(&bank, bank.first, bank.last)) {
        refuse(a.words[0], bank_texts[BANK_TEXT_SHORT]);
        return CLI_FAILED;
    }
    return CLI_OK;
}

int run_print(int argc, char **argv) {
    Args a;
    if (int r = parse_args(argc, argv, OPT_VOICE, 1, &a)) return r;
    if (a.help) return fputs(current->usage, stdout), CLI_OK;
    int only = -1;
    if (a.voice && (only = voice_number(a.voice)) < 0)
        return usage_error("--voice wants a voice number 0-99: %s", a.voice);
    static Bank bank;
    if (load_bank(a.words[0], &bank) != 0) return CLI_FAILED;
    int first = only < 0 ? bank.first : only;
    int last = only < 0 ? bank.last : only;
    if (first < bank.first || last > bank.last) {
        say("file %s has voices from %d to %d", a.words[0], bank.first, bank.last);
        return CLI_FAILED;
    }
    static char sheet[PATCH_SHEET_MAX];
    for (int v = first; v <= last; v++) {
        Voice voice;
        if (voice_from_bank(&voice, &bank, v) != 0) continue;
        // The sheet's name is the voice's, as far as it goes; a blank one prints as the
        // name prompt's default, a single space.
        char name[BANK_NAME_SIZE + 1];
        size_t len = strnlen(voice.name, BANK_NAME_SIZE);
        while (len > 0 && voice.name[len - 1] == ' ') len--;
        memcpy(name, voice.name, len);
        name[len] = 0;
        int n = format_patch_sheet(len ? name : " ", &voice, sheet);
        fwrite(sheet, 1, (size_t)n, stdout);
    }
    if (!bank_whole(&bank, first, last)) {
        refuse(a.words[0], bank_texts[BANK_TEXT_SHORT]);
        return CLI_FAILED;
    }
    return CLI_OK;
}

// Reads the voice named "FILE:N" into *voice, through *bank. Returns 0, or -1 after
// saying why not.
int file_voice(const char *arg, Voice *voice, Bank *bank) {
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
    if (load_bank(path, bank) != 0) return -1;
    if (v < bank->first || v > bank->last) {
        say("file %s has voices from %d to %d", path, bank->first, bank->last);
        return -1;
    }
    if (voice_from_bank(voice, bank, v) != 0) {
        refuse(path, bank_texts[BANK_TEXT_SHORT]);
        return -1;
    }
    return 0;
}

int run_diff(int argc, char **argv) {
    Args a;
    if (int r = parse_args(argc, argv, 0, 2, &a)) return r;
    if (a.help) return fputs(current->usage, stdout), CLI_OK;
    static Bank bank;
    Voice left, right;
    // Trouble is 2, apart from the 1 of voices that differ.
    if (file_voice(a.words[0], &left, &bank) != 0 || file_voice(a.words[1], &right, &bank) != 0)
        return CLI_USAGE;
    int differ = 0;
    for (int i = 0; i < PARAM_COUNT; i++) {
        if (left.values[i] == right.values[i]) continue;
        printf("%s: %d -> %d\n", param_table[i].name, left.values[i], right.values[i]);
        differ = 1;
    }
    return differ ? CLI_FAILED : CLI_OK;
}

// Reads a whole number lo..hi from text. Returns 0, or -1 when text is not one.
int whole_number(const char *text, int lo, int hi, int *out) {
    char *end;
    errno = 0;
    long n = strtol(text, &end, 10);
    if (text[0] == 0 || *end != 0 || errno != 0 || n < lo || n > hi) return -1;
    *out = (int)n;
    return 0;
}

int run_render(int argc, char **argv) {
    Args a;
    const int allowed = OPT_NOTE | OPT_VELOCITY | OPT_SECONDS | OPT_VOICE;
    if (int r = parse_args(argc, argv, allowed, 2, &a, 1)) return r;
    if (a.help) return fputs(current->usage, stdout), CLI_OK;
    RenderNote note = {.key = 60, .velocity = 100, .seconds = 2.0};
    if (a.note && whole_number(a.note, 0, 127, &note.key) != 0)
        return usage_error("--note wants a key from 0 to 127");
    if (a.velocity && whole_number(a.velocity, 1, 127, &note.velocity) != 0)
        return usage_error("--velocity wants a velocity from 1 to 127");
    if (a.seconds) {
        char *end;
        note.seconds = strtod(a.seconds, &end);
        if (a.seconds[0] == 0 || *end != 0 || !(note.seconds >= 0 && note.seconds <= 60))
            return usage_error("--seconds wants a time from 0 to 60 seconds");
    }
    if (a.word_count != (a.voice ? 1 : 2))
        return usage_error(a.voice ? "--voice N takes only OUT.wav"
                                   : "SOURCE and OUT.wav are needed");

    Voice voice;
    static Bank bank;
    if (a.voice) {
        int v = voice_number(a.voice);
        if (v < 0) return usage_error("--voice wants a voice number");
        if (!cli.attach_cable || cli.attach_cable() != 0) return CLI_FAILED;
        const Sixtrak *synth = mpu_sixtrak();
        if (synth == nullptr) {
            say("--voice plays the emulated Six-Trak's memory; with --midi use FILE:N");
            return CLI_FAILED;
        }
        char nibbles[VOICE_NIBBLES];
        for (int i = 0; i < VOICE_NIBBLES; i++) nibbles[i] = (char)synth->memory[v][i];
        voice_from_nibbles(&voice, nullptr, nibbles);
    } else if (file_voice(a.words[0], &voice, &bank) != 0) {
        return CLI_FAILED;
    }
    int values[PARAM_COUNT];
    for (int i = 0; i < PARAM_COUNT; i++) values[i] = voice.values[i];
    char why[TEXT_SIZE * 2];
    if (render_to_wav(values, &note, a.words[a.word_count - 1], why, sizeof why) != 0) {
        say("%s", why);
        return CLI_FAILED;
    }
    return CLI_OK;
}

int run_help(int argc, char **argv) {
    Args a;
    if (int r = parse_args(argc, argv, 0, 1, &a, 0)) return r;
    if (a.word_count == 0) {
        fputs(command_list, stdout);
        return CLI_OK;
    }
    const CommandDef *c = find_command(a.words[0]);
    if (!c) {
        current = nullptr;
        return usage_error("no such command: %s", a.words[0]);
    }
    fputs(c->usage, stdout);
    return CLI_OK;
}

}  // namespace

int cli_main(int argc, char **argv, CliAttachCable attach_cable) {
    cli.attach_cable = attach_cable;
    cli.linked = 0;
    cli.quiet = 0;
    cli.interrupted = 0;
    current = argc > 0 ? find_command(argv[0]) : nullptr;
    if (!current) return usage_error("no such command: %s", argc > 0 ? argv[0] : "");
    int status = current->run(argc, argv);
    errno = 0;
    if ((fflush(stdout) != 0 || ferror(stdout)) && status == CLI_OK) {
        // A reader that left early (`tonrix list FILE | head -1`) is not a failure to
        // tell: the output ends quietly, with the status a shell gives a command that a
        // broken pipe ended. (An earlier write may have met the broken pipe: a pipe with
        // no reader left polls as an error.)
        struct pollfd out = {STDOUT_FILENO, 0, 0};
        if (errno == EPIPE || (poll(&out, 1, 0) == 1 && (out.revents & POLLERR))) {
            status = CLI_BROKEN_PIPE;
        } else {
            say("standard output cannot be written");
            status = CLI_FAILED;
        }
    }
    return status;
}
