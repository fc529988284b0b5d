// WAV files: RIFF header, a "fmt " chunk (PCM, or IEEE float with a "fact" chunk), one
// "data" chunk.
#include "sound/wav.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

enum { HEADER_MAX = 58 };  // the float header's size; PCM's is 44

// Each format's tag, bits per sample and header size.
struct FormatInfo {
    const char *name;
    unsigned tag;  // 1 PCM, 3 IEEE float
    int bits;
    int header;
};
constexpr FormatInfo formats[] = {{"24", 1, 24, 44}, {"16", 1, 16, 44}, {"32f", 3, 32, 58}};
static_assert(sizeof formats / sizeof formats[0] == WAV_FORMAT_COUNT);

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

// Writes the header of `format` into h; returns its size.
int make_header(unsigned char *h, int rate, int channels, int format, long frames) {
    const FormatInfo &f = formats[format];
    unsigned bytes = (unsigned)f.bits / 8;
    unsigned long data = (unsigned long)frames * (unsigned long)channels * bytes;
    int fmt_size = f.tag == 3 ? 18 : 16;
    memcpy(h, "RIFF", 4);
    put32(h + 4, (unsigned long)(f.header - 8) + data);
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, (unsigned long)fmt_size);
    put16(h + 20, f.tag);
    put16(h + 22, (unsigned)channels);
    put32(h + 24, (unsigned long)rate);
    put32(h + 28, (unsigned long)rate * (unsigned long)channels * bytes);
    put16(h + 32, (unsigned)channels * bytes);
    put16(h + 34, (unsigned)f.bits);
    unsigned char *p = h + 36;
    if (f.tag == 3) {
        put16(p, 0);  // no extension
        memcpy(p + 2, "fact", 4);
        put32(p + 6, 4);
        put32(p + 10, (unsigned long)frames);
        p += 14;
    }
    memcpy(p, "data", 4);
    put32(p + 4, data);
    return f.header;
}

// A uniform random number in 0..1 from the dither's state.
float uniform(unsigned *state) {
    unsigned x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x;
    return (float)(x >> 8) * (1.0f / 16777216.0f);
}

}  // namespace

int wav_format_named(const char *name) {
    for (int i = 0; i < WAV_FORMAT_COUNT; i++)
        if (strcmp(name, formats[i].name) == 0) return i;
    return -1;
}

const char *wav_format_name(int format) {
    return format >= 0 && format < WAV_FORMAT_COUNT ? formats[format].name : "";
}

int wav_create(WavWriter *w, const char *path, int rate, int channels, int format) {
    *w = WavWriter{nullptr, rate, channels, format, 0, 0, 0, 0};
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
    return wav_begin(w, fp, rate, channels, is_pipe ? 0 : -1, format);
fail:
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
}

int wav_begin(WavWriter *w, FILE *fp, int rate, int channels, long frames, int format) {
    if (format < 0 || format >= WAV_FORMAT_COUNT) format = WAV_PCM24;
    *w = WavWriter{nullptr, rate, channels, format, 0, 0, frames >= 0, 0x2545F491u};
    if (fp == nullptr) return -1;
    unsigned char h[HEADER_MAX];
    int size = make_header(h, rate, channels, format, frames >= 0 ? frames : 0);
    if (fwrite(h, 1, (size_t)size, fp) != (size_t)size) w->failed = 1;
    w->fp = fp;
    return 0;
}

int wav_write(WavWriter *w, const float *samples, long frames) {
    if (w->fp == nullptr) return -1;
    unsigned char buf[1200];
    const int bytes = formats[w->format].bits / 8;
    long total = frames * w->channels, at = 0;
    while (at < total) {
        int n = 0;
        for (; n < (int)sizeof buf / bytes && at < total; n++, at++) {
            float s = samples[at];
            s = s > 1.0f ? 1.0f : (s < -1.0f ? -1.0f : s);
            unsigned char *p = buf + n * bytes;
            if (w->format == WAV_FLOAT32) {
                unsigned u;
                memcpy(&u, &s, 4);
                put32(p, u);
            } else if (w->format == WAV_PCM24) {
                long v = lrintf(s * 8388607.0f);
                put16(p, (unsigned)(v & 0xFFFF));
                p[2] = (unsigned char)((unsigned long)v >> 16);
            } else {
                float x = s * 32767.0f;
                if (s != 0.0f) x += uniform(&w->dither) - uniform(&w->dither);  // triangular, +-1
                long v = lrintf(x);
                v = v > 32767 ? 32767 : (v < -32767 ? -32767 : v);
                put16(p, (unsigned)(v & 0xFFFF));
            }
        }
        if (fwrite(buf, (size_t)bytes, (size_t)n, w->fp) != (size_t)n) w->failed = 1;
    }
    w->frames += frames;
    return w->failed ? -1 : 0;
}

int wav_finish(WavWriter *w) {
    if (w->fp == nullptr) return -1;
    unsigned char h[HEADER_MAX];
    int size = make_header(h, w->rate, w->channels, w->format, w->frames);
    if (!w->sized &&
        (fseek(w->fp, 0, SEEK_SET) != 0 || fwrite(h, 1, (size_t)size, w->fp) != (size_t)size))
        w->failed = 1;
    if (fclose(w->fp) != 0) w->failed = 1;
    w->fp = nullptr;
    return w->failed ? -1 : 0;
}

long wav_read(const char *path, int *rate, int *channels, int *format, float *out, long max) {
    FILE *fp = fopen(path, "rb");
    long frames = -1;
    unsigned char h[12], c[8], fmt[18];
    int have_fmt = 0, f = -1, bytes = 0;
    if (fp == nullptr) return -1;
    if (fread(h, 1, sizeof h, fp) != sizeof h || memcmp(h, "RIFF", 4) != 0 ||
        memcmp(h + 8, "WAVE", 4) != 0)
        goto done;
    // The chunks up to "data": "fmt " read, any other passed over.
    while (fread(c, 1, sizeof c, fp) == sizeof c) {
        unsigned long size = get32(c + 4);
        if (memcmp(c, "data", 4) == 0) {
            if (!have_fmt) goto done;
            frames = (long)(size / ((unsigned long)bytes * (unsigned long)*channels));
            break;
        }
        if (memcmp(c, "fmt ", 4) == 0 && size >= 16 && size <= sizeof fmt) {
            if (fread(fmt, 1, size, fp) != size) goto done;
            for (int i = 0; i < WAV_FORMAT_COUNT; i++)
                if (get16(fmt) == formats[i].tag && (int)get16(fmt + 14) == formats[i].bits) f = i;
            if (f < 0 || get16(fmt + 2) == 0) goto done;
            *rate = (int)get32(fmt + 4);
            *channels = (int)get16(fmt + 2);
            *format = f;
            bytes = formats[f].bits / 8;
            have_fmt = 1;
        } else if (fseek(fp, (long)(size + (size & 1)), SEEK_CUR) != 0) {
            goto done;
        }
    }
    for (long i = 0; frames >= 0 && i < max && i < frames * *channels; i++) {
        unsigned char b[4];
        if (fread(b, 1, (size_t)bytes, fp) != (size_t)bytes) {
            frames = -1;
            break;
        }
        if (f == WAV_FLOAT32) {
            unsigned u = (unsigned)get32(b);
            memcpy(&out[i], &u, 4);
        } else if (f == WAV_PCM24) {
            long v = (long)(b[0] | (unsigned long)b[1] << 8 | (unsigned long)b[2] << 16);
            if (v & 0x800000L) v -= 0x1000000L;
            out[i] = (float)v / 8388607.0f;
        } else {
            out[i] = (float)(short)get16(b) / 32767.0f;
        }
    }
done:
    fclose(fp);
    return frames;
}
