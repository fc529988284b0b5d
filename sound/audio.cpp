// The audio outputs: JACK, the WAV file's writer thread, none; the desktop's are in
// sound/audio_desktop.cpp.
#include "sound/audio.h"

#include <jack/jack.h>
#include <pthread.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "sound/audio_desktop.h"
#include "sound/engine.h"
#include "sound/event_queue.h"
#include "sound/wav.h"
#include "text/text_shown.h"

namespace {

// The output's state.
struct Audio {
    int kind;                    // AudioKind
    Engine engine;               // touched by the output's thread only while open
    SoundQueue from_instrument;  // audio_listen's events
    SoundQueue from_keyboard;    // audio_keyboard's events
    jack_client_t *client;       // JACK: the client, nullptr when none
    jack_port_t *port[AUDIO_CHANNELS];
    WavWriter wav;                 // FILE: the file
    pthread_t writer;              // FILE: the thread writing it
    std::atomic<int> stop;         // FILE: the writer is to end
    int write_failed;              // FILE: a write failed
    int live;                      // something takes the queues' events
    int format;                    // FILE: the samples' WavFormat (audio_configure's)
    std::atomic<float> volume_db;  // the master volume, for the output's thread to take
    std::atomic<int> no_spread;    // the spread off, for the same
    float volume_taken;            // output's thread: what it has given the engine
    int spread_taken;
};

Audio audio;  // all zero at start: no output open, nothing taking events

void silent(const char *) {}

void drain(SoundQueue *q) {
    SoundEvent ev;
    while (sound_queue_pop(q, &ev) == 0) engine_event(&audio.engine, ev.kind, ev.a, ev.b);
}

int jack_process(jack_nframes_t frames, void *) {
    float *left = (float *)jack_port_get_buffer(audio.port[0], frames);
    float *right = (float *)jack_port_get_buffer(audio.port[1], frames);
    audio_process(left, right, (int)frames);
    return 0;
}

// Opens the JACK client and its ports and starts them. Returns 0, or -1 with the reason
// in why (quiet: JACK's own messages are held back).
int open_jack(int quiet, char *why, int why_size) {
    jack_status_t status;
    if (quiet) {
        jack_set_error_function(silent);
        jack_set_info_function(silent);
    }
    audio.client = jack_client_open("tonrix", JackNoStartServer, &status);
    if (audio.client == nullptr) {
        snprintf(why, (size_t)why_size, "no JACK server is running");
        return -1;
    }
    audio_reset((int)jack_get_sample_rate(audio.client));
    const char *names[AUDIO_CHANNELS] = {"out_1", "out_2"};
    for (int c = 0; c < AUDIO_CHANNELS; c++) {
        audio.port[c] = jack_port_register(audio.client, names[c], JACK_DEFAULT_AUDIO_TYPE,
                                           JackPortIsOutput, 0);
        if (audio.port[c] == nullptr) {
            snprintf(why, (size_t)why_size, "cannot make the JACK port %s", names[c]);
            goto fail;
        }
    }
    if (jack_set_process_callback(audio.client, jack_process, nullptr) != 0 ||
        jack_activate(audio.client) != 0) {
        snprintf(why, (size_t)why_size, "cannot start the JACK client");
        goto fail;
    }
    {
        // Joined to the first two playback ports, when the machine has them.
        const char **playback = jack_get_ports(audio.client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                               JackPortIsPhysical | JackPortIsInput);
        for (int c = 0; playback != nullptr && c < AUDIO_CHANNELS && playback[c] != nullptr; c++)
            jack_connect(audio.client, jack_port_name(audio.port[c]), playback[c]);
        if (playback != nullptr) jack_free(playback);
    }
    return 0;
fail:
    jack_client_close(audio.client);
    audio.client = nullptr;
    audio.live = 0;
    return -1;
}

void add_us(struct timespec *t, long us) {
    t->tv_nsec += us * 1000;
    while (t->tv_nsec >= 1000000000L) {
        t->tv_nsec -= 1000000000L;
        t->tv_sec++;
    }
}

// The WAV file's writer: one period every period's time, on the monotonic clock; late
// periods are caught up so the file keeps time with the music.
void *file_writer(void *) {
    float left[AUDIO_FILE_PERIOD], right[AUDIO_FILE_PERIOD];
    float frames[AUDIO_FILE_PERIOD * AUDIO_CHANNELS];
    const long period_us = (long)AUDIO_FILE_PERIOD * 1000000L / ENGINE_RATE;
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    while (!audio.stop.load()) {
        add_us(&next, period_us);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
        audio_process(left, right, AUDIO_FILE_PERIOD);
        for (int i = 0; i < AUDIO_FILE_PERIOD; i++) {
            frames[2 * i] = left[i];
            frames[2 * i + 1] = right[i];
        }
        if (wav_write(&audio.wav, frames, AUDIO_FILE_PERIOD) != 0) audio.write_failed = 1;
    }
    return nullptr;
}

int ends_with_wav(const char *s) {
    size_t n = strlen(s);
    return n > 4 && strcasecmp(s + n - 4, ".wav") == 0;
}

}  // namespace

void audio_configure(const AudioSettings *s) {
    audio.volume_db.store(s->volume_db);
    audio.no_spread.store(s->no_spread);
    audio.format = s->format;
}

void audio_settings(AudioSettings *out) {
    *out = AudioSettings{audio.volume_db.load(), audio.no_spread.load(), audio.format};
}

void audio_reset(int rate) {
    engine_init(&audio.engine, rate);
    audio.volume_taken = 0.0f;
    audio.spread_taken = 1;
    sound_queue_reset(&audio.from_instrument);
    sound_queue_reset(&audio.from_keyboard);
    audio.live = 1;
}

void audio_process(float *left, float *right, int frames) {
    drain(&audio.from_instrument);
    drain(&audio.from_keyboard);
    float volume = audio.volume_db.load(std::memory_order_relaxed);
    int spread = !audio.no_spread.load(std::memory_order_relaxed);
    if (volume != audio.volume_taken) engine_set_volume(&audio.engine, audio.volume_taken = volume);
    if (spread != audio.spread_taken) engine_set_spread(&audio.engine, audio.spread_taken = spread);
    engine_render(&audio.engine, left, frames);
    memcpy(right, left, sizeof left[0] * (size_t)frames);
}

int audio_open(const char *choice, int emulated) {
    char why[256];
    audio_close();
    desktop_clear_trouble();
    if (choice == nullptr || strcmp(choice, "auto") == 0) {
        if (emulated && open_jack(1, why, sizeof why) == 0)
            audio.kind = AUDIO_JACK;
        else if (emulated)
            audio.kind = desktop_open_first(why);
        return 0;
    }
    if (strcmp(choice, "none") == 0) return 0;
    if (!emulated)
        fprintf(stderr,
                "tonrix: --audio %s: the emulated Six-Trak is not on the cable; "
                "nothing will sound\n",
                choice);
    if (strcmp(choice, "jack") == 0) {
        if (open_jack(0, why, sizeof why) != 0) {
            fprintf(stderr, "tonrix: --audio jack: %s\n", why);
            return -1;
        }
        audio.kind = AUDIO_JACK;
        return 0;
    }
    if (strcmp(choice, "pulse") == 0 || strcmp(choice, "alsa") == 0) {
        int kind = choice[0] == 'p' ? AUDIO_PULSE : AUDIO_ALSA;
        if (desktop_open(kind, why, sizeof why) != 0) {
            fprintf(stderr, "tonrix: --audio %s: %s\n", choice, why);
            return -1;
        }
        audio.kind = kind;
        return 0;
    }
    if (!ends_with_wav(choice)) {
        fprintf(stderr,
                "tonrix: --audio takes auto, jack, pulse, alsa, none or a file name ending in "
                ".wav: %s\n",
                text_shown(choice));
        return -1;
    }
    audio_reset(ENGINE_RATE);
    if (wav_create(&audio.wav, choice, ENGINE_RATE, AUDIO_CHANNELS, audio.format) != 0) {
        const char *reason = errno == ENXIO    ? "no program reads from that pipe"
                             : errno == EINVAL ? "not a file or a named pipe"
                                               : strerror(errno);
        fprintf(stderr, "tonrix: --audio: cannot create %s: %s\n", text_shown(choice), reason);
        audio.live = 0;
        return -1;
    }
    audio.stop.store(0);
    audio.write_failed = 0;
    if (pthread_create(&audio.writer, nullptr, file_writer, nullptr) != 0) {
        fprintf(stderr, "tonrix: --audio: cannot start writing %s\n", text_shown(choice));
        wav_finish(&audio.wav);
        audio.live = 0;
        return -1;
    }
    audio.kind = AUDIO_FILE;
    return 0;
}

int audio_close() {
    int status = 0;
    if (audio.kind == AUDIO_JACK) {
        jack_deactivate(audio.client);
        jack_client_close(audio.client);
        audio.client = nullptr;
    } else if (audio.kind == AUDIO_PULSE || audio.kind == AUDIO_ALSA) {
        desktop_close();
    } else if (audio.kind == AUDIO_FILE) {
        audio.stop.store(1);
        pthread_join(audio.writer, nullptr);
        if (wav_finish(&audio.wav) != 0 || audio.write_failed) {
            fprintf(stderr, "tonrix: --audio: the sound file could not be written whole\n");
            status = -1;
        }
    }
    audio.kind = AUDIO_NONE;
    audio.live = 0;
    return status;
}

int audio_kind() { return audio.kind; }

void audio_listen(void *, int kind, int a, int b) {
    if (audio.live) sound_queue_push(&audio.from_instrument, kind, a, b);
}

void audio_keyboard(void *, int kind, int a, int b) {
    if (audio.live) sound_queue_push(&audio.from_keyboard, kind, a, b);
}

unsigned audio_taken() { return audio.from_instrument.head.load(); }

long audio_dropped() {
    return audio.from_instrument.dropped.load() + audio.from_keyboard.dropped.load();
}
