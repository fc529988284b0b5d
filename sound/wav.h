// WAV files of 16-bit PCM samples, written as a stream and read back whole.
#pragma once

#include <cstdio>

// A WAV file being written. Fill it with wav_create; write frames; wav_finish.
struct WavWriter {
    FILE *fp;      // nullptr when not open
    int rate;      // frames per second
    int channels;  // samples per frame
    long frames;   // frames written so far
    int failed;    // a write failed
    int sized;     // 1: the header holds the length already (wav_finish leaves it)
};

// Creates (or replaces) the file `path` and writes a header for `channels` channels of
// 16-bit samples at `rate`; a named pipe is written as it is (its header's length stays
// 0, as a stream's), opened without waiting. Returns 0, or -1 with errno set when it
// cannot be created, is a pipe that nothing reads (ENXIO) or is no file (EINVAL).
int wav_create(WavWriter *w, const char *path, int rate, int channels);
// The same into the open stream fp, which the writer then owns (wav_finish closes it).
// `frames` is -1 when the length is not known yet (wav_finish puts it into the header),
// or the number of frames that will be written, put into the header now: the way for a
// stream that cannot be rewound, a pipe. Returns 0, or -1 when fp is nullptr.
int wav_begin(WavWriter *w, FILE *fp, int rate, int channels, long frames = -1);

// Appends `frames` frames of interleaved samples, each -1..1 (held there), rounded to
// 16 bits. Returns 0, or -1 when the file did not take them.
int wav_write(WavWriter *w, const float *samples, long frames);

// Puts the lengths into the header (unless it holds them already) and closes the file. Returns 0,
// or -1 when any write or the close failed (the file is closed either way).
int wav_finish(WavWriter *w);

// Reads a 16-bit PCM WAV file: its rate and channel count, and up to `max` samples
// (interleaved) into out. Returns the number of frames in the file, or -1 when it cannot
// be read or is not 16-bit PCM.
long wav_read(const char *path, int *rate, int *channels, short *out, long max);
