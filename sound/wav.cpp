// WAV files: RIFF header, "fmt " chunk of 16-bit PCM, one "data" chunk.
#include "sound/wav.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>

namespace {

enum { HEADER_SIZE = 44 };

void put16(unsigned char *p, unsigned v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

void put32(unsigned char *p, unsigned long v) {
    put16(p, (unsigned)(v & 0xFFFF));
    put16(p + 2, (unsigned)(v >> 16));
}

unsigned long get32(const unsigned char *p) {
    return p[0] | (unsigned long)p[1] << 8 | (unsigned long)p[2] << 16 | (unsigned long)p[3] << 24;
}

unsigned get16(const unsigned char *p) { return p[0] | (unsigned)p[1] << 8; }

void make_header(unsigned char *h, int rate, int channels, long frames) {
    unsigned long data = (unsigned long)frames * (unsigned long)channels * 2;
    memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + data);
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, (unsigned)channels);
    put32(h + 24, (unsigned long)rate);
    put32(h + 28, (unsigned long)rate * (unsigned long)channels * 2);
    put16(h + 32, (unsigned)channels * 2);
    put16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    put32(h + 40, data);
}

}  // namespace

int wav_create(WavWriter *w, const char *path, int rate, int channels) {
    *w = WavWriter{nullptr, rate, channels, 0, 0, 0};
    // Without waiting: a named pipe that nothing reads is refused (ENXIO), not waited on.
    int fd = open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat st;
    FILE *fp = nullptr;
    int is_pipe = 0;
    if (fstat(fd, &st) != 0) goto fail;
    is_pipe = S_ISFIFO(st.st_mode);
    if (!is_pipe && !S_ISREG(st.st_mode)) {
        errno = EINVAL;  // a device or the like: no file to record into
        goto fail;
    }
    if (!is_pipe && ftruncate(fd, 0) != 0) goto fail;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fp = fdopen(fd, "wb");
    if (!fp) goto fail;
    // A pipe cannot be rewound: its reader takes the samples to their end.
    return wav_begin(w, fp, rate, channels, is_pipe ? 0 : -1);
fail:
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
}

int wav_begin(WavWriter *w, FILE *fp, int rate, int channels, long frames) {
    *w = WavWriter{nullptr, rate, channels, 0, 0, frames >= 0};
    if (fp == nullptr) return -1;
    unsigned char h[HEADER_SIZE];
    make_header(h, rate, channels, frames >= 0 ? frames : 0);
    if (fwrite(h, 1, sizeof h, fp) != sizeof h) w->failed = 1;
    w->fp = fp;
    return 0;
}

int wav_write(WavWriter *w, const float *samples, long frames) {
    if (w->fp == nullptr) return -1;
    unsigned char buf[1024];
    long total = frames * w->channels, at = 0;
    while (at < total) {
        int n = 0;
        for (; n < (int)sizeof buf / 2 && at < total; n++, at++) {
            float s = samples[at];
            s = s > 1.0f ? 1.0f : (s < -1.0f ? -1.0f : s);
            int v = (int)(s * 32767.0f + (s < 0 ? -0.5f : 0.5f));
            put16(buf + 2 * n, (unsigned)(v & 0xFFFF));
        }
        if (fwrite(buf, 2, (size_t)n, w->fp) != (size_t)n) w->failed = 1;
    }
    w->frames += frames;
    return w->failed ? -1 : 0;
}

int wav_finish(WavWriter *w) {
    if (w->fp == nullptr) return -1;
    unsigned char h[HEADER_SIZE];
    make_header(h, w->rate, w->channels, w->frames);
    if (!w->sized && (fseek(w->fp, 0, SEEK_SET) != 0 || fwrite(h, 1, sizeof h, w->fp) != sizeof h))
        w->failed = 1;
    if (fclose(w->fp) != 0) w->failed = 1;
    w->fp = nullptr;
    return w->failed ? -1 : 0;
}

long wav_read(const char *path, int *rate, int *channels, short *out, long max) {
    FILE *fp = fopen(path, "rb");
    long frames = -1;
    unsigned char h[HEADER_SIZE];
    if (fp == nullptr) return -1;
    if (fread(h, 1, sizeof h, fp) != sizeof h || memcmp(h, "RIFF", 4) != 0 ||
        memcmp(h + 8, "WAVEfmt ", 8) != 0 || get16(h + 20) != 1 || get16(h + 34) != 16 ||
        memcmp(h + 36, "data", 4) != 0 || get16(h + 22) == 0)
        goto done;
    *rate = (int)get32(h + 24);
    *channels = (int)get16(h + 22);
    frames = (long)(get32(h + 40) / (2ul * (unsigned long)*channels));
    for (long i = 0; i < max && i < frames * *channels; i++) {
        unsigned char b[2];
        if (fread(b, 1, 2, fp) != 2) {
            frames = -1;
            goto done;
        }
        out[i] = (short)get16(b);
    }
done:
    fclose(fp);
    return frames;
}
