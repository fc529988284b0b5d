// The machine's power-on: reads the machine's configuration from the command line, picks
// the terminal backend and the MIDI cable, and starts the program. This is the one place
// where backends are chosen.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/cli.h"
#include "midi/midi.h"
#include "platform/keyboard.h"
#include "platform/mpu401.h"
#include "platform/platform.h"
#include "platform/terminal.h"
#include "shell/shell.h"
#include "sound/audio.h"
#include "sound/render.h"

#ifndef TONRIX_VERSION
#define TONRIX_VERSION "0"
#endif

static const char usage_text[] =
    "usage: tonrix [options]\n"
    "       tonrix render [--note K] [--velocity V] [--seconds S] SOURCE OUT.wav\n"
    "       tonrix [options] COMMAND [ARGS]   (tonrix help lists the commands)\n"
    "\n"
    "Patch editor and librarian for the Six-Trak synthesizer.\n"
    "\n"
    "  --midi PORT          talk to the synthesizer on MIDI port PORT (a name, a unique\n"
    "                       part of a name, or a number from --list-midi)\n"
    "  --midi none          an interface with no synthesizer behind it\n"
    "                       (default: the emulated Six-Trak in this process)\n"
    "  --synth-memory FILE  the emulated Six-Trak's program memory\n"
    "                       (default: $XDG_STATE_HOME/tonrix/sixtrak.mem)\n"
    "  --list-midi          list the MIDI input and output ports and exit\n"
    "  --pace MS            pause MS milliseconds (0 to 1000) after each program sent\n"
    "                       to the synthesizer (default: 0)\n"
    "  --printer DEST       where printed patch sheets go: a file (appended to), or\n"
    "                       '|command' to pipe them (default: tonrix.prn)\n"
    "  --no-mouse           run as if no mouse were installed\n"
    "  --audio OUT          the emulated Six-Trak's sound: jack (ports tonrix:out_1 and\n"
    "                       out_2), FILE.wav (recorded as it plays), or none (default:\n"
    "                       jack when a JACK server runs, none otherwise)\n"
    "  --keyboard PORT      a MIDI input (a master keyboard) whose notes, pitch bend and\n"
    "                       mod wheel are played on the synthesizer, real or emulated\n"
    "  --help               show this text and exit\n"
    "  --version            show the version and exit\n";

// The machine's configuration, as the options set it.
static struct {
    int no_mouse;
    const char *midi;          // nullptr: the emulated Six-Trak
    const char *synth_memory;  // nullptr: its default memory file
    const char *printer;       // nullptr: tonrix.prn
    int pace_ms;               // pause after each program sent
    int list_midi;
    const char *audio;         // nullptr: jack when it can, none otherwise
    const char *keyboard;      // nullptr: no master keyboard
} config;

static void usage_error(const char *why, const char *arg) {
    fprintf(stderr, "tonrix: %s%s%s\n\n%s", why, arg ? ": " : "", arg ? arg : "", usage_text);
    exit(2);
}

// Fills config from argv up to the first word that is not an option, a subcommand.
// Returns that word's index, or 0 when there is none. Exits 0 for --help and --version,
// 2 for a usage error.
static int parse_options(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (a[0] != '-') return i;
        const char *value = nullptr;
        auto take_value = [&](const char *name) -> bool {
            size_t n = strlen(name);
            if (strcmp(a, name) == 0) {
                if (i + 1 >= argc) usage_error("missing value for", name);
                value = argv[++i];
                return true;
            }
            if (strncmp(a, name, n) == 0 && a[n] == '=') {
                value = a + n + 1;
                return true;
            }
            return false;
        };
        if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            fputs(usage_text, stdout);
            exit(0);
        } else if (strcmp(a, "--version") == 0) {
            printf("tonrix %s\n", TONRIX_VERSION);
            exit(0);
        } else if (strcmp(a, "--no-mouse") == 0) {
            config.no_mouse = 1;
        } else if (strcmp(a, "--list-midi") == 0) {
            config.list_midi = 1;
        } else if (take_value("--midi")) {
            config.midi = value;
        } else if (take_value("--synth-memory")) {
            config.synth_memory = value;
        } else if (take_value("--printer")) {
            config.printer = value;
        } else if (take_value("--audio")) {
            config.audio = value;
        } else if (take_value("--keyboard")) {
            config.keyboard = value;
        } else if (take_value("--pace")) {
            char *end;
            long ms = strtol(value, &end, 10);
            if (end == value || *end != 0 || ms < 0 || ms > MIDI_PACE_MAX_MS)
                usage_error("--pace takes 0 to 1000 milliseconds", value);
            config.pace_ms = (int)ms;
        } else {
            usage_error("unknown option", a);
        }
    }
    return 0;
}

static void detach_cable_at_exit() { mpu_detach(); }

// The keyboard first, so that nothing plays on into a closed output.
static void close_audio_at_exit() {
    keyboard_close();
    audio_close();
}

// Attaches the cable the options chose. Returns 0, or -1 with the reason on stderr.
static int attach_cable() {
    int attached;
    if (!config.midi)
        attached = mpu_attach_sixtrak(config.synth_memory, 1);
    else if (strcmp(config.midi, "none") == 0)
        attached = mpu_attach_none();
    else
        attached = mpu_attach_port(config.midi);
    if (attached != 0) return -1;
    atexit(detach_cable_at_exit);
    return 0;
}

int main(int argc, char **argv) {
    // Subcommands run without the screen.
    if (argc > 1 && strcmp(argv[1], "render") == 0)
        return render_main(argc - 2, argv + 2, nullptr);

    int command = parse_options(argc, argv);
    // A reader that goes away (a print command, a MIDI system) is a failed write, never the
    // end of the program.
    signal(SIGPIPE, SIG_IGN);

    if (config.list_midi) return midi_list_ports(stdout) == 0 ? 0 : 1;

    prn_select(config.printer);
    midi_set_pace(config.pace_ms);
    if (command > 0) return cli_main(argc - command, argv + command, attach_cable);

    // The cable first: a port that cannot be had is said before the screen opens.
    if (attach_cable() != 0) return 2;

    // The emulated instrument's sound, and the master keyboard that plays the cable.
    Sixtrak *emulated = mpu_sixtrak();
    if (audio_open(config.audio, emulated != nullptr) != 0) return 2;
    if (emulated != nullptr && audio_kind() != AUDIO_NONE)
        sixtrak_listen(emulated, audio_listen, nullptr);
    atexit(close_audio_at_exit);
    if (config.keyboard && keyboard_open(config.keyboard, audio_keyboard) != 0) return 2;

    if (terminal_open(!config.no_mouse) != 0) {
        fprintf(stderr, "tonrix: cannot use this terminal\n");
        return 1;
    }
    platform_set_backend(&terminal_backend);
    mouse_driver_install(terminal_mouse_present());
    program_main();
}
