// The render subcommand: one note of a voice, offline, into a WAV file.
#include "cli/cli_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pc/mpu401.h"
#include "sixtrak/sixtrak.h"
#include "sound/audio.h"
#include "sound/render.h"
#include "sound/wav.h"

namespace cmdline {

// 1 when st is the file `source` names (nullptr or "": none).
static int is_source(const struct stat &st, const char *source) {
    struct stat src;
    if (!source || !source[0] || stat(source, &src) != 0) return 0;
    return st.st_dev == src.st_dev && st.st_ino == src.st_ino;
}

// Opens `path` to take the rendered file: "-" (standard output) or a named pipe as it is
// (open_stream_output's streams), else a new regular file, or with `force` one that
// exists, cut to nothing once it is open; never the file the voice comes from (`source`),
// under whatever name. Nothing is waited on. *created is 1 when the file is new. Returns
// the stream, or nullptr after saying why not (nothing was changed then).
static FILE *open_output(const char *path, int force, const char *source, int *created) {
    const char *own = "That file holds the voice to be played.";
    struct stat st;
    *created = stat(path, &st) != 0;
    if (!*created && is_source(st, source)) {
        refuse(path, own);
        return nullptr;
    }
    FILE *fp = nullptr;
    OutputKind kind = open_stream_output(path, &fp);
    if (kind != OUTPUT_FILE) {
        *created = 0;  // a stream: no file of ours to take back
        return fp;
    }
    int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (force ? 0 : O_EXCL);
    int fd = open(path, flags, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            refuse(path, bank_texts[BANK_TEXT_EXISTS]);
        else
            say("cannot create %s: %s", path, strerror(errno));
        return nullptr;
    }
    if (fstat(fd, &st) != 0 || is_source(st, source)) {  // a name that changed meanwhile
        refuse(path, own);
        goto fail;
    }
    if (!S_ISREG(st.st_mode)) {  // a name that became something else meanwhile
        refuse(path, "That is not a file, a named pipe or \"-\".");
        goto fail;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (S_ISREG(st.st_mode) && st.st_size > 0 && ftruncate(fd, 0) != 0) {
        say("cannot write %s: %s", path, strerror(errno));
        goto fail;
    }
    fp = fdopen(fd, "wb");
    if (!fp) {
        say("cannot write %s: %s", path, strerror(errno));
        goto fail;
    }
    return fp;
fail:
    close(fd);
    return nullptr;
}

int run_render(Cli *cli, int argc, char **argv) {
    Args a;
    if (int r = parse_args(cli, argc, argv, 2, &a, 1)) return r;
    if (a.help) return fputs(cli->command->usage, stdout), CLI_OK;
    AudioSettings sound;
    audio_settings(&sound);  // the machine's, as the output plays
    RenderNote note = {.key = 60,
                       .velocity = 0,
                       .seconds = 2.0,
                       .volume_db = sound.volume_db,
                       .no_spread = sound.no_spread,
                       .format = sound.format};
    if (a.note && whole_number(a.note, 0, 127, &note.key) != 0)
        return usage_error(cli, "--note wants a key from 0 to 127");
    if (a.velocity && whole_number(a.velocity, 1, 127, &note.velocity) != 0)
        return usage_error(cli, "--velocity wants a velocity from 1 to 127");
    if (a.seconds) {
        char *end;
        note.seconds = strtod(a.seconds, &end);
        if (a.seconds[0] == 0 || *end != 0 || !(note.seconds >= 0 && note.seconds <= 60))
            return usage_error(cli, "--seconds wants a time from 0 to 60 seconds");
    }
    if (a.bits && (note.format = wav_format_named(a.bits)) < 0)
        return usage_error(cli, "--bits wants 16, 24 or 32f");
    if (a.word_count != (a.voice ? 1 : 2))
        return usage_error(
            cli, a.voice ? "--voice N takes only OUT.wav" : "SOURCE and OUT.wav are needed");

    Voice voice;
    static Bank bank;
    static char source[4096];
    source[0] = 0;
    if (a.voice) {
        int v = voice_number(a.voice);
        if (v < 0) return usage_error(cli, "--voice wants a voice number");
        if (attach_cable(cli) != 0) return CLI_USAGE;
        const Sixtrak *synth = mpu_sixtrak();
        if (synth == nullptr) {
            say("--voice plays the emulated Six-Trak's memory; with --midi use FILE:N");
            return CLI_FAILED;
        }
        snprintf(source, sizeof source, "%s", synth->memory_file);
        char nibbles[VOICE_NIBBLES];
        for (int i = 0; i < VOICE_NIBBLES; i++) nibbles[i] = (char)synth->memory[v][i];
        voice_from_nibbles(&voice, nullptr, nibbles);
    } else if (file_voice(cli, a.words[0], &voice, &bank) != 0) {
        return CLI_FAILED;
    } else {
        const char *colon = strrchr(a.words[0], ':');
        snprintf(source, sizeof source, "%.*s", (int)(colon - a.words[0]), a.words[0]);
        if (strcmp(source, "-") == 0) source[0] = 0;  // standard input is no file to keep
    }
    int values[PARAM_COUNT];
    for (int i = 0; i < PARAM_COUNT; i++) values[i] = voice.values[i];
    const char *out = a.words[a.word_count - 1];
    int created = 0;
    FILE *fp = open_output(out, a.force, source, &created);
    if (!fp) return CLI_FAILED;
    char why[TEXT_SIZE * 2];
    if (render_to_stream(values, &note, fp, path_shown(out, 1), why, sizeof why) != 0) {
        if (errno == EPIPE && strcmp(out, "-") == 0) return CLI_BROKEN_PIPE;
        say("%s", why);
        if (created) unlink(out);  // no part of a file is left behind
        return CLI_FAILED;
    }
    return CLI_OK;
}

}  // namespace cmdline
