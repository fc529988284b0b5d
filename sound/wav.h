// WAV files of 16-bit or 24-bit PCM or 32-bit float samples, written as a stream and read
// back whole.
#pragma once

#include <cstdio>

// The sample formats a WAV file is written in.
enum WavFormat {
    WAV_PCM24,    // 24-bit PCM, the default
    WAV_PCM16,    // 16-bit PCM, with TPDF dither
    WAV_FLOAT32,  // 32-bit IEEE float, as rendered
    WAV_FORMAT_COUNT
};

// A WAV file being written. Fill it with wav_create; write frames; wav_finish.
struct WavWriter {
    FILE *fp;         // nullptr when not open
    int rate;         // frames per second
    int channels;     // samples per frame
    int format;       // WavFormat
    long frames;      // frames written so far
    int failed;       // a write failed
    int sized;        // 1: the header holds the length already (wav_finish leaves it)
    unsigned dither;  // the dither's random state (the same every file)
};

// The format `name` names: "16", "24" or "32f". Returns the WavFormat, or -1 for another
// name.
int wav_format_named(const char *name);
// The name of `format` ("16", "24", "32f"), or "" for none.
const char *wav_format_name(int format);

// Creates (or replaces) the file `path` and writes a header for `channels` channels of
// samples at `rate` in `format`; a named pipe is written as it is (its header's length
// stays 0, as a stream's), opened without waiting. Returns 0, or -1 with errno set when it
// cannot be created, is a pipe that nothing reads (ENXIO) or is no file (EINVAL).
int wav_create(WavWriter *w, const char *path, int rate, int channels, int format = WAV_PCM24);
// The same into the open stream fp, which the writer then owns (wav_finish closes it).
// `frames` is -1 when the length is not known yet (wav_finish puts it into the header),
// or the number of frames that will be written, put into the header now: the way for a
// stream that cannot be rewound, a pipe. Returns 0, or -1 when fp is nullptr.
int wav_begin(WavWriter *w, FILE *fp, int rate, int channels, long frames = -1,
              int format = WAV_PCM24);

// Appends `frames` frames of interleaved samples, each -1..1 (held there): rounded to 24
// bits; or to 16 bits after a triangular dither of one step either way (digital silence,
// a sample of exactly 0, stays 0); or as they are in float. Returns 0, or -1 when the file
// did not take them.
int wav_write(WavWriter *w, const float *samples, long frames);

// Puts the lengths into the header (unless it holds them already) and closes the file. Returns 0,
// or -1 when any write or the close failed (the file is closed either way).
int wav_finish(WavWriter *w);

// Reads a WAV file of one of the formats: its rate, channel count and format, and up to
// `max` samples (interleaved, each as written: a PCM step is 1 / 32767 or 1 / 8388607)
// into out. Returns the number of frames in the file, or -1 when it cannot be read or
// is in no format of these.
long wav_read(const char *path, int *rate, int *channels, int *format, float *out, long max);
