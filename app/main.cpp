// The machine's power-on: reads the machine's configuration from the command line and the
// settings file (app/options.h), picks the terminal backend and the MIDI cable, and
// starts the program, or hands a subcommand its arguments. This is the one place where
// backends are chosen.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/options.h"
#include "cli/cli.h"
#include "library/library.h"
#include "midi/midi.h"
#include "midi/probe.h"
#include "midi/transfer.h"
#include "platform/midi_ports/midi_port.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/mpu401.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "sixtrak/sixtrak.h"
#include "sound/audio.h"
#include "sound/wav.h"
#include "terminal/terminal.h"
#include "text/text_shown.h"

#ifndef TONRIX_VERSION
#define TONRIX_VERSION "0"
#endif

// The lines of the usage text above the options.
static const char usage_head[] =
    "usage: tonrix [options]\n"
    "       tonrix [options] COMMAND [ARGS]   (tonrix help lists the commands)\n"
    "\n"
    "Patch editor and librarian for the Six-Trak synthesizer.\n"
    "\n";

// What follows a usage error's one line.
static const char try_help[] = "try 'tonrix --help'\n";

static void usage(FILE *out) {
    fputs(usage_head, out);
    options_usage(out);
}

static void detach_cable_at_exit() { mpu_detach(); }

// At the end of the run, after the screen: which screen files could not be found, and
// where they were looked for.
static void report_missing_data_files() { data_file_report_missing(stderr); }

// The keyboard first, so that nothing plays on into a closed output.
static void close_audio_at_exit() {
    keyboard_close();
    audio_close();
}

// Gives the sound the settings the options chose (the master volume, the voices' spread,
// a WAV file's samples), for the outputs and for render.
static void configure_sound() {
    AudioSettings s = {.volume_db = (float)option_number(OPTION_VOLUME),
                       .no_spread = !option_number(OPTION_SPREAD),
                       .format = option_text(OPTION_BITS)
                                     ? wav_format_named(option_text(OPTION_BITS))
                                     : WAV_PCM24};
    audio_configure(&s);
}

// Attaches the cable the options chose; with `quiet`, a port found by "auto" is not told;
// with `replies` (a command that waits for the synthesizer's replies), a device with no
// input is refused, as one with no output always is. Returns 0, or -1 with the reason on
// stderr.
static int attach_cable(int quiet, int replies) {
    const char *midi = option_text(OPTION_MIDI);
    int attached;
    if (!midi || strcmp(midi, "emulated") == 0)
        attached = mpu_attach_sixtrak(option_text(OPTION_SYNTH_MEMORY), 1);
    else if (strcmp(midi, "none") == 0)
        attached = mpu_attach_none();
    else
        attached = link_attach_port(midi, quiet);  // "auto" too: where a Six-Trak answers
    // No instrument answering on any port is a set-up error, for the commands as for the
    // screens.
    if (attached != 0 && midi && strcmp(midi, "auto") == 0) exit(2);
    if (attached != 0) return -1;
    if (!mpu_cable_hears()) {
        if (replies) {
            fprintf(stderr,
                    "tonrix: MIDI port %s has no input: no reply of the synthesizer could come "
                    "in (--list-midi lists the devices and their directions)\n",
                    midi);
            mpu_detach();
            return -1;
        }
        fprintf(stderr, "tonrix: MIDI port %s has no input; nothing will be received\n", midi);
    }
    atexit(detach_cable_at_exit);
    return 0;
}

// The voice library behind every command and screen, the one the process uses: each bank
// read or written, and each backup's snapshot, recorded; a library that cannot be had is
// said once, and the command goes on.
static Library library = {};
static struct { int warned; } recording = {.warned = 0};

static void library_trouble() {
    if (recording.warned) return;
    recording.warned = 1;
    fprintf(stderr, "tonrix: %s; nothing is recorded\n", text_shown(library.error));
}

static void record_bank_seen(const char *path, const Bank *bank) {
    if ((bank ? library_record_bank(&library, bank, path, nullptr)
              : library_record_file(&library, path)) != 0)
        library_trouble();
}

static void record_backup(Bank *bank, const Transfer *t, const char *path) {
    if (library.record &&
        library_record_snapshot(&library, bank, t->first, t->last, t->program, path) != 0)
        library_trouble();
    if (t->name_voices) library_name_bank(&library, bank, t->first, t->last);
}

static int known_name(const char *nibbles, char *name) {
    return library_known_name(&library, nibbles, name);
}

static void wire_library() {
    library_configure(&library, option_text(OPTION_LIBRARY), option_number(OPTION_LIBRARY_RECORD));
    if (library.off) return;
    if (library.record) bank_seen = record_bank_seen;
    transfer_fetched = record_backup;
    voice_library_name = known_name;
}

// The files the program holds as its own, which no output of any command or screen may
// take (voice/bank_file.h): the voice library and its journal, the emulated instrument's
// memory, the settings file.
static void guard_own_files() {
    char path[BANK_PATH_SIZE];
    if (!library.off) {
        if (library.path[0])
            bank_own_add(library.path, "the voice library", "the voice library's journal");
        else if (library_default_path(path, sizeof path) == 0)
            bank_own_add(path, "the voice library", "the voice library's journal");
    }
    if (option_text(OPTION_SYNTH_MEMORY))
        bank_own_add(option_text(OPTION_SYNTH_MEMORY), "the emulated Six-Trak's memory", nullptr);
    else if (sixtrak_default_memory_file(path, sizeof path) == 0)
        bank_own_add(path, "the emulated Six-Trak's memory", nullptr);
    if (options_settings_path(path, sizeof path) == 0)
        bank_own_add(path, "the settings file", nullptr);
}

// Ends an answer written on stdout (--help, --version, --show-config): 0 when every byte
// went out, else 1 after saying so, as a write to a full disk must not pass for success.
static int answered() {
    if (fflush(stdout) == 0 && !ferror(stdout)) return 0;
    fprintf(stderr, "tonrix: standard output cannot be written\n");
    return 1;
}

static const CliMachine machine = {
    .attach_cable = attach_cable,
    .machine_option = options_machine_option,
    .library = &library,
};

int main(int argc, char **argv) {
    // The command line first, then the settings file for what it did not say: a bad
    // option or setting is said before anything starts.
    int first = options_parse(argc, argv, stderr);
    if (first == OPTIONS_HELP) {
        usage(stdout);
        return answered();
    }
    if (first == OPTIONS_VERSION) {
        printf("tonrix %s\n", TONRIX_VERSION);
        return answered();
    }
    if (first == OPTIONS_USAGE_ERROR) {
        fputs(try_help, stderr);
        return 2;
    }
    if (first == OPTIONS_MISPLACED) return 2;
    if (options_load_file(stderr) != 0) return 2;
    if (option_number(OPTION_SHOW_CONFIG)) {
        options_show(stdout);
        return answered();
    }
    // A reader that goes away (a print command, a MIDI system) is a failed write, never the
    // end of the program.
    signal(SIGPIPE, SIG_IGN);
    // A file size limit reached is a failed write too, which the saves tell and undo.
    signal(SIGXFSZ, SIG_IGN);
    prn_select(option_text(OPTION_PRINTER));
    midi_set_pace(option_number(OPTION_PACE));  // auto: no pause but restore's own
    const char *pace = option_text(OPTION_PACE);
    midi_link.pace_auto = pace != nullptr && strcmp(pace, "auto") == 0;
    midi_set_channel(option_number(OPTION_CHANNEL));
    midi_set_reply_timeout(option_number(OPTION_REPLY_TIMEOUT));
    wire_library();
    guard_own_files();

    if (option_number(OPTION_PROBE) && !option_number(OPTION_LIST_MIDI)) {
        fprintf(stderr, "tonrix: --probe goes with --list-midi\n%s", try_help);
        return 2;
    }
    if (option_number(OPTION_LIST_MIDI))
        return midi_list_ports(stdout, option_number(OPTION_PROBE)) == 0 ? 0 : 1;

    // Subcommands run without the screen.
    // (cli/: backup, restore, convert, list, print, diff, render, help; it refuses, with
    // its list, a name that is none of them.)
    // `tonrix library` alone is the library's screen; with a command, a subcommand.
    int library_screen = first + 1 == argc && strcmp(argv[first], "library") == 0;
    configure_sound();
    // The keyboard is played on the screens alone; a subcommand refuses a bad one all the
    // same, as the screens do.
    const char *keyboard = option_text(OPTION_KEYBOARD);
    int keyboard_wanted = keyboard && strcmp(keyboard, "none") != 0;
    if (first < argc && !library_screen) {
        if (keyboard_wanted && midi_input_check(keyboard) != 0) return 2;
        return cli_main(argc - first, argv + first, &machine);
    }

    // The cable first: a port that cannot be had is said before the screen opens.
    if (attach_cable(0, 0) != 0) return 2;

    // The emulated instrument's sound, and the master keyboard that plays the cable. A WAV
    // file to record into is an output like any other: never one of the program's own.
    const char *audio = option_text(OPTION_AUDIO);
    if (const char *own = audio ? bank_own_file(audio) : nullptr) {
        fprintf(stderr, "tonrix: --audio: %s: that %.*s\n", text_shown(audio), (int)strlen(own) - 6,
                own + 5);  // "That file is ...." in lower case, no stop
        return 2;
    }
    Sixtrak *emulated = mpu_sixtrak();
    if (audio_open(option_text(OPTION_AUDIO), emulated != nullptr) != 0) return 2;
    // Never silence without a word: the reasons here, the short form in the MIDI box.
    if (audio_trouble()[0]) {
        fprintf(stderr, "tonrix: no sound: %s\n", audio_trouble());
        midi_box_note = "no sound: no output";
    }
    if (emulated != nullptr && audio_kind() != AUDIO_NONE)
        sixtrak_listen(emulated, audio_listen, nullptr);
    atexit(close_audio_at_exit);
    if (keyboard_wanted && keyboard_open(keyboard, audio_keyboard, midi_link.channel) != 0)
        return 2;

    // Registered before the terminal's own: it runs after the terminal is given back, so
    // that what it says stands under the shell's prompt.
    atexit(report_missing_data_files);
    int mouse = option_number(OPTION_MOUSE);
    if (terminal_open(mouse) != 0) {
        fprintf(stderr, "tonrix: cannot use this terminal: %s\n", terminal_refusal());
        return 1;
    }
    platform_set_backend(&terminal_backend);
    mouse_driver_install(terminal_mouse_present());
    if (library_screen) program_library(&library);
    program_main();
}
