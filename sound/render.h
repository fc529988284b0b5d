// Offline renders: one note of one voice into a WAV file, the same samples on every run.
#pragma once

#include <cstdio>

#include "sixtrak/sixtrak.h"

enum {
    RENDER_CHANNELS = 2,     // the two outputs, as the audio ports carry them
    RENDER_TAIL_MAX_S = 15,  // the release is rendered until silent, at most this long
};

// What to play, and how the file takes it. Zero in a field not given is its default.
struct RenderNote {
    int key;                 // 0..127 (default 60)
    int velocity;            // 0 (default): full level, as the instrument's keyboard plays; 1..127:
                             // the level follows it (touch, a preview choice the instrument lacks)
    double seconds;          // how long the note is held (default 2)
    float volume_db = 0.0f;  // the master volume (engine_set_volume), 0 dB by default
    int no_spread = 0;       // 1: the voices without their analogue spread (the spread off)
    int format = 0;          // the WAV file's samples, WavFormat (0: 24-bit, the default)
};

// Plays `note` on the voice whose 36 parameter values are `values`, from a silent engine
// at `rate`: held for note->seconds, then released and rendered until the engine is silent
// (engine_silent; at most RENDER_TAIL_MAX_S more). Writes the mono result to out[0..max-1] and
// returns the number of samples it has (which may exceed max; only max are written).
long render_note(const int *values, const RenderNote *note, int rate, float *out, long max);

// The same into the WAV file `path` (48 kHz, note->format, both channels the same). Returns 0,
// or -1 with a one-line reason in why[0..why_size-1] when the file cannot be written.
int render_to_wav(const int *values, const RenderNote *note, const char *path, char *why,
                  int why_size);
// The same into the open stream fp, which it closes; `path` names it in the reason. A
// stream that cannot be rewound (a pipe) gets the same bytes as a file would.
int render_to_stream(const int *values, const RenderNote *note, FILE *fp, const char *path,
                     char *why, int why_size);
