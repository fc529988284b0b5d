// The voice engine: the sound of the emulated Six-Trak, six analog-style voices made from
// the 36 parameter values of the edit buffer.
//
// Each voice: one oscillator (sawtooth, triangle and pulse, summed when several are on),
// white noise crossfaded against it by the mixer, a resonant 4-pole low-pass filter, and
// three envelopes (oscillator pitch, filter cutoff, amplifier). One LFO (triangle or
// square) is shared by all voices and reaches the pitch, the pulse width and the cutoff
// through their switches; the mod wheel adds to its amount. Six voices play six notes,
// the oldest note stolen first when a seventh comes; unison puts all six on the lowest
// held note, slightly detuned, as the instrument's note priority has it. The keyboard has
// no touch: every note plays at full level, unless touch is asked for (engine_set_touch).
// The voices' sum is AC-coupled (a high-pass of a few Hz, so no patch leaves a DC offset)
// and staged as an instrument's output is: a factory note near -18 dBFS RMS (about -20
// LUFS), six notes of a chord peaking near -7 dBFS. The master volume (engine_set_volume, 0 dB
// unless told) comes next, then a look-ahead peak limiter whose ceiling is -1 dBFS: the rare sum
// that would pass it (unison at full volume, a raised master volume) is turned down
// smoothly over a millisecond before it arrives, so nothing clips, and ordinary playing
// never reaches the ceiling and passes untouched, a millisecond late.
//
// As on the instrument, one noise source feeds every voice, and the amplifier's and the
// cutoff's control voltages pass a 1 ms RC, so a release of 0 ends a note without a
// click while a fast attack stays fast. A note that starts on a quiet filter whose
// resonance is past the point of oscillation starts it ringing at once at any cutoff.
// Each voice has its own small, fixed analogue spread (engine_set_spread), seeded per
// voice so that the same events still give the same samples.
//
// The engine is pure: it is fed events (the instrument's SixtrakSound kinds) and asked for
// samples, and never allocates, locks, blocks or reads a clock, so the same events give
// the same samples on every run. Parameter changes glide to their new value over a few
// milliseconds, so a value dragged in the editor sounds without zipper noise; the gains
// (waveform levels, noise, resonance, the triangle's modulation, the amplifier's sustain,
// volume) glide sample by sample. Denormal numbers are flushed to zero while rendering,
// so the cost of a sample never depends on the values' history.
#pragma once

#include "sixtrak/sixtrak.h"
#include "sound/curves/curves.h"

enum {
    ENGINE_VOICES = 6,
    ENGINE_RATE = 48000,         // the sample rate everything runs at unless told otherwise
    ENGINE_BLOCK = 16,           // samples between updates of the slow controls (envelopes, LFO)
    ENGINE_HELD_MAX = 16,        // keys remembered for unison's low-note priority
    ENGINE_LOOKAHEAD_MAX = 192,  // the limiter's look-ahead at most: 1 ms at 192 kHz
};

// The limits of the analogue spread: each voice's offsets lie within these, either way.
constexpr float ENGINE_SPREAD_CENTS = 3.0f;     // oscillator tuning, cents
constexpr float ENGINE_SPREAD_CUTOFF = 0.5f;    // filter cutoff, semitones
constexpr float ENGINE_SPREAD_TIMES = 0.05f;    // envelope times, share of the time
constexpr float ENGINE_CEILING = 0.891251f;     // the limiter's ceiling: -1 dBFS
constexpr float ENGINE_VOLUME_MIN_DB = -60.0f;  // the master volume's range
constexpr float ENGINE_VOLUME_MAX_DB = 12.0f;

// The performance controls that have a curve of their own, after the 36 parameters (the
// curve table's, sound/curves/curves.h).
enum EngineControl {
    ENGINE_VELOCITY = CURVE_VELOCITY,    // Note On velocity 1..127 -> level (with touch only)
    ENGINE_BEND = CURVE_BEND,            // pitch bend 0..16383 -> semitones
    ENGINE_MOD_WHEEL = CURVE_MOD_WHEEL,  // mod wheel 0..127 -> LFO amount added
    ENGINE_CURVE_COUNT = CURVE_COUNT
};
static_assert((int)CURVE_PARAMS == (int)SIXTRAK_PARAMS,
              "one curve per parameter of the instrument");

// One envelope: attack rises in a straight line to full level in the attack time; decay
// and release fall exponentially, 60 dB in their time (to the sustain level, and to 0).
// The decay stage goes on following the sustain level for as long as the key is held.
enum EnvStage { ENV_IDLE, ENV_ATTACK, ENV_DECAY, ENV_RELEASE, ENV_STAGE_COUNT };
struct EngineEnv {
    int stage;    // EnvStage
    float level;  // 0..1
};

enum EngineEnvIndex { ENV_OSC, ENV_FILTER, ENV_AMP, ENV_COUNT };

// The gains, which glide sample by sample rather than once a block.
enum EngineGain {
    GAIN_SAW,
    GAIN_TRI,
    GAIN_PULSE,
    GAIN_NOISE,        // the mixer's share of noise
    GAIN_RES,          // the ladder's feedback
    GAIN_TRI_MOD,      // the triangle's reach into the cutoff
    GAIN_AMP_SUSTAIN,  // the level the amplifier's decay settles on
    GAIN_VOLUME,
    GAIN_COUNT
};

// One voice's analogue spread: fixed at engine_init, 0 with the spread off.
struct EngineSpread {
    float pitch;  // semitones added to the oscillator
    float cut;    // semitones added to the cutoff
    float times;  // factor on the three envelopes' times
};

struct EngineVoice {
    int key;          // the note it plays (-1 before its first note)
    int gate;         // held
    long serial;      // when its note began (higher is newer)
    float detune;     // semitones, unison only
    float pitch;      // semitones (MIDI key numbers), gliding towards key
    float velocity;   // level: 1, or from the velocity curve with touch
    float phase;      // oscillator phase 0..1
    float filter[4];  // the ladder's four stage states
    EngineEnv env[ENV_COUNT];
    // Interpolated across each block by the sample loop:
    float inc, inc_step;  // oscillator phase step per sample (inc < 0: not yet known)
    float cut, cut_step;  // cutoff, semitones above the bottom of its range
    float pw;             // pulse width, share of the cycle
    // The control voltages after their RC, per sample:
    float amp_cv;  // the amplifier's level (the voice sounds until it is 0)
    float cut_cv;  // the cutoff, semitones as cut
    // The amplifier envelope's rates for the current block, with the voice's spread:
    float amp_attack, amp_decay, amp_release;
    EngineSpread spread;  // this voice's own (kept with the spread off, not applied)
};

// The peak limiter at the output: a look-ahead of `len` samples. Each sample's needed
// gain (1 below the ceiling) is held at its least over the look-ahead and averaged over
// it again, so the gain has reached what a peak needs by the time the peak, delayed by the
// look-ahead, comes out; after it the gain is held a while, then recovers exponentially.
struct EngineLimiter {
    int len;                            // look-ahead, samples (1 ms)
    int at;                             // where the next sample goes in the rings
    int busy;                           // samples until the gain is 1 again for sure
    float env;                          // the needed gain, with its hold and recovery
    int hold, hold_left;                // samples it is held after a peak, and left
    float recover;                      // per-sample step of the recovery
    float delay[ENGINE_LOOKAHEAD_MAX];  // the samples waiting to come out
    float need[ENGINE_LOOKAHEAD_MAX];   // env over the look-ahead
    float held[ENGINE_LOOKAHEAD_MAX];   // its least over the look-ahead, as it was
    int pending;                        // samples until the delay holds only zeros
    long limited;                       // samples that came out turned down, ever
};

// The engine's state. Fill it with engine_init; change it only through the functions.
struct Engine {
    int rate;                              // samples per second
    int values[SIXTRAK_PARAMS];            // the edit buffer as the engine was told it
    float target[SIXTRAK_PARAMS];          // each value in its unit (engine_unit)
    float smooth[SIXTRAK_PARAMS];          // the same, gliding towards target
    float smooth_coef;                     // per-block step of that glide
    float gain[GAIN_COUNT];                // the gains' values, gliding towards target per sample
    float gain_coef;                       // per-sample step of that glide
    float ramp[GAIN_COUNT][ENGINE_BLOCK];  // each gain at each sample of the current block
    float dc;                              // the DC of the voices' sum, which the output removes
    float dc_coef;                         // per-sample step of that DC's tracking
    int touch;                             // 1: a note's level follows its velocity
    float bend, bend_target;               // semitones
    float wheel, wheel_target;             // LFO amount added, 0..1
    EngineVoice voice[ENGINE_VOICES];
    long serial;                // notes begun
    int unison;                 // the mode the voices are in
    int held[ENGINE_HELD_MAX];  // unison: keys held, latest last
    int held_count;
    float lfo_phase;                // 0..1
    unsigned noise;                 // the noise generator's state: one source for every voice
    float noise_buf[ENGINE_BLOCK];  // its samples for the part of a block being rendered
    float cv_coef;                  // per-sample step of the control voltages' RC
    int spread;                     // 1: each voice's spread applies (as engine_init leaves it)
    float master, master_target;    // the master volume as a gain, gliding per sample
    EngineLimiter limit;
    int block_left;  // samples left before the next control update
    // Per-block control values, computed at each update.
    float env_attack[ENV_COUNT];  // level added per sample
    float env_decay[ENV_COUNT];   // factor per sample
    float env_release[ENV_COUNT];
    float lfo_value;  // -1..1
};

// Sets up a silent engine at `rate` samples per second with every parameter 0. Returns 0,
// or -1 when rate is outside 8000..192000 (the engine is then set up at ENGINE_RATE).
int engine_init(Engine *e, int rate);

// Takes one event of the instrument (a SixtrakSound kind with its two numbers; see
// sixtrak.h). Parameter values beyond a parameter's largest value count as the largest.
// Events of unknown kinds, keys outside 0..127 and indices outside 0..35 are ignored.
void engine_event(Engine *e, int kind, int a, int b);

// Sets all 36 parameters at once and at once (no glide): a voice's starting point.
void engine_set_voice(Engine *e, const int *values);

// Touch: on (1), a note's level follows its velocity, a preview choice the instrument does
// not have; off (0, as engine_init leaves it), every note plays at full level. Notes
// already sounding keep their level.
void engine_set_touch(Engine *e, int on);

// The master volume: `db` decibels (0 as engine_init leaves it), held to
// ENGINE_VOLUME_MIN_DB..ENGINE_VOLUME_MAX_DB. It glides there sample by sample while a
// voice sounds, and is there at once when none does.
void engine_set_volume(Engine *e, float db);

// Analogue spread: on (1, as engine_init leaves it), each voice has its own fixed offsets
// of tuning, cutoff and envelope times, within the ENGINE_SPREAD_ limits; off (0), every
// voice is exactly alike, for exact measurements. It applies from the next block on.
void engine_set_spread(Engine *e, int on);

// Renders `frames` mono samples into out[0..frames-1], each within -ENGINE_CEILING..
// ENGINE_CEILING. Denormal numbers are flushed to zero meanwhile; the
// caller's floating-point mode is restored.
void engine_render(Engine *e, float *out, int frames);

// How many voices are sounding (not idle).
int engine_voices_sounding(const Engine *e);

// Returns 1 when nothing but silence will come out until the next note: no voice
// sounding, the output's DC settled and the limiter's look-ahead empty; else 0.
int engine_silent(const Engine *e);

// The curves (engine_unit, engine_unit_kind, engine_max, engine_curve_name) and their
// readout are declared in sound/curves/curves.h.
