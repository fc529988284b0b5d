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
                                              // filter at full resonance starts to sing
                                              // with every source off
constexpr float RESONANCE_MAKEUP = 0.35f;     // input gain per unit of ladder feedback
constexpr float LADDER_DRIVE = 0.5f;          // the ladder's level against the oscillator's:
                                              // its input stage saturates gently, and its
                                              // resonance still rings at full drive
// One voice's share of the output: six voices of the loudest patches (a wide pulse and the
// triangle, every waveform, a narrow pulse), in unison with their phases lined up, peak
// near 0.56, clear of the output stage's knee at 0.7; a plain sawtooth alone peaks near
// 0.03 (-30 dBFS).
constexpr float VOICE_GAIN = 0.04f;
constexpr float SILENT = 1e-4f;        // a releasing envelope below this is over (-80 dB)
constexpr float DECAY_RATIO = 0.001f;  // a decay or release falls 60 dB in its time
constexpr float GLIDE_LOGS = 4.6f;     // ln(100): 99 % of the way in the glide time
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

// The output stage: straight up to 0.7, then bending over to stay below 0.98.
float output_stage(float x) {
    float a = fabsf(x);
    if (a <= 0.7f) return x;
    float y = 0.7f + 0.28f * soft((a - 0.7f) / 0.28f);
    return x < 0 ? -y : y;
}

// Band-limiting: each step and each corner of a waveform is smoothed by a cubic B-spline
// four samples wide, as if the waveform had been filtered by it before being sampled. The
// corrections below are what that smoothing adds to the plain waveform near a step or a
// corner; they reach two samples either side of it, and keep what folds back into the
// audible band 40 dB below the fundamental even at the top of the keyboard.

// At d samples from a unit step (0..2): the size of the correction (its sign is the
// step's before it and the other after).
float spline_step(float d) {
    if (d < 1.0f) {
        float d2 = d * d;
        return 0.5f - d * (2.0f / 3.0f) + d2 * d * (1.0f / 3.0f) - d2 * d2 * (1.0f / 8.0f);
    }
    float u = 2.0f - d, u2 = u * u;
    return u2 * u2 * (1.0f / 24.0f);
}

// At d samples from a corner where the slope rises by 1 a sample (0..2): the correction.
float spline_corner(float d) {
    if (d < 1.0f) {
        float d2 = d * d;
        return 7.0f / 30.0f - d * 0.5f + d2 * (1.0f / 3.0f) - d2 * d2 * (1.0f / 12.0f) +
               d2 * d2 * d * (1.0f / 40.0f);
    }
    float u = 2.0f - d, u2 = u * u;
    return u2 * u2 * u * (1.0f / 120.0f);
}

// The correction for a waveform that steps up by 2 at phase 0 (t the phase, dt the step
// per sample, at most 0.45).
float blep(float t, float dt) {
    float r = 0.0f;
    if (t < 2.0f * dt) r -= 2.0f * spline_step(t / dt);
    if (1.0f - t < 2.0f * dt) r += 2.0f * spline_step((1.0f - t) / dt);
    return r;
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

// Starts `key` on voice v.
void voice_start(Engine *e, EngineVoice *v, int key, int velocity) {
    if (v->key < 0) v->pitch = (float)key + v->detune;
    v->key = key;
    v->gate = 1;
    v->serial = ++e->serial;
    v->velocity = e->touch ? engine_unit(ENGINE_VELOCITY, velocity) : 1.0f;
    for (EngineEnv &env : v->env) env_start(&env);
    if (v->inc < 0.0f) voice_block(e, v);  // from silence: its values before its first sample
}

// The voice for a new note: one already on this key, else the longest-unused free
// voice, else the oldest released one, else the oldest held one.
EngineVoice *pick_voice(Engine *e, int key) {
    for (EngineVoice &v : e->voice)
        if (v.key == key && v.env[ENV_AMP].stage != ENV_IDLE) return &v;
    EngineVoice *best = nullptr;
    int best_rank = 3;
    for (EngineVoice &v : e->voice) {
        int rank = v.env[ENV_AMP].stage == ENV_IDLE ? 0 : (v.gate ? 2 : 1);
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
    // The slow envelopes step once a block.
    for (int k = ENV_OSC; k <= ENV_FILTER; k++) {
        EngineEnv *env = &v->env[k];
        float attack = e->env_attack[k] * BLOCK;
        float decay = powf(e->env_decay[k], (float)ENGINE_BLOCK);
        float release = powf(e->env_release[k], (float)ENGINE_BLOCK);
        env_step(env, attack, decay, p[env_first[k] + 2], release);
    }
    // Glide towards the key.
    float goal = (float)v->key + v->detune;
    float glide = e->target[P_GLIDE];
    if (glide <= 0.0f)
        v->pitch = goal;
    else
        v->pitch += (goal - v->pitch) * (1.0f - expf(-GLIDE_LOGS * BLOCK / (glide * rate)));

    float amount = clampf(p[P_LFO_AMT] + e->wheel, 0.0f, 1.0f);
    float lfo = e->lfo_value;
    float pitch = v->pitch + p[P_COARSE] + p[P_FINE] + e->bend +
                  lfo * amount * amount * LFO_PITCH_SEMITONES * p[P_OSC_LFO] +
                  v->env[ENV_OSC].level * p[P_OSC_ENV_AMT] * (1.0f - 2.0f * p[P_OSC_ENV_INV]);
    float hz = 440.0f * exp2f((pitch - 69.0f) / 12.0f);
    float inc = clampf(hz / rate, 0.0f, 0.45f);

    float cut = 12.0f * log2f(p[P_CUTOFF] / CUTOFF_LOW_HZ) +
                v->env[ENV_FILTER].level * p[P_FILT_ENV] * (1.0f - 2.0f * p[P_FILT_INV]) +
                lfo * amount * LFO_CUTOFF_SEMITONES * p[P_FILT_LFO] + p[P_KBD] * (v->pitch - 60.0f);

    if (v->inc < 0.0f) {  // a voice starting from silence jumps to its values
        v->inc = inc;
        v->cut = cut;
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
    const float attack = e->env_attack[ENV_AMP], decay = e->env_decay[ENV_AMP];
    const float release = e->env_release[ENV_AMP];
    const float top = 12.0f * log2f(0.45f * rate / CUTOFF_LOW_HZ);
    const float pw = v->pw;
    float phase = v->phase, inc = v->inc, cut = v->cut;
    float s1 = v->filter[0], s2 = v->filter[1], s3 = v->filter[2], s4 = v->filter[3];
    EngineEnv *amp = &v->env[ENV_AMP];
    for (int i = 0; i < n; i++) {
        inc += v->inc_step;
        cut += v->cut_step;
        phase += inc;
        if (phase >= 1.0f) phase -= 1.0f;
        float saw = 2.0f * phase - 1.0f - blep(phase, inc);
        float half = phase < 0.5f ? phase + 0.5f : phase - 0.5f;  // from the triangle's top
        float tri =
            1.0f - 4.0f * fabsf(phase - 0.5f) + 8.0f * inc * (blamp(phase, inc) - blamp(half, inc));
        float fall = phase - pw;
        if (fall < 0.0f) fall += 1.0f;
        float pulse = (phase < pw ? 1.0f : -1.0f) + blep(phase, inc) - blep(fall, inc);
        float osc = gs[i] * saw + gt[i] * tri + gp[i] * pulse;
        float k = res[i];
        float makeup = 1.0f + RESONANCE_MAKEUP * k;  // makes up part of the bass lost
        float noise = noise_sample(e);
        float x = (osc + (noise - osc) * mix[i] + noise * FILTER_SEED) * makeup * LADDER_DRIVE;

        // The 4-pole ladder, solved for its feedback in the same sample, with a
        // saturating input stage.
        float c = clampf(cut + tri * tri_mod[i], 0.0f, top);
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
        acc[i] += y * (1.0f / LADDER_DRIVE) * amp->level * v->velocity;
        if (amp->stage == ENV_IDLE) {  // over: the rest of the block is silent
            s1 = s2 = s3 = s4 = 0.0f;
            for (EngineEnv &env : v->env) env = EngineEnv{ENV_IDLE, 0.0f};
            inc = -1.0f;
            break;
        }
    }
    v->phase = phase;
    v->inc = inc;
    v->cut = cut;
    v->filter[0] = s1;
    v->filter[1] = s2;
    v->filter[2] = s3;
    v->filter[3] = s4;
}

}  // namespace

int engine_init(Engine *e, int rate) {
    int ok = rate >= 8000 && rate <= 192000;
    memset(e, 0, sizeof *e);
    e->rate = ok ? rate : ENGINE_RATE;
    e->smooth_coef = 1.0f - expf(-(float)ENGINE_BLOCK / (SMOOTH_SECONDS * (float)e->rate));
    e->gain_coef = 1.0f - expf(-1.0f / (SMOOTH_SECONDS * (float)e->rate));
    e->dc_coef = 1.0f - expf(-2.0f * 3.14159265f * DC_BLOCK_HZ / (float)e->rate);
    e->noise = 0x12345678u;
    for (int i = 0; i < ENGINE_VOICES; i++) {
        EngineVoice *v = &e->voice[i];
        v->key = -1;
        v->inc = -1.0f;
        v->phase = (float)i / (float)ENGINE_VOICES;  // unison voices start apart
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
                if (v.env[ENV_AMP].stage != ENV_IDLE) voice_block(e, &v);
            if (engine_voices_sounding(e) == 0 && fabsf(e->dc) < DC_SETTLED) e->dc = 0.0f;
            e->block_left = ENGINE_BLOCK;
        }
        int n = frames - done < e->block_left ? frames - done : e->block_left;
        int at = ENGINE_BLOCK - e->block_left;
        for (EngineVoice &v : e->voice)
            if (v.env[ENV_AMP].stage != ENV_IDLE) voice_samples(e, &v, out + done, n, at);
        // The output: AC-coupled, at its volume, through the guard of the soft clipper.
        const float *volume = e->ramp[GAIN_VOLUME] + at;
        float dc = e->dc;
        for (int i = 0; i < n; i++) {
            float x = out[done + i];
            dc += (x - dc) * e->dc_coef;
            out[done + i] = output_stage((x - dc) * volume[i] * VOICE_GAIN);
        }
        e->dc = dc;
        e->block_left -= n;
        done += n;
    }
    restore_float_mode(mode);
}

int engine_voices_sounding(const Engine *e) {
    int n = 0;
    for (const EngineVoice &v : e->voice) n += v.env[ENV_AMP].stage != ENV_IDLE;
    return n;
}
