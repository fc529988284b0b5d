// The machine's options and the settings file: one table, one parser for both.
#include "app/options.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/cli.h"
#include "folders/folders.h"
#include "library/library.h"
#include "midi/midi.h"
#include "sound/engine.h"
#include "text/text_shown.h"

namespace {

enum {
    VALUE_MAX = 4096,  // the longest value kept (a file name, a print command)
    LINE_MAX_BYTES = VALUE_MAX + 256,
    PATH_MAX_BYTES = 4096,
};

// Text from a file or the command line as a message shows it (text/text_shown.h: control
// bytes, DEL, bytes of no UTF-8 character and C1 controls as \xNN).
const char *shown(const char *text) { return text_shown(text); }

// A file name ending in .wav (any case), where the sound is recorded.
int check_wav_name(const char *value) {
    size_t n = strlen(value);
    return n > 4 && strcasecmp(value + n - 4, ".wav") == 0 ? 0 : -1;
}

// The emulated Six-Trak's memory file when --synth-memory does not name one.
int default_memory_file(char *out, size_t size) {
    return user_file_path(FOLDER_STATE, "sixtrak.mem", out, size);
}

}  // namespace

// One row per option: what differs from a text setting of the file with no default.
constexpr OptionDef option_table[OPTION_COUNT] = {
    {
        .option = OPTION_MIDI,
        .name = "midi",
        .takes = "a MIDI port, auto, none or emulated",
        .shown_default = "emulated",
        .usage =
            "  --midi PORT          talk to the synthesizer on MIDI port PORT (a name, a unique\n"
            "                       part of a name, or a number from --list-midi)\n"
            "  --midi auto          the ports through which a Six-Trak answers a request\n"
            "  --midi none          an interface with no synthesizer behind it\n"
            "                       (default: the emulated Six-Trak in this process)\n",
    },
    {
        .option = OPTION_SYNTH_MEMORY,
        .name = "synth-memory",
        .path = 1,
        .takes = "a file name",
        .found_default = default_memory_file,
        .usage = "  --synth-memory FILE  the emulated Six-Trak's program memory\n"
                 "                       (default: $XDG_STATE_HOME/tonrix/sixtrak.mem)\n",
    },
    {
        .option = OPTION_LIST_MIDI,
        .name = "list-midi",
        .kind = OPTION_FLAG,
        .usage =
            "  --list-midi          list the MIDI devices (input and output paired) and exit\n",
    },
    {
        .option = OPTION_PROBE,
        .name = "probe",
        .kind = OPTION_FLAG,
        .usage =
            "  --probe              with --list-midi: mark the devices where a Six-Trak answers\n",
    },
    {
        .option = OPTION_PACE,
        .name = "pace",
        .kind = OPTION_NUMBER,
        .max = MIDI_PACE_MAX_MS,
        .unit = "milliseconds",
        .choices = "auto",
        .takes = "0 to 10000 milliseconds or auto",
        .shown_default = "0",
        .usage =
            "  --pace MS            pause MS milliseconds (0 to 10000) after each program sent\n"
            "                       to the synthesizer (default: 0); auto: restore finds the\n"
            "                       pause that the synthesizer needs\n",
    },
    {
        .option = OPTION_CHANNEL,
        .name = "channel",
        .kind = OPTION_NUMBER,
        .min = 1,
        .max = 16,
        .shown_default = "1",
        .usage = "  --channel N          the synthesizer's MIDI channel, 1 to 16, for program\n"
                 "                       changes, parameters and notes (default: 1)\n",
    },
    {
        .option = OPTION_REPLY_TIMEOUT,
        .name = "reply-timeout",
        .kind = OPTION_NUMBER,
        .min = MIDI_WAIT_MS,
        .max = MIDI_REPLY_MAX_MS,
        .unit = "milliseconds",
        .shown_default = "180",
        .usage = "  --reply-timeout MS   how long a request waits for the synthesizer's answer\n"
                 "                       to begin, 5 to 10000 ms (default: 180)\n",
    },
    {
        .option = OPTION_PRINTER,
        .name = "printer",
        .path = 1,
        .takes = "a file name or '|command'",
        .shown_default = "tonrix.prn",
        .usage = "  --printer DEST       where printed patch sheets go: a file (appended to), or\n"
                 "                       '|command' to pipe them (default: tonrix.prn)\n",
    },
    {
        .option = OPTION_MOUSE,
        .name = "mouse",
        .kind = OPTION_YES_NO,
        .shown_default = "yes",
        .usage = "  --no-mouse           run as if no mouse were installed\n",
    },
    {
        .option = OPTION_AUDIO,
        .name = "audio",
        .path = 1,
        .choices = "auto|jack|pulse|alsa|none",
        .takes = "auto, jack, pulse, alsa, none or a file name ending in .wav",
        .check = check_wav_name,
        .shown_default = "auto",
        .usage =
            "  --audio OUT          the emulated Six-Trak's sound: jack (ports tonrix:out_1 and\n"
            "                       out_2), pulse (the desktop's sound server), alsa, FILE.wav\n"
            "                       (recorded as it plays), none, or auto (the default: jack\n"
            "                       when a JACK server runs, else pulse, else alsa)\n",
    },
    {
        .option = OPTION_VOLUME,
        .name = "volume",
        .kind = OPTION_NUMBER,
        .min = (int)ENGINE_VOLUME_MIN_DB,
        .max = (int)ENGINE_VOLUME_MAX_DB,
        .unit = "dB",
        .shown_default = "0",
        .usage = "  --volume DB          the emulated Six-Trak's master volume, -60 to 12 dB, on\n"
                 "                       every output and in render (default: 0)\n",
    },
    {
        .option = OPTION_BITS,
        .name = "bits",
        .choices = "16|24|32f",
        .shown_default = "24",
        .usage = "  --bits B             the samples of a WAV file written: 16 (dithered), 24 or\n"
                 "                       32f (float) bits (default: 24)\n",
    },
    {
        .option = OPTION_SPREAD,
        .name = "spread",
        .kind = OPTION_YES_NO,
        .shown_default = "yes",
        .usage = "  --no-spread          the emulated voices exactly alike, without the small\n"
                 "                       differences of an analogue instrument's voices\n",
    },
    {
        .option = OPTION_KEYBOARD,
        .name = "keyboard",
        .takes = "a MIDI port or none",
        .shown_default = "none",
        .usage =
            "  --keyboard PORT      a MIDI input (a master keyboard) whose notes, pitch bend and\n"
            "                       mod wheel are played on the synthesizer, real or emulated\n",
    },
    {
        .option = OPTION_LIBRARY,
        .name = "library",
        .path = 1,
        .takes = "a file name or none",
        .found_default = library_default_path,
        .usage = "  --library FILE       the voice library, or none for no library\n"
                 "                       (default: $XDG_DATA_HOME/tonrix/library.sqlite)\n",
    },
    {
        .option = OPTION_LIBRARY_RECORD,
        .name = "library-record",
        .kind = OPTION_YES_NO,
        .shown_default = "yes",
        .usage = "  --no-library-record  do not record the banks read and written, nor the\n"
                 "                       backups, in the voice library\n",
    },
    {
        .option = OPTION_CONFIG,
        .name = "config",
        .command_line_only = 1,
        .takes = "a file name",
        .usage = "  --config FILE        read the settings from FILE\n"
                 "                       (default: $XDG_CONFIG_HOME/tonrix/tonrix.conf)\n",
    },
    {
        .option = OPTION_SHOW_CONFIG,
        .name = "show-config",
        .kind = OPTION_FLAG,
        .usage = "  --show-config        show each setting, its value and where it came from\n",
    },
    {
        .option = OPTION_HELP,
        .name = "help",
        .kind = OPTION_FLAG,
        .usage = "  -h, --help           show this text and exit\n",
    },
    {
        .option = OPTION_VERSION,
        .name = "version",
        .kind = OPTION_FLAG,
        .usage = "  -V, --version        show the version and exit\n",
    },
};
static_assert(sizeof option_table / sizeof option_table[0] == OPTION_COUNT, "one row per option");

// Each row stands at its option's index.
constexpr bool rows_in_order() {
    for (int o = 0; o < OPTION_COUNT; o++)
        if (option_table[o].option != o) return false;
    return true;
}
static_assert(rows_in_order(), "option_table's rows in the order of enum Option");

// Each row that takes a value can say which ones it takes, and a range holds a number.
constexpr bool rows_said() {
    for (const OptionDef &d : option_table) {
        if (d.kind == OPTION_TEXT && !d.takes && !d.choices) return false;
        if (d.kind == OPTION_NUMBER && d.min > d.max) return false;
        if (d.kind != OPTION_NUMBER && (d.min || d.max || d.unit)) return false;
    }
    return true;
}
static_assert(rows_said(), "option_table: a text row says what it takes, a range is in order");

namespace {

// The options' values as given so far.
struct Options {
    char value[OPTION_COUNT][VALUE_MAX];  // the text given; "yes"/"no" for OPTION_YES_NO
    OptionOrigin origin[OPTION_COUNT];
    int line[OPTION_COUNT];     // ORIGIN_FILE: the line it stands on
    char file[PATH_MAX_BYTES];  // the settings file read, for --show-config
    int file_found;             // 1 when it was there and read
};

Options options = {
    .value = {},
    .origin = {},
    .line = {},
    .file = "",
    .file_found = 0,
};

// The row whose name is the `n` bytes at `name`, or -1.
int find_option(const char *name, size_t n) {
    for (int o = 0; o < OPTION_COUNT; o++)
        if (strlen(option_table[o].name) == n && strncmp(option_table[o].name, name, n) == 0)
            return o;
    return -1;
}

// Whether option o has a key in the settings file.
int in_file(int o) {
    return option_table[o].kind != OPTION_FLAG && !option_table[o].command_line_only;
}

// Whether `value` is one of the words of `choices` ("16|24|32f").
int is_choice(const char *choices, const char *value) {
    size_t n = strlen(value);
    for (const char *c = choices; *c;) {
        size_t len = strcspn(c, "|");
        if (len == n && strncmp(c, value, n) == 0) return 1;
        c += len;
        if (*c == '|') c++;
    }
    return 0;
}

// Whether `value` is a decimal number within the row's range: digits, after a '-' only
// when the range goes below 0.
int in_range(const OptionDef *d, const char *value) {
    int negative = d->min < 0 && value[0] == '-';
    const char *p = value + negative;
    long bound = negative ? -(long)d->min : d->max;
    long n = 0;
    if (*p == 0) return 0;
    for (; *p; p++) {
        if (*p < '0' || *p > '9') return 0;
        n = n * 10 + (*p - '0');
        if (n > bound) return 0;
    }
    if (negative) n = -n;
    return n >= d->min && n <= d->max;
}

}  // namespace

int option_check_value(const OptionDef *d, const char *value) {
    if (value[0] == 0 || strlen(value) >= VALUE_MAX) return -1;
    if (d->choices && is_choice(d->choices, value)) return 0;
    if (d->choices && d->kind == OPTION_TEXT && !d->check) return -1;  // those words only
    if (d->kind == OPTION_NUMBER && !in_range(d, value)) return -1;
    if (d->kind == OPTION_YES_NO && strcmp(value, "yes") != 0 && strcmp(value, "no") != 0)
        return -1;
    return d->check ? d->check(value) : 0;
}

const char *option_takes(const OptionDef *d) {
    static char text[256];
    if (d->takes) return d->takes;
    if (d->kind == OPTION_NUMBER) {
        snprintf(text, sizeof text, "%d to %d%s%s", d->min, d->max, d->unit ? " " : "",
                 d->unit ? d->unit : "");
        return text;
    }
    if (!d->choices) return "yes or no";  // rows_said has every text row say more
    size_t n = 0;
    for (const char *c = d->choices; *c && n < sizeof text;) {
        size_t len = strcspn(c, "|");
        const char *next = c[len] ? c + len + 1 : c + len;
        const char *between = !*next ? "" : strchr(next, '|') ? ", " : " or ";
        n += (size_t)snprintf(text + n, sizeof text - n, "%.*s%s", (int)len, c, between);
        c = next;
    }
    return text;
}

namespace {

void set_value(int o, const char *value, OptionOrigin origin, int line) {
    snprintf(options.value[o], VALUE_MAX, "%s", value);
    options.origin[o] = origin;
    options.line[o] = line;
}

// Takes the option at argv[*i] (--name, --name VALUE, --name=VALUE, --no-name), when it
// is one of the table's. Returns 1 when taken, 0 when it is none of them, -1 after the
// reason on `err`.
int take_option(int argc, char **argv, int *i, FILE *err) {
    const char *a = argv[*i];
    if (strncmp(a, "--", 2) != 0) return 0;
    const char *name = a + 2;
    const char *eq = strchr(name, '=');
    size_t n = eq ? (size_t)(eq - name) : strlen(name);
    int o = find_option(name, n);
    const char *value = nullptr;
    if (o >= 0 && option_table[o].kind == OPTION_YES_NO) {
        value = eq ? eq + 1 : "yes";  // --mouse, or --mouse=yes|no as the settings file has it
    } else if (o < 0 && strncmp(name, "no-", 3) == 0 && !eq) {
        o = find_option(name + 3, n - 3);
        if (o < 0 || option_table[o].kind != OPTION_YES_NO) return 0;
        value = "no";
    }
    if (o < 0) return 0;
    const OptionDef *d = &option_table[o];
    if (d->kind == OPTION_FLAG) {
        if (eq) {
            fprintf(err, "tonrix: --%s takes no value\n", d->name);
            return -1;
        }
        value = "1";
    } else if (!value && eq) {
        value = eq + 1;
    } else if (!value && *i + 1 < argc) {
        value = argv[++*i];
    } else if (!value) {
        fprintf(err, "tonrix: missing value for: --%s\n", d->name);
        return -1;
    }
    if (option_check_value(d, value) != 0) {
        fprintf(err, "tonrix: --%s takes %s: %s\n", d->name, option_takes(d), shown(value));
        return -1;
    }
    set_value(o, value, ORIGIN_COMMAND_LINE, 0);
    return 1;
}

// Cuts blanks off both ends of s in place; returns its start.
char *trim(char *s) {
    while (*s == ' ' || *s == '\t') s++;
    size_t n = strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n'))
        s[--n] = 0;
    return s;
}

// Makes a settings file's value what it stands for, in place: quotes around the whole
// value ("USB MIDI" or 'USB MIDI') are taken off, and a leading "~/" in a file's name is
// the home folder. Returns the value, or nullptr when the home folder's name makes it too
// long.
char *settings_value(int o, char *value, char *expanded, size_t size) {
    size_t n = strlen(value);
    if (n >= 2 && (value[0] == '"' || value[0] == '\'') && value[n - 1] == value[0]) {
        value[n - 1] = 0;
        value++;
    }
    const char *home = getenv("HOME");
    if (!option_table[o].path || strncmp(value, "~/", 2) != 0 || !home || !home[0]) return value;
    int len = snprintf(expanded, size, "%s%s", home, value + 1);
    return len >= 0 && (size_t)len < size ? expanded : nullptr;
}

}  // namespace

int options_machine_option(const char *arg) {
    if (strncmp(arg, "--", 2) != 0) return arg[0] == '-' && arg[1] == 'h' && !arg[2] ? 2 : 0;
    const char *name = arg + 2;
    const char *eq = strchr(name, '=');
    size_t n = eq ? (size_t)(eq - name) : strlen(name);
    int o = find_option(name, n);
    if (o < 0 && strncmp(name, "no-", 3) == 0 && !eq) {
        o = find_option(name + 3, n - 3);
        if (o >= 0 && option_table[o].kind != OPTION_YES_NO) o = -1;
        return o < 0 ? 0 : 2;
    }
    if (o < 0) return 0;
    OptionKind kind = option_table[o].kind;
    return kind == OPTION_TEXT || kind == OPTION_NUMBER ? 1 : 2;
}

void options_reset() {
    for (int o = 0; o < OPTION_COUNT; o++) set_value(o, "", ORIGIN_DEFAULT, 0);
    options.file[0] = 0;
    options.file_found = 0;
}

int options_parse(int argc, char **argv, FILE *err) {
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (strcmp(a, "--") == 0) return i + 1;
        if (a[0] != '-' || a[1] == 0) return i;  // a subcommand (or "-")
        if (strcmp(a, "-h") == 0) return OPTIONS_HELP;
        if (strcmp(a, "-V") == 0) return OPTIONS_VERSION;
        int r = take_option(argc, argv, &i, err);
        if (r < 0) return OPTIONS_USAGE_ERROR;
        if (r == 0 && cli_misplaced_option(argc, argv, i, err)) return OPTIONS_MISPLACED;
        if (r == 0) {
            fprintf(err, "tonrix: unknown option: %s\n", shown(a));
            return OPTIONS_USAGE_ERROR;
        }
        if (option_number(OPTION_HELP)) return OPTIONS_HELP;
        if (option_number(OPTION_VERSION)) return OPTIONS_VERSION;
    }
    return argc;
}

int options_settings_path(char *out, int size) {
    if (options.origin[OPTION_CONFIG] != ORIGIN_DEFAULT) {
        int n = snprintf(out, (size_t)size, "%s", options.value[OPTION_CONFIG]);
        return (n < 0 || n >= size) ? -1 : 0;
    }
    return user_file_path(FOLDER_CONFIG, "tonrix.conf", out, (size_t)size);
}

int options_read_settings(FILE *fp, const char *file_name, FILE *err) {
    char line[LINE_MAX_BYTES];
    const char *name = shown(file_name);
    char expanded[VALUE_MAX];
    for (int number = 1; fgets(line, sizeof line, fp); number++) {
        size_t len = strlen(line);
        if (len == sizeof line - 1 && line[len - 1] != '\n' && !feof(fp)) {
            fprintf(err, "tonrix: %s:%d: line too long\n", name, number);
            return -1;
        }
        // A byte order mark, as some editors put at the start of a UTF-8 file, is no text.
        char *text = trim(number == 1 && strncmp(line, "\xEF\xBB\xBF", 3) == 0 ? line + 3 : line);
        if (text[0] == 0 || text[0] == '#') continue;
        char *eq = strchr(text, '=');
        if (!eq) {
            fprintf(err, "tonrix: %s:%d: not a setting (key = value): %s\n", name, number,
                    shown(text));
            return -1;
        }
        *eq = 0;
        char *key = trim(text);
        char *value = trim(eq + 1);
        int o = find_option(key, strlen(key));
        if (o < 0 || !in_file(o)) {
            fprintf(err, "tonrix: %s:%d: unknown setting: %s\n", name, number, shown(key));
            return -1;
        }
        char *meant = settings_value(o, value, expanded, sizeof expanded);
        if (meant) value = meant;
        const OptionDef *d = &option_table[o];
        if (!meant || option_check_value(d, value) != 0) {
            fprintf(err, "tonrix: %s:%d: %s takes %s: %s\n", name, number, key, option_takes(d),
                    shown(value));
            return -1;
        }
        if (options.origin[o] != ORIGIN_COMMAND_LINE) set_value(o, value, ORIGIN_FILE, number);
    }
    if (ferror(fp)) {
        fprintf(err, "tonrix: %s: cannot be read\n", name);
        return -1;
    }
    return 0;
}

int options_load_file(FILE *err) {
    if (options_settings_path(options.file, sizeof options.file) != 0) {
        options.file[0] = 0;
        return 0;
    }
    // Opened without waiting (a FIFO with no writer would hold every start), and taken
    // only when it is a regular file.
    int fd = open(options.file, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // The default file is there only when the user made one; a file asked for by
        // name must be there.
        if (errno == ENOENT && options.origin[OPTION_CONFIG] == ORIGIN_DEFAULT) return 0;
        fprintf(err, "tonrix: %s: %s\n", shown(options.file), strerror(errno));
        return -1;
    }
    struct stat st;
    FILE *fp = nullptr;
    int r = -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        fprintf(err, "tonrix: %s: not a regular file\n", shown(options.file));
        goto done;
    }
    fp = fdopen(fd, "r");
    if (!fp) {
        fprintf(err, "tonrix: %s: %s\n", shown(options.file), strerror(errno));
        goto done;
    }
    fd = -1;  // the stream holds it now
    options.file_found = 1;
    r = options_read_settings(fp, options.file, err);
done:
    if (fp) fclose(fp);
    if (fd >= 0) close(fd);
    return r;
}

const char *option_text(Option o) {
    if (o < 0 || o >= OPTION_COUNT || options.origin[o] == ORIGIN_DEFAULT) return nullptr;
    return options.value[o];
}

int option_number(Option o) {
    if (o < 0 || o >= OPTION_COUNT) return 0;
    const OptionDef *d = &option_table[o];
    const char *v = options.origin[o] == ORIGIN_DEFAULT ? d->shown_default : options.value[o];
    if (!v || !v[0]) return d->kind == OPTION_NUMBER ? d->min : 0;
    if (d->kind == OPTION_YES_NO) return strcmp(v, "yes") == 0;
    return atoi(v);
}

OptionOrigin option_origin(Option o) {
    if (o < 0 || o >= OPTION_COUNT) return ORIGIN_DEFAULT;
    return options.origin[o];
}

void options_show(FILE *out) {
    if (options.file[0])
        fprintf(out, "settings file: %s%s\n", options.file,
                options.file_found ? "" : " (not there)");
    else
        fprintf(out, "settings file: none (neither XDG_CONFIG_HOME nor HOME is set)\n");
    // Each row's value first: the columns are as wide as their longest key and value.
    static char values[OPTION_COUNT][VALUE_MAX];
    int key_width = 12, value_width = 30;
    for (int o = 0; o < OPTION_COUNT; o++) {
        const OptionDef *d = &option_table[o];
        if (!in_file(o)) continue;
        char *value = values[o];
        if (options.origin[o] != ORIGIN_DEFAULT)
            snprintf(value, VALUE_MAX, "%s", options.value[o]);
        else if (d->shown_default)
            snprintf(value, VALUE_MAX, "%s", d->shown_default);
        else if (!d->found_default || d->found_default(value, VALUE_MAX) != 0)
            snprintf(value, VALUE_MAX, "-");
        if ((int)strlen(d->name) > key_width) key_width = (int)strlen(d->name);
        if ((int)strlen(value) > value_width) value_width = (int)strlen(value);
    }
    for (int o = 0; o < OPTION_COUNT; o++) {
        const OptionDef *d = &option_table[o];
        if (!in_file(o)) continue;
        char origin[PATH_MAX_BYTES + 16];
        switch (options.origin[o]) {
        case ORIGIN_FILE:
            snprintf(origin, sizeof origin, "%s:%d", options.file, options.line[o]);
            break;
        case ORIGIN_COMMAND_LINE:
            snprintf(origin, sizeof origin, "option");
            break;
        default:
            snprintf(origin, sizeof origin, "default");
            break;
        }
        fprintf(out, "%-*s = %-*s  %s\n", key_width, d->name, value_width, values[o], origin);
    }
}

void options_usage(FILE *out) {
    for (int o = 0; o < OPTION_COUNT; o++) fputs(option_table[o].usage, out);
}
