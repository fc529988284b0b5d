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
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cli/cli_internal.h"
#include "text/text_shown.h"

namespace cmdline {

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
    CMD_LIBRARY,
    CMD_STATUS,
    CMD_CAPTURE,
    CMD_SEND,
    CMD_VARY,
    CMD_MORPH,
    CMD_HELP,
    CMD_COUNT
};

const CommandDef commands[CMD_COUNT] = {
    {"backup", run_backup, OPT_RANGE | OPT_FORCE | OPT_BLANK_NAMES | OPT_TO | OPT_QUIET,
     "usage: tonrix backup [--range A-B] [--force] [--blank-names] [--to bnk|syx] [--quiet] "
     "FILE\n"
     "\n"
     "Saves the synthesizer's voices A to B (default 0-99) into FILE: a .syx file when\n"
     "its name ends in .syx, a voice bank file otherwise (--to says which). An existing\n"
     "FILE is replaced only with --force, keeping its form, and only once the new bank\n"
     "is whole. FILE - is standard output (with --to), written once the bank is whole.\n"
     "Each voice the library knows gets its name there (--blank-names: every name blank),\n"
     "and the library keeps what each program held.\n"},
    {"restore", run_restore, OPT_RANGE | OPT_TO | OPT_VERIFY | OPT_NO_VERIFY | OPT_QUIET,
     "usage: tonrix restore [--range A-B] [--to N] [--no-verify] [--quiet] FILE\n"
     "\n"
     "Sends FILE's voices A to B (default: all of them) to the synthesizer, as programs\n"
     "N, N+1, ... (default: their own numbers), pausing --pace milliseconds after each.\n"
     "Each stored program is asked for back; one that differs is stored once more, and\n"
     "the programs that still differ are listed at the end (exit status 1). With the\n"
     "machine's --pace auto the pause starts at none and grows until a store holds; the\n"
     "pause that held is said. --no-verify stores without asking back (--verify, the\n"
     "default, is still taken). FILE - is standard input.\n"},
    {"convert", run_convert, OPT_FORCE | OPT_TO | OPT_QUIET,
     "usage: tonrix convert [--force] [--to bnk|syx] [--quiet] IN OUT\n"
     "\n"
     "Writes the bank IN into OUT: a .syx file when OUT's name ends in .syx (names are\n"
     "dropped, which is said unless --quiet), a voice bank file otherwise (--to says\n"
     "which). OUT is replaced only with --force, and keeps its own form then. IN - is\n"
     "standard input, OUT - standard output (with --to).\n"},
    {"list", run_list, OPT_VALUES | OPT_JSON,
     "usage: tonrix list [--values | --json] FILE\n"
     "\n"
     "Lists FILE's voices, one a line: the number, two spaces, the name. --values adds\n"
     "the 36 parameter values, tab-separated, a value above its parameter's range marked\n"
     "with a \"!\"; --json prints them all as JSON (such values named under \"over\").\n"
     "FILE - is standard input.\n"},
    {"print", run_print, OPT_VOICE,
     "usage: tonrix print [--voice N] FILE\n"
     "\n"
     "Writes the patch sheet of voice N (default: of every voice) of FILE on standard\n"
     "output, as Print Patch prints it. FILE - is standard input.\n"},
    {"diff", run_diff, 0,
     "usage: tonrix diff FILE:N FILE:M\n"
     "\n"
     "Lists each parameter that differs between voice N and voice M (of one file or of\n"
     "two), one a line: \"<parameter>: a -> b\". Exit status 0 when none differ, 1 when\n"
     "some do, 2 when the voices cannot be read. FILE - is standard input.\n"},
    {"render", run_render, OPT_NOTE | OPT_VELOCITY | OPT_SECONDS | OPT_BITS | OPT_VOICE | OPT_FORCE,
     "usage: tonrix render [--note K] [--velocity V] [--seconds S] [--bits B] [--force] SOURCE "
     "OUT.wav\n"
     "\n"
     "Plays one note of a voice on the emulated Six-Trak's sound, offline, into OUT.wav\n"
     "(48 kHz, two channels, 24-bit; --bits 16 dithered, 24 or 32f float): key K\n"
     "(default 60) held S seconds (default 2), then released until silent. SOURCE is\n"
     "--voice N (program N of the emulated Six-Trak's memory) or FILE:N (voice N of a bank\n"
     "file). The same samples on every run. The machine's --volume and --no-spread apply,\n"
     "and its --bits unless this one is given. The note plays at full level, as the\n"
     "instrument's keyboard has no touch; --velocity V (1 to 127) makes its level follow\n"
     "V, a preview the instrument cannot give. An existing OUT.wav is replaced only with\n"
     "--force, and never when it is SOURCE's own file. FILE - is standard input; OUT.wav\n"
     "- is standard output, and a named pipe is written as it is.\n"},
    {"library", run_library, 0,
     "usage: tonrix library [COMMAND [ARGS]]\n"
     "\n"
     "The voice library: every voice TONRIX has seen, known by its 36 values whatever file,\n"
     "form or program it came from, with the names it carried, where it was seen, tags, a\n"
     "favourite mark and a note. Without a command, the library's screen opens.\n"
     "\n"
     "  import [--verbose] [--quiet] PATH...   bank files, and folders with every file below\n"
     "  find [QUERY...] [--tag T]... [--favourite] [--where EXPR] [--hidden] [--json]\n"
     "                                         words, #tag, fav, kind:pad, cutoff>=90, or\n"
     "  show ID                                a voice's values, names, places and snapshots\n"
     "  tag LIST TAG...,  untag LIST TAG...    put tags on voices, or take them off\n"
     "  name ID NAME                           the name the voice goes by from now on\n"
     "  favourite [--off] LIST                 mark voices as favourites, or unmark them\n"
     "  note ID TEXT                           the voice's note (\"\" for none)\n"
     "  hide LIST,  unhide LIST,  delete LIST  hide from the lists; remove\n"
     "  dupes [--near N]                       the same sound seen twice; N values apart\n"
     "  similar ID [--top K]                   the voices that sound most like one\n"
     "  export (QUERY | --ids LIST) [--first N] [--force] [--to bnk|syx] OUT\n"
     "                                         up to 100 voices into a new bank, from N (0);\n"
     "                                         OUT - is standard output (with --to)\n"
     "  history PROGRAM                        what the program held at each backup\n"
     "  imports,  undo-import N                the imports; what one alone brought in goes\n"
     "  undo                                   put back what the screen's last store replaced\n"
     "\n"
     "LIST is ids and ranges in one word (214,229 or 200-210) or a query. Each command's\n"
     "--help tells more.\n"
     "\n"
     "Exit status 1 when find, export or history finds nothing.\n"},
    {"status", run_status, OPT_QUIET,
     "usage: tonrix status [--quiet]\n"
     "\n"
     "Asks the synthesizer for its 100 programs and compares them with the library's last\n"
     "snapshot (every backup makes one): lists each program that changed and each that holds\n"
     "a voice the library does not know. Exit status 1 when any program changed. --quiet\n"
     "tells only the programs that changed: nothing at all when none did.\n"},
    {"capture", run_capture, OPT_IDLE | OPT_FORCE | OPT_QUIET,
     "usage: tonrix capture [--idle SECONDS] [--force] [--quiet] FILE.syx\n"
     "\n"
     "Records every system-exclusive message that comes in from the synthesizer (its\n"
     "panel's dump of all programs, its sequences and stacks, anything else) into FILE,\n"
     "whole messages only, with a running count of messages and bytes, until nothing has\n"
     "come for SECONDS (default 30) or Ctrl-C; then FILE holds what came (an existing FILE\n"
     "is replaced only with --force). The program dumps among them go into the library.\n"},
    {"send", run_send, OPT_PACE | OPT_QUIET,
     "usage: tonrix send [--pace MS] [--quiet] FILE.syx\n"
     "\n"
     "Sends FILE to the synthesizer as it is, message by message, pausing MS milliseconds\n"
     "(0 to 10000, default 0) after each, with its progress. A file that holds anything\n"
     "but whole system-exclusive messages is refused, with the first byte that shows it.\n"
     "FILE - is standard input.\n"},
    {"vary", run_vary, OPT_COUNT | OPT_AMOUNT | OPT_LOCK | OPT_SEED | OPT_FORCE | OPT_TO,
     "usage: tonrix vary [--count K] [--amount A] [--lock NAMES] [--seed S] [--force] [--to "
     "bnk|syx] FILE:N OUT\n"
     "\n"
     "Writes into the new bank OUT K variations (default 8, at most 100) of voice N of\n"
     "FILE, as voices 0 to K-1 named \"NAME v01\" and on: each a small random change of\n"
     "its values, how far given by A, 1 (a nudge) to 5 (wild), or nudge, little, some,\n"
     "lot, wild (default 3, some). --lock keeps the parameters named (commas between;\n"
     "each as list --json names it, or any part of that name that names one alone) as\n"
     "they are. --seed S (a whole number) gives the same variations on every run; without\n"
     "it they are new each time. OUT is replaced only with --force; - is standard output\n"
     "(with --to). The bank is recorded in the library, as every bank written.\n"},
    {"morph", run_morph, OPT_STEPS | OPT_LOCK | OPT_FORCE | OPT_TO,
     "usage: tonrix morph [--steps K] [--lock NAMES] [--force] [--to bnk|syx] FILE:N FILE:M "
     "OUT\n"
     "\n"
     "Writes into the new bank OUT the K voices (default 8, 2 to 100) on the line from\n"
     "voice N (the first) to voice M (the last), as voices 0 to K-1: each value an even\n"
     "share of the way, rounded; switches and choices (the waves, the LFO's shape,\n"
     "unison, the inverts) change at the middle. --lock keeps the parameters named as\n"
     "the first voice has them. OUT is replaced only with --force; - is standard output\n"
     "(with --to). The bank is recorded in the library, as every bank written.\n"},
    {"help", run_help, 0,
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
    "  library  the voice library: import, find, show, tag, export, ...\n"
    "  status   the synthesizer against the library's last snapshot\n"
    "  capture  record the system-exclusive messages that come in into a .syx file\n"
    "  send     send a .syx file to the synthesizer as it is\n"
    "  vary     variations of a voice into a new bank\n"
    "  morph    the voices between two voices into a new bank\n"
    "  help     show how to use a command\n"
    "\n"
    "Without a command, tonrix starts its screens. The options before the command are\n"
    "the machine's (tonrix --help lists them).\n";

const CommandDef *find_command(const char *name) {
    for (const CommandDef &c : commands)
        if (strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

int usage_error(const Cli *cli, const char *format, ...) {
    char text[TEXT_SIZE];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (cli->command && strcmp(cli->command->name, "help") != 0)
        fprintf(stderr, "tonrix: %s\ntry 'tonrix %s --help'\n", text_shown(text),
                cli->command->name);
    else
        fprintf(stderr, "tonrix: %s\ntry 'tonrix --help'\n", text_shown(text));
    return CLI_USAGE;
}

const char *long_option(const char *arg) {
    static const char *const shorts[][2] = {
        {"-h", "--help"}, {"-q", "--quiet"}, {"-v", "--verbose"}};
    for (const auto &s : shorts)
        if (strcmp(arg, s[0]) == 0) return s[1];
    return arg;
}

int flag_given_value(const Cli *cli, const char *arg, const char *const *flags, int count) {
    const char *eq = strchr(arg, '=');
    if (!eq) return 0;
    for (int k = 0; k < count; k++)
        if (strlen(flags[k]) == (size_t)(eq - arg) && strncmp(arg, flags[k], eq - arg) == 0) {
            usage_error(cli, "%s takes no value", flags[k]);
            return 1;
        }
    return 0;
}

int run_help(Cli *cli, int argc, char **argv) {
    Args a;
    if (int r = parse_args(cli, argc, argv, 1, &a, 0)) return r;
    if (a.word_count == 0) {
        fputs(command_list, stdout);
        return CLI_OK;
    }
    const CommandDef *c = find_command(a.words[0]);
    if (!c) {
        cli->command = nullptr;
        return usage_error(cli, "no such command: %s", a.words[0]);
    }
    fputs(c->usage, stdout);
    return CLI_OK;
}

}  // namespace cmdline

using namespace cmdline;

int cli_misplaced_option(int argc, char **argv, int at, FILE *err) {
    const ArgOption *o = at < argc ? find_arg_option(argv[at]) : nullptr;
    if (!o || o->bit == OPT_HELP) return 0;
    // The commands that take it, and the one to show it with: a command named later on the
    // line that takes it, else the first that does.
    char owners[TEXT_SIZE] = "";
    const CommandDef *shown = nullptr;
    int count = 0, total = 0;
    for (const CommandDef &c : commands) total += (c.options & o->bit) != 0;
    for (const CommandDef &c : commands) {
        if (!(c.options & o->bit)) continue;
        size_t at_end = strlen(owners);
        snprintf(owners + at_end, sizeof owners - at_end, "%s%s",
                 count == 0           ? ""
                 : count == total - 1 ? " and "
                                      : ", ",
                 c.name);
        count++;
        if (!shown) shown = &c;
    }
    if (!shown) return 0;
    for (int i = at + 1; i < argc; i++) {
        const CommandDef *named = find_command(argv[i]);
        if (named && (named->options & o->bit)) {
            shown = named;
            break;
        }
    }
    const char *arg = argv[at];
    const char *eq = strchr(arg, '=');
    int n = eq ? (int)(eq - arg) : (int)strlen(arg);
    const char *value = o->value && !eq && at + 1 < argc ? argv[at + 1] : nullptr;
    fprintf(err, "tonrix: %.*s belongs to %s: put it after the command (tonrix %s %s%s%s ...)\n", n,
            arg, owners, shown->name, text_shown(arg), value ? " " : "",
            value ? text_shown(value) : "");
    return 1;
}

int cli_main(int argc, char **argv, const CliMachine *machine) {
    Cli cli = {
        .machine = machine,
        .command = argc > 0 ? find_command(argv[0]) : nullptr,
        .linked = 0,
        .cable_refused = 0,
        .quiet = 0,
        .replies = 0,
        .started_us = 0,
        .what = "",
        .stdin_status = -1,
        .stdin_bank = {},
        .stdin_fault = {},
    };
    interrupt_reset();
    if (!cli.command) return usage_error(&cli, "no such command: %s", argc > 0 ? argv[0] : "");
    int status = cli.command->run(&cli, argc, argv);
    // diff's 1 is an answer (the voices differ), so output that was lost must not read as
    // it: diff tells the failure with its 2 of trouble.
    int answers = cli.command == &commands[CMD_DIFF];
    errno = 0;
    if ((fflush(stdout) != 0 || ferror(stdout)) &&
        (status == CLI_OK || (answers && status == CLI_FAILED))) {
        // A reader that left early (`tonrix list FILE | head -1`) is not a failure to
        // tell: the output ends quietly, with the status a shell gives a command that a
        // broken pipe ended. (An earlier write may have met the broken pipe: a pipe with
        // no reader left polls as an error.)
        struct pollfd out = {STDOUT_FILENO, 0, 0};
        if (errno == EPIPE || (poll(&out, 1, 0) == 1 && (out.revents & POLLERR))) {
            status = CLI_BROKEN_PIPE;
        } else {
            say("standard output cannot be written");
            status = answers ? CLI_USAGE : CLI_FAILED;
        }
    }
    return status;
}
