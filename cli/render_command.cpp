// The render subcommand: one note of a voice, offline, into a WAV file.
#include "cli/cli_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pc/mpu401.h"
#include "sixtrak/sixtrak.h"
#include "sound/render.h"

namespace cmdline {

int run_render(int argc, char **argv) {
    Args a;
    const int allowed = OPT_NOTE | OPT_VELOCITY | OPT_SECONDS | OPT_VOICE;
    if (int r = parse_args(argc, argv, allowed, 2, &a, 1)) return r;
    if (a.help) return fputs(current->usage, stdout), CLI_OK;
    RenderNote note = {.key = 60, .velocity = 0, .seconds = 2.0};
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

}  // namespace cmdline
