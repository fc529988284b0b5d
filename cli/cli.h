// The command line for scripts: subcommands that work without the screen (backup,
// restore, convert, list, print, diff, help), on the program's own messages, packing,
// bank files and patch sheet.
#pragma once

#include <cstdio>

struct Library;

// What the machine beneath offers the command line.
struct CliMachine {
    // Attaches the MIDI cable the machine's options chose; with `quiet`, a success is not
    // told (the "Six-Trak found on ..." line of --midi auto); with `replies`, the command
    // waits for the synthesizer's replies and a port with no input is refused. Returns 0,
    // or -1 with the reason on stderr.
    int (*attach_cable)(int quiet, int replies);
    // Whether `arg` is one of the machine's options: 1 when one that takes a value, 2 when
    // one that takes none, 0 when it is none.
    int (*machine_option)(const char *arg);
    // The voice library the library's commands and status use (library/library.h);
    // nullptr: none, they refuse.
    Library *library;
};

// Exit statuses.
enum {
    CLI_OK = 0,
    CLI_FAILED = 1,         // one line on stderr, "tonrix: ..."
    CLI_USAGE = 2,          // the reason (and the subcommand's usage) on stderr; also a
                            // MIDI cable or memory file that cannot be had
    CLI_INTERRUPTED = 130,  // stopped by SIGINT between two voices
    CLI_BROKEN_PIPE = 141,  // the reader of standard output left early (128 + SIGPIPE)
};

// Runs the subcommand argv[0] with the arguments argv[1..argc-1]. The cable is attached
// (through `machine`, which may be nullptr: no cable) only by the subcommands that talk to
// the synthesizer. Returns the exit status.
int cli_main(int argc, char **argv, const CliMachine *machine);

// When argv[at] is a subcommand's option that was given before the command, says so on
// `err` with the command it belongs to and where it goes, as one line ("tonrix: --json
// belongs to list: put it after the command (tonrix list --json ...)"). Returns 1 when
// said, 0 when argv[at] is no subcommand's option.
int cli_misplaced_option(int argc, char **argv, int at, FILE *err);
