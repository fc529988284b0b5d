// The command line's parts shared by its subcommands: the run's state, the messages in the
// screens' words, the arguments, the bank files through the voice module, the link with
// its progress bar and interrupt, and each subcommand's entry. For cli/ alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "cli/cli.h"
#include "midi/transfer.h"
#include "voice/voice.h"

namespace cmdline {

enum {
    VOICE_LAST = 99,
    BAR_WIDTH = 30,        // the progress bar's width where the terminal has room
    BAR_WIDTH_SHORT = 10,  // a bar narrower than this takes the short count beside it
    BAR_WIDTH_MIN = 5,     // narrower than this, the bar is left out and the count stays
    PROGRESS_LINE_MAX = 256,
    TEXT_SIZE = 160,
};

struct CommandDef;

// The command line's state for one run: made by cli_main and handed down to the
// subcommand and everything it calls (the transfers' hooks find it in Transfer::ctx).
struct Cli {
    const CliMachine *machine;  // the cable and the machine's options; may be nullptr
    const CommandDef *command;  // the subcommand being run, for its usage; nullptr before
                                // one is found
    int linked;                 // the cable is attached and the link started
    int cable_refused;          // the cable could not be had (a set-up error)
    int quiet;                  // --quiet: nothing said but failures
    int replies;                // the command waits for what the synthesizer sends (backup,
                                // status, restore but --no-verify, capture): a port with no
                                // input is refused
    uint64_t started_us;        // when the transfer under way began
    const char *what;           // the transfer under way, as its bar names it
    int stdin_status;           // what reading standard input as a bank came to;
                                // -1 until it was read
    Bank stdin_bank;            // the bank read from standard input ("-")
    BankFault stdin_fault;      // and what made it no bank, when it was none
};

// --- Messages ---------------------------------------------------------------------------

// Writes "tonrix: ", the file's name and ": " when `path` is given, and the text on
// stderr, as one line: a screen's sentence with its first letter in lower case and
// without its closing full stop.
void say_line(const char *path, const char *text);
// Says the formatted text as say_line does.
void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Says the screen's refusal of file `path`, with the name first.
void refuse(const char *path, const char *text);
// Says that program `voice` did not answer, in the screens' words.
void say_no_reply(int voice);

// --- The subcommands --------------------------------------------------------------------

struct CommandDef {
    const char *name;
    int (*run)(Cli *cli, int argc, char **argv);
    int options;        // the OptionBits it takes (--help besides)
    const char *usage;  // the synopsis line, then what it does
};
// Says on one line why the command line is wrong, then where the usage is told: "try
// 'tonrix COMMAND --help'" for cli->command, "try 'tonrix --help'" when there is none.
// Returns CLI_USAGE.
int usage_error(const Cli *cli, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The long option a short one stands for: -h --help, -q --quiet, -v --verbose; any other
// argument as it is.
const char *long_option(const char *arg);
// Says, when argv's `arg` is "--NAME=VALUE" for one of the flags[0..count-1] (options that
// take no value), that it takes none. Returns 1 when said (CLI_USAGE is then the status),
// else 0.
int flag_given_value(const Cli *cli, const char *arg, const char *const *flags, int count);

// Each runs one subcommand on its words (argv[0] its name) and returns the exit status.
int run_backup(Cli *cli, int argc, char **argv);
int run_restore(Cli *cli, int argc, char **argv);
int run_convert(Cli *cli, int argc, char **argv);
int run_list(Cli *cli, int argc, char **argv);
int run_print(Cli *cli, int argc, char **argv);
int run_diff(Cli *cli, int argc, char **argv);
int run_render(Cli *cli, int argc, char **argv);
int run_help(Cli *cli, int argc, char **argv);
int run_library(Cli *cli, int argc, char **argv);
int run_status(Cli *cli, int argc, char **argv);
int run_capture(Cli *cli, int argc, char **argv);
int run_send(Cli *cli, int argc, char **argv);
int run_vary(Cli *cli, int argc, char **argv);
int run_morph(Cli *cli, int argc, char **argv);

// --- Arguments --------------------------------------------------------------------------

// What one subcommand's arguments came to.
struct Args {
    const char *range;     // --range, nullptr when not given
    const char *to;        // --to
    const char *voice;     // --voice
    const char *note;      // --note
    const char *velocity;  // --velocity
    const char *seconds;   // --seconds
    const char *bits;      // --bits
    const char *idle;      // --idle
    const char *pace;      // --pace (a subcommand's own)
    int force, verify, values, json, quiet, help;
    int blank_names;       // --blank-names
    int no_verify;         // --no-verify
    const char *count;     // --count
    const char *amount;    // --amount
    const char *lock;      // --lock
    const char *seed;      // --seed
    const char *steps;     // --steps
    const char *words[3];  // the arguments that are not options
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
    OPT_HELP = 2048,  // every command's
    OPT_BLANK_NAMES = 4096,
    OPT_BITS = 8192,
    OPT_NO_VERIFY = 16384,
    OPT_IDLE = 32768,
    OPT_PACE = 65536,
    OPT_COUNT = 131072,
    OPT_AMOUNT = 262144,
    OPT_LOCK = 524288,
    OPT_SEED = 1048576,
    OPT_STEPS = 2097152,
};

// The subcommands' options: each one's name, its bit, and where parse_args puts it.
struct ArgOption {
    const char *name;
    int bit;
    const char *Args::*value;  // an option that takes a value: its slot, else nullptr
    int Args::*flag;           // an option alone: its slot, else nullptr
};
// The row of the options' table that `arg` ("--name", or "--name=VALUE" for an option
// that takes a value) names, or nullptr.
const ArgOption *find_arg_option(const char *arg);
// The command named `name`, or nullptr.
const CommandDef *find_command(const char *name);

// Parses argv[1..argc-1] into *a: the options cli->command takes (as "--name VALUE" or
// "--name=VALUE" for those with a value), --help, and `words` other arguments ("--" ends
// the options; "-" is one), or fewer down to `least` (-1: exactly `words`). --quiet is
// noted in cli->quiet. Returns 0, or CLI_USAGE after saying what is wrong (a machine
// option among them is named with its place, without the usage).
int parse_args(Cli *cli, int argc, char **argv, int words, Args *a, int least = -1);
// Reads a voice number 0..99 from text. Returns it, or -1 when text is not one.
int voice_number(const char *text);
// Reads "A-B" (or a single voice "A") into *first and *last. Returns 0, or -1 when it is
// not a range of voice numbers with A <= B.
int parse_range(const char *text, int *first, int *last);
// Reads a whole number lo..hi from text into *out. Returns 0, or -1 when text is not one.
int whole_number(const char *text, int lo, int hi, int *out);

// --- Bank files, through the voice module's reader and writer ---------------------------

// The name a file is told by in messages: "standard input" or "standard output" for "-"
// (as `output` says), else the path itself.
const char *path_shown(const char *path, int output);
// Reads the bank `path` that the command line names whole into *bank: "-" is standard
// input (read once into cli->stdin_bank; a second "-" is the same bank), a pipe or a
// terminal is read whole and judged by its content. Returns 0, or -1 after the refusal.
int load_bank(Cli *cli, const char *path, Bank *bank);
// 1 when every voice from..to of the bank was read whole from its file.
int bank_whole(const Bank *bank, int from, int to);
// 1 when a voice first..last of the bank has a name that is not blank.
int bank_has_names(const Bank *bank, int first, int last);
// Makes the file that is to take a bank written to `path`, in `form` (output_form's): a
// new one unless `replace`. Returns 0, or -1 after the refusal (nothing is left behind
// then).
int begin_save(BankWriter *w, const char *path, int replace, BankForm form);
// The form of a bank to write to `path`: --to's (`to`: "bnk" or "syx"), else the form
// bank_form_for gives (an existing file keeps its own). Returns 0 with *form set, or
// CLI_USAGE after saying what is wrong: a `to` that is no form, or none for "-".
int output_form(const Cli *cli, const char *path, const char *to, BankForm *form);
// Says that a .syx file keeps no names, once, when voices first..last of the bank have
// some and --quiet was not given.
void names_note(const Cli *cli, BankForm form, const Bank *bank, int first, int last);

// What an output that the command line names turned out to be.
enum OutputKind {
    OUTPUT_FILE,     // a regular file, or a name not taken yet: the caller makes it
    OUTPUT_STREAM,   // "-" (standard output) or a named pipe: written as it is
    OUTPUT_REFUSED,  // said why
    OUTPUT_KIND_COUNT
};
// 1 when the output `path` names standard output: "-", /dev/stdout, /dev/fd/1 or
// /proc/self/fd/1 (whatever standard output was sent into, a regular file too).
int is_standard_output(const char *path);
// Sorts out the output `path`: standard output (is_standard_output), a named pipe and the
// null device are written as they are, as streams opened without waiting (a pipe that
// nothing reads is refused, not waited on), put in *fp for the caller to end with
// finish_stream; a regular file, or a name that is not there, is left for the caller to
// make; anything else (a folder, another device) is refused, and so is one of the
// program's own files (bank_own_file: the library, the instrument's memory, the settings,
// the command's source), by any name. Returns the kind.
OutputKind open_stream_output(const char *path, FILE **fp);
// Flushes and closes a stream from open_stream_output. Returns CLI_OK; CLI_BROKEN_PIPE,
// quietly, when the reader of standard output went away; CLI_FAILED after saying that
// `path` cannot be written.
int finish_stream(FILE *fp, const char *path);
// Writes voices first..last of *bank through the writer begun by begin_save for `path`,
// and puts the file in place once it is whole. Says so once when names are dropped into
// a .syx file, unless --quiet. Returns 0, or -1 after the refusal.
int finish_save(const Cli *cli, BankWriter *w, const char *path, const Bank *bank, int first,
                int last);
// The voice's name as text: up to its first NUL, trailing spaces dropped, each byte as
// its code page 437 glyph in UTF-8 (so no control byte is left in it).
void name_text(const char *name, char *out, size_t size);
// Writes bytes[0..n-1] on fp as a terminal is to draw them: ASCII as it is, each byte
// 0x80 up as its code page 437 glyph in UTF-8 (as name_text does), so that no byte of a
// name acts on the terminal (0x9B is the 8-bit CSI).
void write_glyphs(FILE *fp, const char *bytes, size_t n);
// The way back: typed UTF-8 text as a record's name holds it, each character as its code
// page 437 byte ('?' for one that has none), at most size - 1 bytes, NUL-terminated.
void code_page_text(const char *text, char *out, size_t size);
// What typed text came to as a record's name.
enum NameText {
    NAME_OK,
    NAME_NOT_UTF8,  // a byte of no well-formed UTF-8 character
    NAME_CONTROL,   // a control character
    NAME_NO_GLYPH,  // a character the code page has no glyph for
    NAME_TOO_LONG,  // more than a record's BANK_NAME_SIZE characters
    NAME_TEXT_COUNT
};
// The strict way back, for a name that is to be kept: typed text as a record's name holds
// it, in out (BANK_NAME_SIZE + 1 bytes), NUL-terminated, or nothing altered or cut: the
// text is refused. Returns NAME_OK or why not.
int code_page_name(const char *text, char *out);
// Reads the voice named "FILE:N" into *voice, through *bank. Returns 0, or -1 after
// saying why not.
int file_voice(Cli *cli, const char *arg, Voice *voice, Bank *bank);

// --- The link, the progress bar and the interrupt ---------------------------------------

// Forgets a SIGINT that came before the run began.
void interrupt_reset();
// Attaches the cable the machine's options chose, quietly under --quiet. Returns 0, or
// -1 when it cannot be had (said on stderr; cli->cable_refused is set: the exit status is
// then CLI_USAGE, as for a bad option).
int attach_cable(Cli *cli);
// Attaches the cable and starts the link as the screens do at start-up; takes SIGINT
// from now on. Returns 0, or -1 when the cable cannot be had (as attach_cable says).
int start_link(Cli *cli);
// 1 when the progress bar is drawn: stderr is a terminal and --quiet was not given.
int showing_progress(const Cli *cli);
// The time left is shown once the transfer has lasted this long: before, it is not known.
constexpr uint64_t PROGRESS_KNOWN_US = 1000000;
// Draws, in place on one line, the bar for `done` of `total` voices, the current voice and
// the time left once known (voice < 0: `done` of `total` files, no voice). The line fits
// the terminal's width (the bar narrows, or is left out on a very narrow one) and never
// reaches its last column.
void progress(Cli *cli, const char *what, int done, int total, int voice);
// Clears the bar's line, when one is drawn.
void progress_end(const Cli *cli);
// The transfers' hooks. Before each voice the bar shows the program under way; after a
// verified voice that differs or did not answer, the bar makes way for a line that says
// so. SIGINT stops a transfer before its next voice; the link is started on first need.
// Each finds the run's Cli in t->ctx.
void transfer_shown(const Transfer *t);
int transfer_interrupted(const Transfer *t);
int transfer_link(const Transfer *t);

}  // namespace cmdline
