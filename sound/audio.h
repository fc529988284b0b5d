// The emulated Six-Trak's audio output: two JACK ports, the desktop's sound server
// (PulseAudio, or PipeWire's PulseAudio service), ALSA's default device, a WAV file, or
// nothing.
//
// The voice engine runs on the output's own thread (JACK's process callback, RtAudio's
// thread for the sound server and ALSA, or the WAV file's writer). What it plays reaches
// it through two lock-free single-producer queues: one from the thread that feeds the
// instrument (audio_listen, a SixtrakListener), one from the master keyboard's input
// thread (audio_keyboard). Each period the output takes every waiting event first, then
// renders, so an event is heard within one period.
#pragma once

enum AudioKind { AUDIO_NONE, AUDIO_JACK, AUDIO_FILE, AUDIO_PULSE, AUDIO_ALSA, AUDIO_KIND_COUNT };

enum {
    AUDIO_FILE_PERIOD = 256,  // frames the WAV file's writer renders at a time
    AUDIO_CHANNELS = 2,       // out_1 and out_2 carry the same mono voice
};

// How the output plays: for the output open now (the volume and the spread from its next
// period on) and those opened later.
struct AudioSettings {
    float volume_db;  // the master volume, dB (engine_set_volume; 0 by default)
    int no_spread;    // 1: the voices without their analogue spread (engine_set_spread)
    int format;       // a WAV file's samples (WavFormat; 24-bit by default)
};

// Takes the settings *s. From the thread that opens the output.
void audio_configure(const AudioSettings *s);
// Writes the settings taken last into *out (all 0, the defaults, before any): what an
// offline render plays by to sound as the output would.
void audio_settings(AudioSettings *out);

// Opens the output `choice` names: "jack" (client "tonrix", ports out_1 and out_2, joined
// to the machine's playback ports when it has some), "pulse" (a stream on the sound
// server's default output), "alsa" (ALSA's "default" device), "none", or a file name
// ending in ".wav" (48 kHz, two channels, in the settings' format, written as the sound
// plays; replaced if it exists). "auto" or nullptr chooses, when `emulated` (the emulated
// instrument is the cable): jack when a JACK server runs, else pulse, else alsa, else
// none, keeping why for audio_trouble; none when not, and says nothing either way. An
// output named while the emulated instrument is not the cable is opened all the same
// (silent), with a note on stderr. Returns 0, or -1 with a one-line reason on stderr (the
// output is then none).
int audio_open(const char *choice, int emulated);

// Why the emulated instrument is silent after audio_open chose for it and found no output
// that opens: each output's reason ("no JACK server is running; no sound server answers
// (PulseAudio or PipeWire); no ALSA playback device"). "" when an output is open, when one
// was named, and when the instrument is not the cable.
const char *audio_trouble();

// Stops and closes the output (the WAV file gets its lengths). Returns 0, or -1 with a
// reason on stderr when the WAV file could not be written whole.
int audio_close();

// The output open now (AudioKind).
int audio_kind();

// A SixtrakListener: what the instrument plays goes to the engine (while an output is
// open, or after audio_reset). From one thread only.
void audio_listen(void *user, int kind, int a, int b);

// The same from the master keyboard's thread (one thread only), also a SixtrakListener.
void audio_keyboard(void *user, int kind, int a, int b);

// Takes the waiting events and renders `frames` frames into left and right: the output's
// own period. Never allocates, locks or waits. For the outputs, and for tests and
// benchmarks with no output open.
void audio_process(float *left, float *right, int frames);

// Sets the engine up at `rate` with empty queues, as audio_open does. For tests and
// benchmarks with no output open.
void audio_reset(int rate);

// Events dropped because a queue was full, since audio_open or audio_reset.
long audio_dropped();

// How many of audio_listen's events the output has taken so far (in the order they were
// given), since audio_open or audio_reset: the sound of a period rendered after this
// reached n carries the first n. From any thread; for benchmarks.
unsigned audio_taken();
