// The desktop's outputs, for sound/audio.cpp only: the sound server (PulseAudio, or
// PipeWire's PulseAudio service) and ALSA's default device, through RtAudio; and the
// choice among them when no output was named.
#pragma once

// Opens the desktop output `kind` (AUDIO_PULSE or AUDIO_ALSA): the engine is reset at
// ENGINE_RATE and RtAudio's thread renders it through audio_process. Returns 0, or -1 with
// a one-line reason in `why` (nothing open then).
int desktop_open(int kind, char *why, int why_size);

// Stops and closes the desktop output open now; nothing when none is.
void desktop_close();

// Opens the sound server's output, else ALSA's. Returns the AudioKind opened, or
// AUDIO_NONE after keeping, for audio_trouble, why nothing sounds: `jack_why` (why JACK
// could not be had) and each desktop output's reason.
int desktop_open_first(const char *jack_why);

// Forgets the reason kept by desktop_open_first.
void desktop_clear_trouble();
