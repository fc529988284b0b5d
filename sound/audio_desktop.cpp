// The desktop's outputs through RtAudio: the sound server (PulseAudio, or PipeWire's
// PulseAudio service) and ALSA's default device. RtAudio's own thread calls render for
// each period, which takes the waiting events and renders the engine (audio_process).
#include "sound/audio_desktop.h"

#include <RtAudio.h>
#include <alsa/asoundlib.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "sound/audio.h"
#include "sound/engine.h"

namespace {

enum {
    DESKTOP_PERIOD = 512,  // frames RtAudio asks for at a time (10.7 ms at 48 kHz)
    DESKTOP_BUFFERS = 4,   // periods the server or device may hold: the latency's bound
    TROUBLE_SIZE = 512,
};

// The desktop output's state.
struct Desktop {
    RtAudio *rt;                 // the open stream's owner, nullptr when none is open
    int kind;                    // the AudioKind open, AUDIO_NONE when none
    char trouble[TROUBLE_SIZE];  // why nothing sounds (desktop_open_first), "" when it does
};

Desktop desktop;  // all zero at start: nothing open, no trouble

// RtAudio's period: planar buffers, the left channel's frames then the right's.
int render(void *out, void *, unsigned frames, double, RtAudioStreamStatus, void *) {
    float *left = (float *)out;
    audio_process(left, left + frames, (int)frames);
    return 0;
}

// Errors on RtAudio's thread once the stream plays (a server gone away): nothing to tell
// the screen there, and an exception would end the program.
void ignore_error(RtAudioError::Type, const std::string &) {}

// ALSA's library writes its own lines about missing cards on stderr while RtAudio looks
// for devices; the reason told is ours.
void quiet_alsa(const char *, int, const char *, int, const char *, ...) {}

// RtAudio's message without the name of its function ("RtApiPulse::...: ").
std::string plain(const std::string &message) {
    size_t colon = message.find(": ");
    return colon == std::string::npos ? message : message.substr(colon + 2);
}

}  // namespace

int desktop_open(int kind, char *why, int why_size) {
    desktop_close();
    int pulse = kind == AUDIO_PULSE;
    const char *absent =
        pulse ? "no sound server answers (PulseAudio or PipeWire)" : "no ALSA playback device";
    int status = -1;
    if (!pulse) snd_lib_error_set_handler(quiet_alsa);
    try {
        desktop.rt = new RtAudio(pulse ? RtAudio::LINUX_PULSE : RtAudio::LINUX_ALSA);
        desktop.rt->showWarnings(false);
        if (desktop.rt->getDeviceCount() == 0) {
            snprintf(why, (size_t)why_size, "%s", absent);
        } else {
            RtAudio::StreamParameters out;
            out.deviceId = desktop.rt->getDefaultOutputDevice();
            out.nChannels = AUDIO_CHANNELS;
            RtAudio::StreamOptions options;
            options.flags = RTAUDIO_NONINTERLEAVED | RTAUDIO_ALSA_USE_DEFAULT;
            options.numberOfBuffers = DESKTOP_BUFFERS;
            options.streamName = "TONRIX";
            unsigned frames = DESKTOP_PERIOD;
            audio_reset(ENGINE_RATE);
            desktop.rt->openStream(&out, nullptr, RTAUDIO_FLOAT32, ENGINE_RATE, &frames, render,
                                   nullptr, &options, ignore_error);
            if (desktop.rt->isStreamOpen()) desktop.rt->startStream();
            if (desktop.rt->isStreamRunning())
                status = 0;
            else
                snprintf(why, (size_t)why_size, "%s: the stream did not start",
                         pulse ? "the sound server" : "ALSA");
        }
    } catch (RtAudioError &e) {
        snprintf(why, (size_t)why_size, "%s: %s", pulse ? "the sound server" : "ALSA",
                 plain(e.getMessage()).c_str());
    }
    if (!pulse) snd_lib_error_set_handler(nullptr);
    if (status == 0) {
        desktop.kind = kind;
    } else {
        delete desktop.rt;
        desktop.rt = nullptr;
    }
    return status;
}

void desktop_close() {
    if (desktop.rt == nullptr) return;
    try {
        if (desktop.rt->isStreamRunning()) desktop.rt->stopStream();
        if (desktop.rt->isStreamOpen()) desktop.rt->closeStream();
    } catch (RtAudioError &) {
        // A server gone away: the stream is closed as far as it can be.
    }
    delete desktop.rt;
    desktop.rt = nullptr;
    desktop.kind = AUDIO_NONE;
}

int desktop_open_first(const char *jack_why) {
    char pulse_why[200], alsa_why[200];
    desktop.trouble[0] = 0;
    if (desktop_open(AUDIO_PULSE, pulse_why, sizeof pulse_why) == 0) return AUDIO_PULSE;
    if (desktop_open(AUDIO_ALSA, alsa_why, sizeof alsa_why) == 0) return AUDIO_ALSA;
    snprintf(desktop.trouble, sizeof desktop.trouble, "%s; %s; %s", jack_why, pulse_why, alsa_why);
    return AUDIO_NONE;
}

void desktop_clear_trouble() { desktop.trouble[0] = 0; }

const char *audio_trouble() { return desktop.trouble; }
