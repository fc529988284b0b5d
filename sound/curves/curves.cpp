// The curve table, and the readout of a value in its curve's units.
#include "sound/curves/curves.h"

#include <cmath>
#include <cstdio>

namespace {

// How a curve turns a value 0..max into its unit.
enum CurveKind {
    CURVE_LINEAR,   // lo at 0, hi at max, in equal steps
    CURVE_EXP,      // lo at 0, hi at max, in equal ratios
    CURVE_EXP_OFF,  // 0 (off) at 0; lo at 1, hi at max, in equal ratios
    CURVE_SWITCH,   // 0 or 1
    CURVE_KIND_COUNT
};

// How the readout says a value.
enum CurveShown {
    SHOWN_NONE,    // no readout: a level or an amount
    SHOWN_NOTE,    // the note middle C plays, from semitones
    SHOWN_CENTS,   // semitones as cents
    SHOWN_TIME,    // seconds as ms or s; 0 is off
    SHOWN_HZ,      // Hz or kHz
    SHOWN_AMOUNT,  // a level of 0, a half or all: off, half, full
    SHOWN_SWITCH,  // off, on
    SHOWN_SHAPE,   // the LFO's wave: tri, square
    SHOWN_COUNT
};

// One curve: value 0..max to its unit, and how the readout says it.
struct Curve {
    const char *name;
    int max;   // the largest value
    int unit;  // EngineUnit
    int kind;  // CurveKind
    float lo, hi;
    int shown;  // CurveShown
};

// -----------------------------------------------------------------------------------
// The curves from each value to what it does, as an analog voice of its day has them.
// Every physical quantity of the engine comes from this table and the four depths
// below it.
//
// - Pitch is in semitones on top of the key: coarse spans four octaves with 24 in the
//   middle (so 24 plays the key as it is); fine raises it from 0 (the key as coarse sets
//   it) by 32nds of a semitone, to 31/32 at 31: key 69, coarse 24, fine 0 is 440 Hz.
//   Fine 0 is in tune because that is what voices hold: the factory programs store 0, so
//   every memory file and bank made from them plays in tune, and a fine value raises the
//   pitch from there.
// - Envelope times run exponentially from 2 ms to 10 s (each step about 1.76 times the
//   one before). An attack rises in a straight line and is at full level after its time;
//   a decay or release falls exponentially, 60 dB in its time.
// - Glide is off at 0; from 1 to 15 its time (99 % of the way to the new note) runs
//   exponentially from 10 ms to 5 s.
// - The cutoff spans ten octaves from 20 Hz to 20.48 kHz, about a semitone a step
//   (0.945); it is held below 0.45 of the sample rate after modulation.
// - Resonance is the ladder's feedback: 4 is where it starts to sing by itself.
// - The envelope amounts move the pitch by up to four octaves and the cutoff by up to
//   seven; keyboard tracking moves the cutoff by 0, half or all of the key's distance
//   from middle C (key 60); the triangle's audio-rate modulation of the cutoff swings it
//   up to three octaves either way.
// - Volume is off at 0, then 2 dB a step up to full level at 15.
// - The LFO runs from 0.1 Hz to 25 Hz; its amount (0..1, plus the mod wheel, held at 1)
//   reaches each destination by the depths below.
// - The keyboard has no touch: a note plays at full level. With touch (a preview choice
//   the instrument lacks), velocity 1..127 scales it from about a quarter to full.
// - Pitch bend spans a major third (four semitones) either way.
// - The last column says how the editors' readout tells the value (curve_readout): it
//   reads the value through the same curve, so what it says is what sounds.
// -----------------------------------------------------------------------------------
const Curve curves[] = {
    {"coarse", 48, UNIT_SEMITONES, CURVE_LINEAR, -24.0f, 24.0f, SHOWN_NOTE},
    {"fine", 31, UNIT_SEMITONES, CURVE_LINEAR, 0.0f, 31.0f / 32.0f, SHOWN_CENTS},
    {"glide", 15, UNIT_SECONDS, CURVE_EXP_OFF, 0.010f, 5.0f, SHOWN_TIME},
    {"osc lfo", 1, UNIT_SWITCH, CURVE_SWITCH, 0, 1, SHOWN_SWITCH},
    {"osc env amount", 15, UNIT_SEMITONES, CURVE_LINEAR, 0.0f, 48.0f, SHOWN_NONE},
    {"osc env invert", 1, UNIT_SWITCH, CURVE_SWITCH, 0, 1, SHOWN_SWITCH},
    {"osc attack", 15, UNIT_SECONDS, CURVE_EXP, 0.002f, 10.0f, SHOWN_TIME},
    {"osc decay", 15, UNIT_SECONDS, CURVE_EXP, 0.002f, 10.0f, SHOWN_TIME},
    {"osc sustain", 15, UNIT_LEVEL, CURVE_LINEAR, 0.0f, 1.0f, SHOWN_NONE},
    {"osc release", 15, UNIT_SECONDS, CURVE_EXP, 0.002f, 10.0f, SHOWN_TIME},
    {"sawtooth", 1, UNIT_SWITCH, CURVE_SWITCH, 0, 1, SHOWN_SWITCH},
    {"triangle", 1, UNIT_SWITCH, CURVE_SWITCH, 0, 1, SHOWN_SWITCH},
    {"pulse", 1, UNIT_SWITCH, CURVE_SWITCH, 0, 1, SHOWN_SWITCH},
    {"pulse width", 63, UNIT_LEVEL, CURVE_LINEAR, 0.0f, 63.0f / 64.0f,
     SHOWN_NONE},  // share of the cycle high
    {"pulse lfo", 1, UNIT_SWITCH, CURVE_SWITCH, 0, 1, SHOWN_SWITCH},
    {"lfo frequency", 15, UNIT_HZ, CURVE_EXP, 0.1f, 25.0f, SHOWN_HZ},
    {"lfo amount", 31, UNIT_LEVEL, CURVE_LINEAR, 0.0f, 1.0f, SHOWN_NONE},
    {"lfo square", 1, UNIT_SWITCH, CURVE_SWITCH, 0, 1, SHOWN_SHAPE},
    {"noise", 31, UNIT_LEVEL, CURVE_LINEAR, 0.0f, 1.0f, SHOWN_NONE},  // share of noise in the mix
    {"cutoff", 127, UNIT_HZ, CURVE_EXP, 20.0f, 20480.0f, SHOWN_HZ},
    {"resonance", 63, UNIT_LEVEL, CURVE_LINEAR, 0.0f, 4.2f, SHOWN_NONE},
    {"filter env amount", 15, UNIT_SEMITONES, CURVE_LINEAR, 0.0f, 84.0f, SHOWN_NONE},
    {"filter env invert", 1, UNIT_SWITCH, CURVE_SWITCH, 0, 1, SHOWN_SWITCH},
    {"filter attack", 15, UNIT_SECONDS, CURVE_EXP, 0.002f, 10.0f, SHOWN_TIME},
    {"filter decay", 15, UNIT_SECONDS, CURVE_EXP, 0.002f, 10.0f, SHOWN_TIME},
    {"filter sustain", 15, UNIT_LEVEL, CURVE_LINEAR, 0.0f, 1.0f, SHOWN_NONE},
    {"filter release", 15, UNIT_SECONDS, CURVE_EXP, 0.002f, 10.0f, SHOWN_TIME},
    {"filter lfo", 1, UNIT_SWITCH, CURVE_SWITCH, 0, 1, SHOWN_SWITCH},
    {"keyboard tracking", 2, UNIT_LEVEL, CURVE_LINEAR, 0.0f, 1.0f, SHOWN_AMOUNT},
    {"triangle to cutoff", 63, UNIT_SEMITONES, CURVE_LINEAR, 0.0f, 36.0f, SHOWN_NONE},
    {"amp attack", 15, UNIT_SECONDS, CURVE_EXP, 0.002f, 10.0f, SHOWN_TIME},
    {"amp decay", 15, UNIT_SECONDS, CURVE_EXP, 0.002f, 10.0f, SHOWN_TIME},
    {"amp sustain", 15, UNIT_LEVEL, CURVE_LINEAR, 0.0f, 1.0f, SHOWN_NONE},
    {"amp release", 15, UNIT_SECONDS, CURVE_EXP, 0.002f, 10.0f, SHOWN_TIME},
    {"volume", 15, UNIT_LEVEL, CURVE_EXP_OFF, 0.0398107f, 1.0f, SHOWN_NONE},  // -28 dB .. 0 dB
    {"unison", 1, UNIT_SWITCH, CURVE_SWITCH, 0, 1, SHOWN_SWITCH},
    {"velocity", 127, UNIT_LEVEL, CURVE_LINEAR, 0.25f, 1.0f, SHOWN_NONE},
    {"pitch bend", 16383, UNIT_SEMITONES, CURVE_LINEAR, -4.0f, 4.0f * 8191.0f / 8192.0f,
     SHOWN_NONE},
    {"mod wheel", 127, UNIT_LEVEL, CURVE_LINEAR, 0.0f, 1.0f, SHOWN_NONE},
};
static_assert(sizeof curves / sizeof curves[0] == CURVE_COUNT);

}  // namespace

float engine_unit(int index, int v) {
    if (index < 0 || index >= CURVE_COUNT) return 0.0f;
    const Curve &c = curves[index];
    if (v < 0) v = 0;
    if (v > c.max) v = c.max;
    float x = (float)v / (float)c.max;
    switch (c.kind) {
    case CURVE_LINEAR:
        return c.lo + (c.hi - c.lo) * x;
    case CURVE_EXP:
        return c.lo * powf(c.hi / c.lo, x);
    case CURVE_EXP_OFF:
        return v == 0 ? 0.0f : c.lo * powf(c.hi / c.lo, (float)(v - 1) / (float)(c.max - 1));
    default:
        return v > 0 ? 1.0f : 0.0f;
    }
}

int engine_unit_kind(int index) {
    return index < 0 || index >= CURVE_COUNT ? -1 : curves[index].unit;
}

int engine_max(int index) { return index < 0 || index >= CURVE_COUNT ? -1 : curves[index].max; }

const char *engine_curve_name(int index) {
    return index < 0 || index >= CURVE_COUNT ? "" : curves[index].name;
}

namespace {

// Writes a time in seconds: "off" for 0, ms below one second, s from there.
int show_time(float s, char *out, int size) {
    if (s <= 0.0f) return snprintf(out, size, "off");
    float ms = s * 1000.0f;
    if (ms < 9.95f) return snprintf(out, size, "%.1fms", ms);
    if (ms < 999.5f) return snprintf(out, size, "%.0fms", ms);
    if (s < 9.995f) return snprintf(out, size, "%.2fs", s);
    return snprintf(out, size, "%.1fs", s);
}

// Writes a frequency in Hz with three figures (two below 1 Hz), in kHz from 1 kHz.
int show_hz(float hz, char *out, int size) {
    if (hz < 9.995f) return snprintf(out, size, "%.2fHz", hz);
    if (hz < 99.95f) return snprintf(out, size, "%.1fHz", hz);
    if (hz < 999.5f) return snprintf(out, size, "%.0fHz", hz);
    float k = hz / 1000.0f;
    if (k < 9.995f) return snprintf(out, size, "%.2fkHz", k);
    return snprintf(out, size, "%.1fkHz", k);
}

}  // namespace

int curve_readout(int index, int v, char *out, int size) {
    if (!out || size < 1) return 0;
    out[0] = 0;
    if (index < 0 || index >= CURVE_PARAMS || size < READOUT_SIZE) return 0;
    const Curve &c = curves[index];
    float u = engine_unit(index, v);
    int n = 0;
    switch (c.shown) {
    case SHOWN_NOTE:
        n = note_name(60 + (int)lroundf(u), out, size);
        break;
    case SHOWN_CENTS: {
        long cents = lroundf(u * 100.0f);
        n = cents == 0 ? snprintf(out, size, "0\x9B") : snprintf(out, size, "%+ld\x9B", cents);
        break;
    }
    case SHOWN_TIME:
        n = show_time(u, out, size);
        break;
    case SHOWN_HZ:
        n = show_hz(u, out, size);
        break;
    case SHOWN_AMOUNT:
        n = snprintf(out, size, "%s", u < 0.25f ? "off" : u < 0.75f ? "half" : "full");
        break;
    case SHOWN_SWITCH:
        n = snprintf(out, size, "%s", u > 0.5f ? "on" : "off");
        break;
    case SHOWN_SHAPE:
        n = snprintf(out, size, "%s", u > 0.5f ? "square" : "tri");
        break;
    default:
        break;
    }
    if (n < 0 || n >= size) {
        out[0] = 0;
        return 0;
    }
    return n;
}

int note_name(int key, char *out, int size) {
    static const char *const names[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                          "F#", "G",  "G#", "A",  "A#", "B"};
    if (!out || size < 1) return -1;
    out[0] = 0;
    if (key < 0 || key > 127 || size < 5) return -1;
    return snprintf(out, size, "%s%d", names[key % 12], key / 12 - 1);
}
