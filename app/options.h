// app/ is the top of the tree: the program's entry (main.cpp) and the machine's options
// and settings file (this header). It wires the machine to the program: the terminal
// backend (terminal/), the MIDI cable and the master keyboard (platform/), the emulated
// instrument's sound (sound/), then the screens (shell/) or a subcommand (cli/). It may use
// every folder; nothing uses it.
//
// The machine's options: one table of every command-line option, the settings file that
// holds the same settings as `key = value` lines, and where each value came from.
//
// A setting comes from its default, from the settings file
// ($XDG_CONFIG_HOME/tonrix/tonrix.conf, or --config FILE) or from the command line, the
// command line winning. The settings file: `key = value` lines whose keys are the long
// options' names (midi, pace, printer, synth-memory, mouse, volume, ...), `#` comment lines and
// blank lines. A row of the table is all an option needs: its command-line spelling, its
// settings-file key, the check of its value, its lines in --help and in --show-config.
#pragma once

#include <cstddef>
#include <cstdio>

// The options, in the order --help lists them.
enum Option {
    OPTION_MIDI,            // the cable: a port, "auto", "none", or "emulated" (the default)
    OPTION_SYNTH_MEMORY,    // the emulated Six-Trak's memory file
    OPTION_LIST_MIDI,       // list the MIDI ports and exit
    OPTION_PROBE,           // with --list-midi: mark the ports where a Six-Trak answers
    OPTION_PACE,            // pause after each program sent, in milliseconds
    OPTION_CHANNEL,         // the instrument's MIDI channel, 1 to 16
    OPTION_REPLY_TIMEOUT,   // how long a request waits for its reply to begin, in ms
    OPTION_PRINTER,         // where patch sheets go
    OPTION_MOUSE,           // "no": run as if no mouse were installed
    OPTION_AUDIO,           // the emulated Six-Trak's sound: auto, jack, pulse, alsa, none, .wav
    OPTION_VOLUME,          // its master volume, dB
    OPTION_BITS,            // a WAV file's samples: 16, 24 or 32f
    OPTION_SPREAD,          // "no": its voices without their analogue spread
    OPTION_KEYBOARD,        // a MIDI input whose notes play the cable, or none
    OPTION_LIBRARY,         // the voice library's file, or none
    OPTION_LIBRARY_RECORD,  // "no": banks read and written, and backups, are not recorded
    OPTION_CONFIG,          // the settings file to read instead of the default one
    OPTION_SHOW_CONFIG,     // print every setting, its value and its origin, and exit
    OPTION_HELP,
    OPTION_VERSION,
    OPTION_COUNT
};

// How an option's value is written and checked.
enum OptionKind {
    OPTION_TEXT,    // --name VALUE or --name=VALUE; any value that is not empty
    OPTION_NUMBER,  // the same, a decimal number within the row's range
    OPTION_YES_NO,  // --name (yes) or --no-name (no); "yes" or "no" in the settings file
    OPTION_FLAG,    // --name alone; never in the settings file
    OPTION_KIND_COUNT
};

// Where a value came from.
enum OptionOrigin { ORIGIN_DEFAULT, ORIGIN_FILE, ORIGIN_COMMAND_LINE, ORIGIN_COUNT };

// A row of the option table. A row names its option, its name, its lines of --help and
// what is its own; a field left out is the common case: a text value, a key of the
// settings file, no file's name, no further check, no default shown.
struct OptionDef {
    Option option;                  // the row's own index
    const char *name;               // the long option without "--", and its settings-file key
    OptionKind kind = OPTION_TEXT;  // how its value is written and checked
    int command_line_only = 0;      // 1: no key of the settings file (an OPTION_FLAG is none)
    int path = 0;                   // 1: a file's name may be its value, and in the settings
                                    // file a leading "~/" there is the home folder
    int min = 0, max = 0;           // OPTION_NUMBER's range; a sign is taken when min < 0
    const char *unit = nullptr;     // OPTION_NUMBER: what it counts, for messages ("dB")
    // Words the value may be, '|' between them ("16|24|32f"): a text row's only values,
    // unless its check takes more.
    const char *choices = nullptr;
    // What a good value is, for messages ("a file name"); nullptr: said from the range and
    // the unit, or from the choices.
    const char *takes = nullptr;
    int (*check)(const char *value) = nullptr;  // a further check: 0 good, -1 bad
    const char *shown_default = nullptr;        // the default's value in --show-config
    // A default found at run time, for --show-config: writes it and returns 0, or -1.
    int (*found_default)(char *out, size_t size) = nullptr;
    const char *usage;  // the option's lines of --help
};

extern const OptionDef option_table[OPTION_COUNT];

// Checks `value` against the row d: not empty, shorter than the longest value kept, one of
// its choices, or else of its kind (within its range) and taken by its check. Returns 0
// when it is good, else -1.
int option_check_value(const OptionDef *d, const char *value);

// What a good value of the row d is, for messages: its own words, else its range ("0 to
// 10000 milliseconds"), "yes or no", or its choices ("16, 24 or 32f"). The text stands
// until the next call.
const char *option_takes(const OptionDef *d);

// Results of options_parse besides an index.
enum {
    OPTIONS_USAGE_ERROR = -1,
    OPTIONS_HELP = -2,
    OPTIONS_VERSION = -3,
    OPTIONS_MISPLACED = -4,  // a subcommand's option before the command: said, no usage
};

// Forgets every value: all options at their defaults, no settings file read.
void options_reset();

// Reads the options of argv[1..argc-1] up to the first argument that is not an option (a
// subcommand's name) or after "--". Returns the index of that argument (argc when there
// is none); OPTIONS_HELP or OPTIONS_VERSION when one of those came first (nothing
// printed); OPTIONS_USAGE_ERROR after the reason on `err` ("tonrix: unknown option: X",
// one line; the caller adds the usage); OPTIONS_MISPLACED after saying that a
// subcommand's option goes after its command (one line, no usage to add).
int options_parse(int argc, char **argv, FILE *err);

// Whether `arg` (--name, --name=VALUE, --no-name, -h) is one of the machine's options:
// 1 when it is one that takes a value, 2 when one that takes none, 0 when it is none.
int options_machine_option(const char *arg);

// The settings file's path: --config's, else $XDG_CONFIG_HOME/tonrix/tonrix.conf (or
// ~/.config/tonrix/tonrix.conf). Returns 0, or -1 when there is none (no HOME).
int options_settings_path(char *out, int size);

// Reads the settings file (options_settings_path) for every setting the command line did
// not give. A missing default file is no error. Returns 0, or -1 after one line on `err`
// naming the file and line: an unknown key, a bad value, a line that is no setting, a
// --config file that cannot be read, or a settings file that is no regular file (a FIFO
// is never waited on).
int options_load_file(FILE *err);

// Reads settings from the text of an open file named `file_name` (for messages), as
// options_load_file does. Returns 0, or -1 after one line on `err`, in which every byte of
// the file's text that is not printable shows as \xNN.
int options_read_settings(FILE *fp, const char *file_name, FILE *err);

// The value of an option: its text as given, or nullptr while it is at its default.
const char *option_text(Option o);
// An OPTION_NUMBER's value (its row's min when at its default and none is shown); an
// OPTION_YES_NO's or OPTION_FLAG's as 1 or 0.
int option_number(Option o);
OptionOrigin option_origin(Option o);

// Writes every setting with its value and origin ("default", "FILE:LINE", "option"), one
// line each, after a line naming the settings file.
void options_show(FILE *out);

// Writes the options' lines of --help.
void options_usage(FILE *out);
