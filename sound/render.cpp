// Offline renders of one note.
#include "sound/render.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sound/engine.h"
#include "sound/wav.h"

namespace {

enum { CHUNK = 1024 };

// Runs the engine through the note, handing each chunk of samples to `take`; stops early
// when take returns -1. Returns the number of samples made.
template <typename Take>
long play(const int *values, const RenderNote *note, int rate, Take take) {
    Engine engine;
    Engine *e = &engine;
    engine_init(e, rate);
    engine_set_voice(e, values);
    engine_set_touch(e, note->velocity > 0);
    engine_set_volume(e, note->volume_db);
    engine_set_spread(e, !note->no_spread);
    engine_event(e, SIXTRAK_SOUND_NOTE_ON, note->key, note->velocity > 0 ? note->velocity : 127);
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
    while (!engine_silent(e) && tail < tail_max) {
        int n = tail_max - tail < CHUNK ? (int)(tail_max - tail) : CHUNK;
        engine_render(e, buf, n);
        if (take(buf, n) != 0) return made;
        made += n;
        tail += n;
    }
    return made;
}

}  // namespace

long render_note(const int *values, const RenderNote *note, int rate, float *out, long max) {
    long at = 0;
    return play(values, note, rate, [&](const float *buf, int n) {
        for (int i = 0; i < n && at < max; i++) out[at++] = buf[i];
        return 0;
    });
}

// Plays the note into the WAV writer w, begun, and finishes it. Returns 0, or -1 with the
// reason when the file did not take the samples.
static int render_into(WavWriter *w, const int *values, const RenderNote *note, const char *path,
                       char *why, int why_size) {
    float frames[(int)CHUNK * (int)RENDER_CHANNELS];
    play(values, note, ENGINE_RATE, [&](const float *buf, int n) {
        for (int i = 0; i < n; i++)
            for (int c = 0; c < RENDER_CHANNELS; c++) frames[i * RENDER_CHANNELS + c] = buf[i];
        return wav_write(w, frames, n);
    });
    if (wav_finish(w) != 0) {
        snprintf(why, (size_t)why_size, "cannot write %s: %s", path, strerror(errno));
        return -1;
    }
    return 0;
}

int render_to_wav(const int *values, const RenderNote *note, const char *path, char *why,
                  int why_size) {
    WavWriter w;
    if (wav_create(&w, path, ENGINE_RATE, RENDER_CHANNELS, note->format) != 0) {
        snprintf(why, (size_t)why_size, "cannot create %s: %s", path, strerror(errno));
        return -1;
    }
    return render_into(&w, values, note, path, why, why_size);
}

int render_to_stream(const int *values, const RenderNote *note, FILE *fp, const char *path,
                     char *why, int why_size) {
    WavWriter w;
    // A stream that cannot be rewound (a pipe) takes its header with the length first:
    // the note is played once to count its frames, and again into the stream.
    long frames = -1;
    if (fp && lseek(fileno(fp), 0, SEEK_CUR) < 0)
        frames = render_note(values, note, ENGINE_RATE, nullptr, 0);
    if (wav_begin(&w, fp, ENGINE_RATE, RENDER_CHANNELS, frames, note->format) != 0) {
        snprintf(why, (size_t)why_size, "cannot write %s", path);
        return -1;
    }
    return render_into(&w, values, note, path, why, why_size);
}
