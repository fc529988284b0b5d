// Offline renders of one note.
#include "sound/render.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sound/engine.h"
#include "sound/wav.h"
#include "voice/voice.h"

const char render_usage[] =
    "usage: tonrix render [--note K] [--velocity V] [--seconds S] SOURCE OUT.wav\n"
    "\n"
    "Plays one note of a voice offline into OUT.wav (48 kHz, 16-bit, two channels): held\n"
    "for S seconds, then released until silent.\n"
    "\n"
    "  SOURCE           --voice N (program N of the emulated Six-Trak's memory) or\n"
    "                   FILE:N (voice N of a voice bank file)\n"
    "  --note K         the key, 0..127 (default 60)\n"
    "  --velocity V     1..127 (default 100)\n"
    "  --seconds S      how long the note is held, 0..60 (default 2)\n"
    "  --synth-memory FILE  the emulated Six-Trak's memory for --voice\n";

namespace {

enum { CHUNK = 1024 };

// Runs the engine through the note, handing each chunk of samples to `take`; stops early
// when take returns -1. Returns the number of samples made.
template <typename Take>
long play(const int *values, const RenderNote *note, int rate, Take take)
{
    static Engine engine;  // large: kept off the stack
    Engine *e = &engine;
    engine_init(e, rate);
    engine_set_voice(e, values);
    engine_event(e, SIXTRAK_SOUND_NOTE_ON, note->key, note->velocity);
    long held = (long)(note->seconds * rate + 0.5);
    long tail_max = (long)RENDER_TAIL_MAX_S * rate;
    long made = 0, tail = 0;
    float buf[CHUNK];
    while (made < held) {
        int n = held - made < CHUNK ? (int)(held - made) : CHUNK;
        engine_render(e, buf, n);
        if (take(buf, n) != 0) return made;
        made += n;
    }
    engine_event(e, SIXTRAK_SOUND_NOTE_OFF, note->key, 0);
    while (engine_voices_sounding(e) > 0 && tail < tail_max) {
        int n = tail_max - tail < CHUNK ? (int)(tail_max - tail) : CHUNK;
        engine_render(e, buf, n);
        if (take(buf, n) != 0) return made;
        made += n;
        tail += n;
    }
    return made;
}

// Parses a whole decimal number within lo..hi. Returns 0, or -1.
int parse_int(const char *text, int lo, int hi, int *out)
{
    char *end;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (text[0] == 0 || *end != 0 || errno != 0 || v < lo || v > hi) return -1;
    *out = (int)v;
    return 0;
}

int usage_error(const char *why, const char *arg)
{
    fprintf(stderr, "tonrix render: %s%s%s\n\n%s", why, arg ? ": " : "", arg ? arg : "",
            render_usage);
    return 2;
}

// Reads voice n of the bank file `path` into its 36 values. Returns 0, or -1 with the
// reason on stderr.
int bank_voice(const char *path, int n, int *values)
{
    FILE *fp = fopen(path, "rb");
    if (fp == nullptr) {
        fprintf(stderr, "tonrix: cannot open %s: %s\n", path, strerror(errno));
        return -1;
    }
    int first = read_number(fp), last = read_number(fp);
    int status = -1;
    char data[32];
    long at = VOICE_HEADER_SIZE + (long)(n - first) * VOICE_RECORD_SIZE;
    if (n < first || n > last) {
        fprintf(stderr, "tonrix: %s holds voices %d to %d, not %d\n", path, first, last, n);
    } else if (fseek(fp, at, SEEK_SET) != 0) {
        fprintf(stderr, "tonrix: cannot read voice %d of %s\n", n, path);
    } else {
        read_voice_record(data, fp);
        unsigned char nibbles[SIXTRAK_NIBBLES];
        for (int i = 0; i < SIXTRAK_NIBBLES; i++) nibbles[i] = (unsigned char)(data[i] & 0x0F);
        sixtrak_unpack(nibbles, values);
        status = 0;
    }
    fclose(fp);
    return status;
}

}  // namespace

long render_note(const int *values, const RenderNote *note, int rate, float *out, long max)
{
    long at = 0;
    return play(values, note, rate, [&](const float *buf, int n) {
        for (int i = 0; i < n && at < max; i++) out[at++] = buf[i];
        return 0;
    });
}

int render_to_wav(const int *values, const RenderNote *note, const char *path, char *why,
                  int why_size)
{
    WavWriter w;
    if (wav_create(&w, path, ENGINE_RATE, RENDER_CHANNELS) != 0) {
        snprintf(why, (size_t)why_size, "cannot create %s: %s", path, strerror(errno));
        return -1;
    }
    float frames[(int)CHUNK * (int)RENDER_CHANNELS];
    play(values, note, ENGINE_RATE, [&](const float *buf, int n) {
        for (int i = 0; i < n; i++)
            for (int c = 0; c < RENDER_CHANNELS; c++) frames[i * RENDER_CHANNELS + c] = buf[i];
        return wav_write(&w, frames, n);
    });
    if (wav_finish(&w) != 0) {
        snprintf(why, (size_t)why_size, "cannot write %s: %s", path, strerror(errno));
        return -1;
    }
    return 0;
}

int render_main(int argc, char **argv, const char *synth_memory)
{
    RenderNote note = {60, 100, 2.0};
    int voice = -1;
    const char *words[2];
    int nwords = 0;
    for (int i = 0; i < argc; i++) {
        const char *a = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        int takes = strcmp(a, "--note") == 0 || strcmp(a, "--velocity") == 0 ||
                    strcmp(a, "--seconds") == 0 || strcmp(a, "--voice") == 0 ||
                    strcmp(a, "--synth-memory") == 0;
        if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            fputs(render_usage, stdout);
            return 0;
        }
        if (takes && value == nullptr) return usage_error("missing value for", a);
        if (strcmp(a, "--note") == 0) {
            if (parse_int(value, 0, 127, &note.key) != 0) return usage_error("bad key", value);
        } else if (strcmp(a, "--velocity") == 0) {
            if (parse_int(value, 1, 127, &note.velocity) != 0)
                return usage_error("bad velocity", value);
        } else if (strcmp(a, "--seconds") == 0) {
            char *end;
            note.seconds = strtod(value, &end);
            if (value[0] == 0 || *end != 0 || !(note.seconds >= 0 && note.seconds <= 60))
                return usage_error("bad seconds", value);
        } else if (strcmp(a, "--synth-memory") == 0) {
            synth_memory = value;
        } else if (strcmp(a, "--voice") == 0) {
            if (parse_int(value, 0, SIXTRAK_PROGRAMS - 1, &voice) != 0)
                return usage_error("bad voice number", value);
        } else if (a[0] == '-' && a[1] != 0) {
            return usage_error("unknown option", a);
        } else if (nwords < 2) {
            words[nwords++] = a;
            continue;
        } else {
            return usage_error("too many arguments", a);
        }
        i++;
    }
    int need = voice >= 0 ? 1 : 2;
    if (nwords != need) return usage_error(nwords < need ? "missing SOURCE or OUT.wav" : "two sources", nullptr);
    const char *out = words[need - 1];

    int values[SIXTRAK_PARAMS];
    if (voice >= 0) {
        static Sixtrak synth;
        if (sixtrak_open(&synth, synth_memory) != 0) return 1;
        sixtrak_unpack(synth.memory[voice], values);
    } else {
        const char *source = words[0];
        const char *colon = strrchr(source, ':');
        int n;
        if (colon == nullptr || parse_int(colon + 1, 0, 99, &n) != 0)
            return usage_error("SOURCE must be --voice N or FILE:N", source);
        std::string path(source, (size_t)(colon - source));
        if (bank_voice(path.c_str(), n, values) != 0) return 1;
    }
    char why[512];
    if (render_to_wav(values, &note, out, why, sizeof why) != 0) {
        fprintf(stderr, "tonrix: %s\n", why);
        return 1;
    }
    return 0;
}
