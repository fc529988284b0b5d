// The command line for scripts: subcommands that work without the screen (backup,
// restore, convert, list, print, diff, help), on the program's own messages, packing,
// bank files and patch sheet.
#pragma once

// Attaches the MIDI cable the machine's options chose. Returns 0, or -1 with the reason
// on stderr.
typedef int (*CliAttachCable)();

// Exit statuses.
enum {
    CLI_OK = 0,
    CLI_FAILED = 1,         // one line on stderr, "tonrix: ..."
    CLI_USAGE = 2,          // the reason and the subcommand's usage on stderr
    CLI_INTERRUPTED = 130,  // stopped by SIGINT between two voices
    CLI_BROKEN_PIPE = 141,  // the reader of standard output left early (128 + SIGPIPE)
};

// Runs the subcommand argv[0] with the arguments argv[1..argc-1]. The cable is attached
// (with attach_cable) only by the subcommands that talk to the synthesizer. Returns the
// exit status.
int cli_main(int argc, char **argv, CliAttachCable attach_cable);
