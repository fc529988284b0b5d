// The voice engine: controls, voices, and the sample loop. What each value does is the
// curve table of sound/curves/.
#include "sound/engine.h"

#include <cmath>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

// Where the LFO's amount (0..1) takes each destination at most. The pitch goes by the
// square of the amount, so that the first steps give a gentle vibrato.
constexpr float LFO_PITCH_SEMITONES = 12.0f;
constexpr float LFO_PULSE_WIDTH = 0.45f;
constexpr float LFO_CUTOFF_SEMITONES = 36.0f;

// Unison's detune of the six voices, in semitones.
constexpr float unison_detune[ENGINE_VOICES] = {-0.075f, 0.075f, -0.045f, 0.045f, -0.015f, 0.015f};

// The parameter each gain glides after.
constexpr int gain_param[GAIN_COUNT] = {P_SAW, P_TRI,     P_PULSE, P_MIXER,
                                        P_RES, P_TRI_MOD, P_AMP_S, P_VOLUME};
static_assert(sizeof gain_param / sizeof gain_param[0] == GAIN_COUNT);

constexpr float BLOCK = (float)ENGINE_BLOCK;  // the same, for arithmetic on floats
constexpr float SMOOTH_SECONDS = 0.004f;      // time constant of parameter glides
constexpr float DC_BLOCK_HZ = 5.0f;           // the output's coupling: a high-pass here
constexpr float DC_SETTLED = 1e-5f;           // a DC left below this (-100 dB) after the
                                              // last voice is over is taken as none
constexpr float FILTER_SEED = 1e-4f;          // noise at the ladder's input (-80 dB), so a
                                              // filter at full resonance sings with every
                                              // source off
constexpr float RESONANCE_SINGS = 4.0f;       // the feedback from which the ladder oscillates
constexpr float RESONANCE_MAKEUP = 0.35f;     // input gain per unit of ladder feedback
constexpr float LADDER_DRIVE = 0.2f;          // the ladder's level against the oscillator's:
                                              // its input stage saturates a little (and
                                              // what it adds at the top of the keyboard,
                                              // folded back, stays 40 dB down), and its
                                              // resonance still rings at full drive
// One voice's share of the output, the engine's gain staging: the factory programs' notes
// at key 60 have a median loudness near -20 LUFS (a plain sawtooth peaks near -6 dBFS),
// and six notes of a chord on program 0 peak near -7 dBFS, clear of the limiter's
// ceiling; six voices of the loudest patches in unison with their phases lined up would
// reach +16 dBFS, and the limiter takes them down.
constexpr float VOICE_GAIN = 0.4f;
constexpr float CV_SECONDS = 0.001f;      // the control voltages' RC
constexpr float LIMIT_SECONDS = 0.001f;   // the limiter's look-ahead
constexpr float HOLD_SECONDS = 0.025f;    // the limiter's hold before it recovers: longer
                                          // than a period of all but the lowest notes, so
                                          // a steady wave is turned down evenly (a gain
                                          // rippling with each cycle would leave a DC
                                          // after a lopsided wave, a narrow pulse's)
constexpr float RECOVER_SECONDS = 0.08f;  // the limiter's recovery, time constant
constexpr float SILENT = 1e-4f;           // a releasing envelope below this is over (-80 dB)
constexpr float DECAY_RATIO = 0.001f;     // a decay or release falls 60 dB in its time
constexpr float GLIDE_LOGS = 4.6f;        // ln(100): 99 % of the way in the glide time
constexpr float CUTOFF_LOW_HZ = 20.0f;

// Each envelope's attack parameter; decay, sustain and release follow it.
constexpr int env_first[ENV_COUNT] = {P_OSC_A, P_FILT_A, P_AMP_A};

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// tanh, near enough for a saturating stage, and held within -1..1.
float soft(float x) {
    if (x > 3.0f) return 1.0f;
    if (x < -3.0f) return -1.0f;
    float x2 = x * x;
    return x * (27.0f + x2) / (27.0f + 9.0f * x2);
}

// Band-limiting. Each step of the sawtooth and the pulse is the step of an ideal waveform
// filtered by a Kaiser-windowed sinc BLEP_HALF samples either side of it (cut off at 22 kHz,
// everything from 28 kHz up at least 60 dB down, so nothing folds back into 20 Hz..20
// kHz), as if that waveform had been filtered before being sampled; what that adds to the
// plain waveform near a step is a table of its distance in samples. The filter is
// symmetric, so the correction reaches ahead of a step as far as behind it: the steps
// near a sample are found from the phase and its step per sample, several cycles of them
// at the top of the keyboard, and no delay is needed. Each corner of the triangle, whose
// harmonics fall faster, is smoothed by a cubic B-spline four samples wide.
constexpr int BLEP_HALF = 8;                       // samples either side of a step
constexpr int BLEP_POINTS = 64;                    // table points per sample, linearly interpolated
constexpr double BLEP_CUTOFF = 22000.0 / 48000.0;  // of the sample rate
constexpr double BLEP_BETA = 7.0;                  // the Kaiser window's shape

// The band-limited step's shortfall at d samples after a unit step (0..BLEP_HALF, 0.5 at
// the step): the correction is minus this after a rising step, and this before it.
struct BlepTable {
    float r[BLEP_HALF * BLEP_POINTS + 3];  // two zeros past the end, for rounding
    BlepTable() {
        auto bessel_i0 = [](double x) {
            double sum = 1, term = 1;
            for (int k = 1; k < 40; k++) {
                term *= (x / (2 * k)) * (x / (2 * k));
                sum += term;
            }
            return sum;
        };
        auto kernel = [&](double t) {  // the windowed sinc at t samples
            double u = t / BLEP_HALF;
            if (u * u >= 1) return 0.0;
            double x = 2 * BLEP_CUTOFF * t;
            double sinc = x == 0 ? 1 : sin(M_PI * x) / (M_PI * x);
            return 2 * BLEP_CUTOFF * sinc * bessel_i0(BLEP_BETA * sqrt(1 - u * u)) /
                   bessel_i0(BLEP_BETA);
        };
        // Integrated from the far end inwards, in fine steps (the midpoint rule).
        const int fine = 32;
        const int n = BLEP_HALF * BLEP_POINTS;
        double area[BLEP_HALF * BLEP_POINTS + 1], sum = 0, h = 1.0 / (BLEP_POINTS * fine);
        area[n] = 0;
        for (int i = n - 1; i >= 0; i--) {
            for (int j = 0; j < fine; j++)
                sum += kernel(((double)i + (j + 0.5) / fine) / BLEP_POINTS) * h;
            area[i] = sum;
        }
        for (int i = 0; i <= n; i++) r[i] = (float)(area[i] * 0.5 / area[0]);
        r[n + 1] = r[n + 2] = 0.0f;
    }
};

// Built on first use (engine_init's), before any sound is rendered.
const BlepTable &blep_table() {
    static const BlepTable table;
    return table;
}
const float *blep_r = nullptr;  // blep_table().r, for the sample loop

float blep_shortfall(float d) {
    float x = d * (float)BLEP_POINTS;
    int i = (int)x;
    float f = x - (float)i;
    return blep_r[i] + (blep_r[i + 1] - blep_r[i]) * f;
}

// The correction for a waveform that steps up by 2 at phase 0 (t the phase 0..1, dt its
// step per sample, at most 0.45, rdt 1 / dt), from every step within BLEP_HALF samples.
float blep(float t, float dt, float rdt) {
    const float reach = (float)BLEP_HALF * dt;
    float r = 0.0f;
    for (float p = t; p < reach; p += 1.0f) r -= blep_shortfall(p * rdt);
    for (float p = 1.0f - t; p < reach; p += 1.0f) r += blep_shortfall(p * rdt);
    return 2.0f * r;
}

// At d samples from a corner where the slope rises by 1 a sample (0..2): the B-spline's
// correction.
float spline_corner(float d) {
    if (d < 1.0f) {
        float d2 = d * d;
        return 7.0f / 30.0f - d * 0.5f + d2 * (1.0f / 3.0f) - d2 * d2 * (1.0f / 12.0f) +
               d2 * d2 * d * (1.0f / 40.0f);
    }
    float u = 2.0f - d, u2 = u * u;
    return u2 * u2 * u * (1.0f / 120.0f);
}

// The correction for a waveform whose slope rises by 1 a sample at phase 0.
float blamp(float t, float dt) {
    float r = 0.0f;
    if (t < 2.0f * dt) r += spline_corner(t / dt);
    if (1.0f - t < 2.0f * dt) r += spline_corner((1.0f - t) / dt);
    return r;
}

// Sets the processor to flush denormal numbers to zero, results and operands alike.
// Returns the mode it was in, for restore_float_mode.
unsigned long flush_denormals() {
#if defined(__SSE__) || defined(__x86_64__)
    unsigned mode = _mm_getcsr();
    _mm_setcsr(mode | 0x8040u);  // flush-to-zero (bit 15) and denormals-are-zero (bit 6)
    return mode;
#elif defined(__aarch64__)
    unsigned long mode;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(mode));
    __asm__ __volatile__("msr fpcr, %0" : : "r"(mode | (1ul << 24)));  // FZ
    return mode;
#else
    return 0;
#endif
}

// Puts back the mode flush_denormals returned.
void restore_float_mode(unsigned long mode) {
#if defined(__SSE__) || defined(__x86_64__)
    _mm_setcsr((unsigned)mode);
#elif defined(__aarch64__)
    __asm__ __volatile__("msr fpcr, %0" : : "r"(mode));
#else
    (void)mode;
#endif
}

float noise_sample(Engine *e) {
    unsigned x = e->noise;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    e->noise = x;
    return (float)(int)x * (1.0f / 2147483648.0f);
}

void env_start(EngineEnv *env) { env->stage = ENV_ATTACK; }

void env_release(EngineEnv *env) {
    if (env->stage != ENV_IDLE) env->stage = ENV_RELEASE;
}

// Advances an envelope by one step of `attack` (level added), `decay` and `release`
// (factors) towards `sustain`.
void env_step(EngineEnv *env, float attack, float decay, float sustain, float release) {
    switch (env->stage) {
    case ENV_ATTACK:
        env->level += attack;
        if (env->level >= 1.0f) {
            env->level = 1.0f;
            env->stage = ENV_DECAY;
        }
        break;
    case ENV_DECAY:
        env->level = sustain + (env->level - sustain) * decay;
        if (fabsf(env->level - sustain) < 1e-7f) env->level = sustain;  // no denormals
        break;
    case ENV_RELEASE:
        env->level *= release;
        if (env->level < SILENT) {
            env->level = 0.0f;
            env->stage = ENV_IDLE;
        }
        break;
    default:
        break;
    }
}

void release_all(Engine *e) {
    for (EngineVoice &v : e->voice)
        for (EngineEnv &env : v.env) env_release(&env);
    for (EngineVoice &v : e->voice) v.gate = 0;
    e->held_count = 0;
}

void voice_block(Engine *e, EngineVoice *v);

// Whether voice v is heard: its amplifier's envelope, or the RC after it, not yet at 0.
bool sounding(const EngineVoice *v) {
    return v->env[ENV_AMP].stage != ENV_IDLE || v->amp_cv > 0.0f;
}

// A ladder whose feedback k is past the point of oscillation, and which is quiet, is set
// ringing at its cutoff at about the level its oscillation settles at (where the input
// stage's saturation brings the loop's gain down to 1), rather than left to grow from
// the seed: that growth is a share of each cycle, seconds at a low cutoff.
void kick_ladder(EngineVoice *v, float k) {
    if (k <= RESONANCE_SINGS) return;
    float *s = v->filter, energy = s[0] * s[0] + s[1] * s[1] + s[2] * s[2] + s[3] * s[3];
    // The input stage is x - 8/27 x^3 for small x, its gain to a sine of amplitude a
    // 1 - 2/9 a^2: the loop's gain k/4 that at a = sqrt(4.5 (1 - 4/k)).
    float a = sqrtf(4.5f * (1.0f - RESONANCE_SINGS / k));
    float u = a * k / RESONANCE_SINGS;  // the stage's output; each pole at the cutoff
                                        // passes 1/sqrt(2) of it, 45 degrees later
    if (energy > 0.01f * u * u) return;
    s[0] = 0.5f * u;
    s[1] = 0.0f;
    s[2] = -0.25f * u;
    s[3] = -0.25f * u;
}

// Starts `key` on voice v.
void voice_start(Engine *e, EngineVoice *v, int key, int velocity) {
    if (v->key < 0) v->pitch = (float)key + v->detune;
    v->key = key;
    v->gate = 1;
    v->serial = ++e->serial;
    v->velocity = e->touch ? engine_unit(ENGINE_VELOCITY, velocity) : 1.0f;
    for (EngineEnv &env : v->env) env_start(&env);
    if (v->inc < 0.0f) voice_block(e, v);  // from silence: its values before its first sample
    kick_ladder(v, e->target[P_RES]);
}

// The voice for a new note: one already on this key, else the longest-unused free
// voice, else the oldest released one, else the oldest held one.
EngineVoice *pick_voice(Engine *e, int key) {
    for (EngineVoice &v : e->voice)
        if (v.key == key && sounding(&v)) return &v;
    EngineVoice *best = nullptr;
    int best_rank = 3;
    for (EngineVoice &v : e->voice) {
        int rank = !sounding(&v) ? 0 : (v.gate ? 2 : 1);
        if (best == nullptr || rank < best_rank || (rank == best_rank && v.serial < best->serial)) {
            best = &v;
            best_rank = rank;
        }
    }
    return best;
}

void note_on(Engine *e, int key, int velocity) {
    if (!e->unison) {
        voice_start(e, pick_voice(e, key), key, velocity);
        return;
    }
    // Unison: the lowest key held plays on all six voices; a key above it waits.
    int n = 0, lowest = 128;
    for (int i = 0; i < e->held_count; i++)
        if (e->held[i] != key) e->held[n++] = e->held[i];
    if (n == ENGINE_HELD_MAX) {
        memmove(e->held, e->held + 1, sizeof e->held[0] * (ENGINE_HELD_MAX - 1));
        n--;
    }
    for (int i = 0; i < n; i++) lowest = e->held[i] < lowest ? e->held[i] : lowest;
    e->held[n++] = key;
    e->held_count = n;
    if (key > lowest) return;
    for (EngineVoice &v : e->voice) voice_start(e, &v, key, velocity);
}

// Unison: the lowest key held, or -1 when none is.
int lowest_held(const Engine *e) {
    int lowest = -1;
    for (int i = 0; i < e->held_count; i++)
        if (lowest < 0 || e->held[i] < lowest) lowest = e->held[i];
    return lowest;
}

void note_off(Engine *e, int key) {
    if (!e->unison) {
        for (EngineVoice &v : e->voice) {
            if (v.key != key || !v.gate) continue;
            v.gate = 0;
            for (EngineEnv &env : v.env) env_release(&env);
        }
        return;
    }
    int n = 0, was_playing = lowest_held(e) == key;
    for (int i = 0; i < e->held_count; i++)
        if (e->held[i] != key) e->held[n++] = e->held[i];
    e->held_count = n;
    if (n == 0) {
        release_all(e);
    } else if (was_playing) {  // on to the lowest key still held, without a new attack
        int next = lowest_held(e);
        for (EngineVoice &v : e->voice) v.key = next;
    }
}

void set_unison(Engine *e, int on) {
    if (on == e->unison) return;
    release_all(e);
    e->unison = on;
    for (int i = 0; i < ENGINE_VOICES; i++) e->voice[i].detune = on ? unison_detune[i] : 0.0f;
}

void set_param(Engine *e, int index, int value) {
    e->values[index] = value;
    e->target[index] = engine_unit(index, value);
    if (index == P_UNISON) set_unison(e, value > 0);
}

// The slow controls, once a block: parameter glides, the LFO, the envelopes' rates; and the
// gains' glides for each sample of the block.
void control_update(Engine *e) {
    for (int i = 0; i < SIXTRAK_PARAMS; i++)
        e->smooth[i] += (e->target[i] - e->smooth[i]) * e->smooth_coef;
    for (int g = 0; g < GAIN_COUNT; g++) {
        float to = e->target[gain_param[g]], now = e->gain[g];
        for (float &r : e->ramp[g]) r = now += (to - now) * e->gain_coef;
        e->gain[g] = now;
    }
    e->bend += (e->bend_target - e->bend) * e->smooth_coef;
    e->wheel += (e->wheel_target - e->wheel) * e->smooth_coef;

    float rate = (float)e->rate;
    e->lfo_phase += e->smooth[P_LFO_FREQ] * BLOCK / rate;
    e->lfo_phase -= floorf(e->lfo_phase);
    float tri = 1.0f - 4.0f * fabsf(e->lfo_phase - 0.5f);
    float square = e->lfo_phase < 0.5f ? 1.0f : -1.0f;
    float sq = e->smooth[P_LFO_SQUARE];
    e->lfo_value = tri + (square - tri) * sq;

    for (int k = 0; k < ENV_COUNT; k++) {
        const float *t = &e->smooth[env_first[k]];
        e->env_attack[k] = 1.0f / (t[0] * rate);
        e->env_decay[k] = expf(logf(DECAY_RATIO) / (t[1] * rate));
        e->env_release[k] = expf(logf(DECAY_RATIO) / (t[3] * rate));
    }
}

// Steps a voice's slow envelopes and glide, and sets what its sample loop interpolates
// towards over the next block.
void voice_block(Engine *e, EngineVoice *v) {
    const float *p = e->smooth;
    float rate = (float)e->rate;
    const EngineSpread none = {0.0f, 0.0f, 1.0f};
    const EngineSpread *spread = e->spread ? &v->spread : &none;
    float per_time = 1.0f / spread->times;  // rates are the inverse of times
    // The slow envelopes step once a block.
    for (int k = ENV_OSC; k <= ENV_FILTER; k++) {
        EngineEnv *env = &v->env[k];
        float attack = e->env_attack[k] * BLOCK * per_time;
        float decay = powf(e->env_decay[k], BLOCK * per_time);
        float release = powf(e->env_release[k], BLOCK * per_time);
        env_step(env, attack, decay, p[env_first[k] + 2], release);
    }
    v->amp_attack = e->env_attack[ENV_AMP] * per_time;
    v->amp_decay = e->spread ? powf(e->env_decay[ENV_AMP], per_time) : e->env_decay[ENV_AMP];
    v->amp_release = e->spread ? powf(e->env_release[ENV_AMP], per_time) : e->env_release[ENV_AMP];
    // Glide towards the key.
    float goal = (float)v->key + v->detune;
    float glide = e->target[P_GLIDE];
    if (glide <= 0.0f)
        v->pitch = goal;
    else
        v->pitch += (goal - v->pitch) * (1.0f - expf(-GLIDE_LOGS * BLOCK / (glide * rate)));

    float amount = clampf(p[P_LFO_AMT] + e->wheel, 0.0f, 1.0f);
    float lfo = e->lfo_value;
    float pitch = v->pitch + spread->pitch + p[P_COARSE] + p[P_FINE] + e->bend +
                  lfo * amount * amount * LFO_PITCH_SEMITONES * p[P_OSC_LFO] +
                  v->env[ENV_OSC].level * p[P_OSC_ENV_AMT] * (1.0f - 2.0f * p[P_OSC_ENV_INV]);
    float hz = 440.0f * exp2f((pitch - 69.0f) / 12.0f);
    float inc = clampf(hz / rate, 0.0f, 0.45f);

    float cut = 12.0f * log2f(p[P_CUTOFF] / CUTOFF_LOW_HZ) +
                v->env[ENV_FILTER].level * p[P_FILT_ENV] * (1.0f - 2.0f * p[P_FILT_INV]) +
                lfo * amount * LFO_CUTOFF_SEMITONES * p[P_FILT_LFO] +
                p[P_KBD] * (v->pitch - 60.0f) + spread->cut;

    if (v->inc < 0.0f) {  // a voice starting from silence jumps to its values
        v->inc = inc;
        v->cut = v->cut_cv = cut;
    }
    v->inc_step = (inc - v->inc) / BLOCK;
    v->cut_step = (cut - v->cut) / BLOCK;
    v->pw = clampf(p[P_PW] + lfo * amount * LFO_PULSE_WIDTH * p[P_PULSE_LFO], 0.02f, 0.98f);
    for (float &f : v->filter)
        if (fabsf(f) < 1e-20f) f = 0.0f;  // no denormals in a ladder left to ring out
}

// Adds n samples of voice v to acc[0..n-1], from sample `at` of the current block on.
void voice_samples(Engine *e, EngineVoice *v, float *acc, int n, int at) {
    const float rate = (float)e->rate;
    const float *gs = e->ramp[GAIN_SAW] + at, *gt = e->ramp[GAIN_TRI] + at;
    const float *gp = e->ramp[GAIN_PULSE] + at, *mix = e->ramp[GAIN_NOISE] + at;
    const float *res = e->ramp[GAIN_RES] + at, *tri_mod = e->ramp[GAIN_TRI_MOD] + at;
    const float *sustain = e->ramp[GAIN_AMP_SUSTAIN] + at;
    const float attack = v->amp_attack, decay = v->amp_decay, release = v->amp_release;
    const float top = 12.0f * log2f(0.45f * rate / CUTOFF_LOW_HZ);
    const float pw = v->pw, cv = e->cv_coef;
    const float *noise = e->noise_buf;
    float phase = v->phase, inc = v->inc, cut = v->cut, cut_cv = v->cut_cv, amp_cv = v->amp_cv;
    float s1 = v->filter[0], s2 = v->filter[1], s3 = v->filter[2], s4 = v->filter[3];
    EngineEnv *amp = &v->env[ENV_AMP];
    for (int i = 0; i < n; i++) {
        inc += v->inc_step;
        cut += v->cut_step;
        cut_cv += (cut - cut_cv) * cv;
        phase += inc;
        if (phase >= 1.0f) phase -= 1.0f;
        float rinc = 1.0f / inc, rise = blep(phase, inc, rinc);
        float saw = 2.0f * phase - 1.0f - rise;
        float half = phase < 0.5f ? phase + 0.5f : phase - 0.5f;  // from the triangle's top
        float tri =
            1.0f - 4.0f * fabsf(phase - 0.5f) + 8.0f * inc * (blamp(phase, inc) - blamp(half, inc));
        float fall = phase - pw;
        if (fall < 0.0f) fall += 1.0f;
        float pulse = (phase < pw ? 1.0f : -1.0f) + rise - blep(fall, inc, rinc);
        float osc = gs[i] * saw + gt[i] * tri + gp[i] * pulse;
        float k = res[i];
        float makeup = 1.0f + RESONANCE_MAKEUP * k;  // makes up part of the bass lost
        float x =
            (osc + (noise[i] - osc) * mix[i] + noise[i] * FILTER_SEED) * makeup * LADDER_DRIVE;

        // The 4-pole ladder, solved for its feedback in the same sample, with a
        // saturating input stage.
        float c = clampf(cut_cv + tri * tri_mod[i], 0.0f, top);
        float g = tanf(3.14159265f * CUTOFF_LOW_HZ * exp2f(c * (1.0f / 12.0f)) / rate);
        float G = g / (1.0f + g);
        float G2 = G * G, G4 = G2 * G2;
        float S = (G2 * G * s1 + G2 * s2 + G * s3 + s4) / (1.0f + g);
        float y4 = (G4 * x + S) / (1.0f + k * G4);
        float u = soft(x - k * y4);
        float a = (u - s1) * G, y1 = a + s1;
        s1 = y1 + a;
        a = (y1 - s2) * G;
        float y2 = a + s2;
        s2 = y2 + a;
        a = (y2 - s3) * G;
        float y3 = a + s3;
        s3 = y3 + a;
        a = (y3 - s4) * G;
        float y = a + s4;
        s4 = y + a;

        env_step(amp, attack, decay, sustain[i], release);
        amp_cv += (amp->level * v->velocity - amp_cv) * cv;
        acc[i] += y * (1.0f / LADDER_DRIVE) * amp_cv;
        if (amp->stage == ENV_IDLE && amp_cv < SILENT) {  // over: the rest of the block is silent
            s1 = s2 = s3 = s4 = 0.0f;
            for (EngineEnv &env : v->env) env = EngineEnv{ENV_IDLE, 0.0f};
            inc = -1.0f;
            amp_cv = 0.0f;
            break;
        }
    }
    v->phase = phase;
    v->inc = inc;
    v->cut = cut;
    v->cut_cv = cut_cv;
    v->amp_cv = amp_cv;
    v->filter[0] = s1;
    v->filter[1] = s2;
    v->filter[2] = s3;
    v->filter[3] = s4;
}

// One sample through the limiter: returns the sample that comes out (the one taken
// l->len samples before), turned down as far as any sample over the ceiling in the
// look-ahead needs. Every gain in the average is held at the least of len + 1 needs
// that include the sample coming out, so the average never passes that sample's own need.
float limit_sample(EngineLimiter *l, float x) {
    float a = fabsf(x);
    float need = a > ENGINE_CEILING ? ENGINE_CEILING / a : 1.0f;
    float env = l->env;
    if (need < env) {
        env = need;
        l->hold_left = l->hold;
    } else if (l->hold_left > 0) {
        l->hold_left--;
    } else {
        env += (1.0f - env) * l->recover;
        if (env > 0.99999f) env = 1.0f;
    }
    l->env = env;
    int at = l->at, len = l->len;
    float out = l->delay[at];
    l->delay[at] = x;
    if (x != 0.0f)
        l->pending = len;
    else if (l->pending > 0)
        l->pending--;
    if (env < 1.0f) l->busy = 2 * len + 1;
    float gain = 1.0f;
    if (l->busy > 0) {  // the rings hold only 1 while the limiter is idle
        l->busy--;
        float least = env;
        for (int i = 0; i < len; i++) least = l->need[i] < least ? l->need[i] : least;
        l->need[at] = env;
        l->held[at] = least;
        float sum = 0.0f;
        for (int i = 0; i < len; i++) sum += l->held[i];
        gain = sum / (float)len;
        if (gain < 1.0f) l->limited++;
    }
    l->at = at + 1 == len ? 0 : at + 1;
    return clampf(out * gain, -ENGINE_CEILING, ENGINE_CEILING);
}

}  // namespace

int engine_init(Engine *e, int rate) {
    int ok = rate >= 8000 && rate <= 192000;
    memset(e, 0, sizeof *e);
    e->rate = ok ? rate : ENGINE_RATE;
    e->smooth_coef = 1.0f - expf(-(float)ENGINE_BLOCK / (SMOOTH_SECONDS * (float)e->rate));
    e->gain_coef = 1.0f - expf(-1.0f / (SMOOTH_SECONDS * (float)e->rate));
    e->dc_coef = 1.0f - expf(-2.0f * 3.14159265f * DC_BLOCK_HZ / (float)e->rate);
    e->cv_coef = 1.0f - expf(-1.0f / (CV_SECONDS * (float)e->rate));
    e->noise = 0x12345678u;
    e->spread = 1;
    e->master = e->master_target = 1.0f;
    EngineLimiter *l = &e->limit;
    l->len = (int)((float)e->rate * LIMIT_SECONDS + 0.5f);
    l->env = 1.0f;
    l->recover = 1.0f - expf(-1.0f / (RECOVER_SECONDS * (float)e->rate));
    l->hold = (int)((float)e->rate * HOLD_SECONDS);
    for (int i = 0; i < ENGINE_LOOKAHEAD_MAX; i++) l->need[i] = l->held[i] = 1.0f;
    blep_r = blep_table().r;
    for (int i = 0; i < ENGINE_VOICES; i++) {
        EngineVoice *v = &e->voice[i];
        v->key = -1;
        v->inc = -1.0f;
        v->phase = (float)i / (float)ENGINE_VOICES;  // unison voices start apart
        // The voice's spread: three numbers in -1..1 from its own seed.
        unsigned x = 0x9E3779B9u * (unsigned)(i + 1);
        float u[3];
        for (float &f : u) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            f = (float)(x >> 8) * (2.0f / 16777216.0f) - 1.0f;
        }
        v->spread = EngineSpread{u[0] * ENGINE_SPREAD_CENTS / 100.0f, u[1] * ENGINE_SPREAD_CUTOFF,
                                 1.0f + u[2] * ENGINE_SPREAD_TIMES};
    }
    int zero[SIXTRAK_PARAMS] = {};
    engine_set_voice(e, zero);
    e->bend = e->bend_target = 0.0f;
    return ok ? 0 : -1;
}

void engine_set_voice(Engine *e, const int *values) {
    for (int i = 0; i < SIXTRAK_PARAMS; i++) {
        set_param(e, i, values[i]);
        e->smooth[i] = e->target[i];
    }
    for (int g = 0; g < GAIN_COUNT; g++) e->gain[g] = e->target[gain_param[g]];
    control_update(e);
    e->block_left = ENGINE_BLOCK;
}

void engine_set_touch(Engine *e, int on) { e->touch = on != 0; }

void engine_set_volume(Engine *e, float db) {
    db = clampf(db, ENGINE_VOLUME_MIN_DB, ENGINE_VOLUME_MAX_DB);
    e->master_target = powf(10.0f, db / 20.0f);
    if (engine_voices_sounding(e) == 0) e->master = e->master_target;  // nothing to glide
}

void engine_set_spread(Engine *e, int on) { e->spread = on != 0; }

void engine_event(Engine *e, int kind, int a, int b) {
    switch (kind) {
    case SIXTRAK_SOUND_NOTE_ON:
        if (a < 0 || a > 127) return;
        if (b <= 0)
            note_off(e, a);
        else
            note_on(e, a, b);
        break;
    case SIXTRAK_SOUND_NOTE_OFF:
        if (a >= 0 && a <= 127) note_off(e, a);
        break;
    case SIXTRAK_SOUND_PARAM:
        if (a >= 0 && a < SIXTRAK_PARAMS) set_param(e, a, b);
        break;
    case SIXTRAK_SOUND_BEND:
        e->bend_target = engine_unit(ENGINE_BEND, a);
        break;
    case SIXTRAK_SOUND_MOD_WHEEL:
        e->wheel_target = engine_unit(ENGINE_MOD_WHEEL, a);
        break;
    case SIXTRAK_SOUND_ALL_OFF:
        release_all(e);
        break;
    default:
        break;
    }
}

void engine_render(Engine *e, float *out, int frames) {
    unsigned long mode = flush_denormals();
    for (int i = 0; i < frames; i++) out[i] = 0.0f;
    int done = 0;
    while (done < frames) {
        if (e->block_left <= 0) {
            control_update(e);
            for (EngineVoice &v : e->voice)
                if (sounding(&v)) voice_block(e, &v);
            if (engine_voices_sounding(e) == 0 && fabsf(e->dc) < DC_SETTLED) e->dc = 0.0f;
            e->block_left = ENGINE_BLOCK;
        }
        int n = frames - done < e->block_left ? frames - done : e->block_left;
        int at = ENGINE_BLOCK - e->block_left;
        for (int i = 0; i < n; i++) e->noise_buf[i] = noise_sample(e);  // heard by every voice
        for (EngineVoice &v : e->voice)
            if (sounding(&v)) voice_samples(e, &v, out + done, n, at);
        // The output: AC-coupled, at its volume and the master volume, through the limiter.
        const float *volume = e->ramp[GAIN_VOLUME] + at;
        float dc = e->dc, master = e->master;
        for (int i = 0; i < n; i++) {
            float x = out[done + i];
            dc += (x - dc) * e->dc_coef;
            master += (e->master_target - master) * e->gain_coef;
            out[done + i] = limit_sample(&e->limit, (x - dc) * volume[i] * VOICE_GAIN * master);
        }
        e->dc = dc;
        e->master = master;
        e->block_left -= n;
        done += n;
    }
    restore_float_mode(mode);
}

int engine_voices_sounding(const Engine *e) {
    int n = 0;
    for (const EngineVoice &v : e->voice) n += sounding(&v);
    return n;
}

int engine_silent(const Engine *e) {
    return engine_voices_sounding(e) == 0 && e->dc == 0.0f && e->limit.pending == 0;
}
