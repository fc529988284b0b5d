// The packing of a voice's 36 values into the synthesizer's 32 nibbles, and the screens'
// current voice's nibbles.
//
// The 32 nibbles, taken in order, form a stream of 128 bits: stream bit s is bit s % 4 of
// nibble s / 4. The parameters lie in it back to back, least significant bit first, in
// the order of voice_layout below, each as wide as its `max` needs. Stream bits 126 and
// 127 (bits 2 and 3 of nibble 31) belong to no parameter and are always written as 0.
#include "voice/voice.h"

// One voice's data, one nibble in the low 4 bits of each byte: the buffer of every
// receive, send, record read and record write. Bytes received from the synthesizer carry
// bit 6; packed bytes have bits 4 to 7 clear. Every reader uses only the low 4 bits.
char packed_voice[33] = "                                ";

namespace {

// The fields of the stream, in stream order.
enum VoiceField {
    VF_OSC_COARSE,
    VF_OSC_FINE,
    VF_OSC_GLIDE,
    VF_OSC_ENV_AMOUNT,
    VF_OSC_ENV_ATTACK,
    VF_OSC_ENV_DECAY,
    VF_OSC_ENV_SUSTAIN,
    VF_OSC_ENV_RELEASE,
    VF_OSC_PULSE_WIDTH,
    VF_LFO_FREQUENCY,
    VF_LFO_PROG_AMOUNT,
    VF_MIXER,
    VF_FILT_CUTOFF,
    VF_FILT_RESONANCE,
    VF_FILT_ENV_AMOUNT,
    VF_FILT_ENV_ATTACK,
    VF_FILT_ENV_DECAY,
    VF_FILT_ENV_SUSTAIN,
    VF_FILT_ENV_RELEASE,
    VF_FILT_TRI_MOD,
    VF_VOLUME,
    VF_AMP_ENV_ATTACK,
    VF_AMP_ENV_DECAY,
    VF_AMP_ENV_SUSTAIN,
    VF_AMP_ENV_RELEASE,
    VF_OSC_SAWTOOTH,
    VF_OSC_TRIANGLE,
    VF_OSC_PULSE,
    VF_OSC_ENV_INVERT,
    VF_FILT_ENV_INVERT,
    VF_UNISON,
    VF_LFO_SQUARE,
    VF_OSC_LFO,
    VF_OSC_PULSE_LFO,
    VF_FILT_LFO,
    VF_FILT_KEYBOARD,
    VOICE_FIELD_COUNT
};

struct FieldDef {
    int8_t param;  // index into param_table and param_values
    int8_t bits;   // width in the stream
    int8_t first;  // first stream bit
};

// clang-format off
constexpr FieldDef voice_layout[VOICE_FIELD_COUNT] = {
    { 0, 6,   0},  // Osc Coarse Frequency
    { 1, 5,   6},  // Osc Fine Frequency
    { 2, 4,  11},  // Osc Glide Rate
    { 4, 4,  15},  // Osc Envelope Amount
    { 6, 4,  19},  // Osc Env Attack
    { 7, 4,  23},  // Osc Env Decay
    { 8, 4,  27},  // Osc Env Sustain
    { 9, 4,  31},  // Osc Env Release
    {13, 6,  35},  // Osc Pulse Width
    {15, 4,  41},  // LFO Frequency
    {16, 5,  45},  // LFO Prog Amount
    {18, 5,  50},  // Osc/Noise Mixer
    {19, 7,  55},  // Filt Cutoff Freq
    {20, 6,  62},  // Filt Resonance
    {21, 4,  68},  // Filt Env Amount
    {23, 4,  72},  // Filt Env Attack
    {24, 4,  76},  // Filt Env Decay
    {25, 4,  80},  // Filt Env Sustain
    {26, 4,  84},  // Filt Env Release
    {29, 6,  88},  // Filt-Osc Tri Mod Amt
    {34, 4,  94},  // Voice Volume
    {30, 4,  98},  // Amp Env Attack
    {31, 4, 102},  // Amp Env Decay
    {32, 4, 106},  // Amp Env Sustain
    {33, 4, 110},  // Amp Env Release
    {10, 1, 114},  // Osc Sawtooth on/off
    {11, 1, 115},  // Osc Triangle on/off
    {12, 1, 116},  // Osc Pulse on/off
    { 5, 1, 117},  // Osc Env Invert
    {22, 1, 118},  // Filt Env Invert
    {35, 1, 119},  // Unison
    {17, 1, 120},  // LFO Tri/Square Sel
    { 3, 1, 121},  // Osc LFO on/off
    {14, 1, 122},  // Osc Pulse LFO Mod
    {27, 1, 123},  // Filt LFO Mod on/off
    {28, 2, 124},  // Filt Keyboard Amt
};
// clang-format on
static_assert(sizeof voice_layout / sizeof voice_layout[0] == VOICE_FIELD_COUNT);
static_assert(static_cast<int>(VOICE_FIELD_COUNT) == static_cast<int>(PARAM_COUNT));

// The fields lie back to back from bit 0 and end at bit 126.
constexpr bool layout_contiguous() {
    int next = 0;
    for (const FieldDef &f : voice_layout) {
        if (f.first != next || f.param < 0 || f.param >= PARAM_COUNT) return false;
        next += f.bits;
    }
    return next == 126;
}
static_assert(layout_contiguous());

}  // namespace

// Writes out[0..31] from values[0..35]: each value's low bits (as many as its field is
// wide; higher bits are dropped) at its place in the stream. Every byte is 0..15.
void pack_values(const int16_t *values, char *out) {
    if (!values || !out) return;
    for (int i = 0; i < 32; i++) out[i] = 0;
    for (const FieldDef &f : voice_layout) {
        unsigned v = static_cast<uint16_t>(values[f.param]);
        for (int j = 0; j < f.bits; j++) {
            if ((v >> j) & 1u) {
                int s = f.first + j;
                out[s / 4] = static_cast<char>(out[s / 4] | (1 << (s % 4)));
            }
        }
    }
}

// Writes values[0..35] from in[0..31], using only the low 4 bits of each byte; each
// value is 0 to 2^bits - 1. Bits 2 and 3 of nibble 31 are ignored.
void unpack_values(const char *in, int16_t *values) {
    if (!in || !values) return;
    for (const FieldDef &f : voice_layout) {
        int v = 0;
        for (int j = 0; j < f.bits; j++) {
            int s = f.first + j;
            unsigned nibble = static_cast<unsigned char>(in[s / 4]) & 0x0Fu;
            if ((nibble >> (s % 4)) & 1u) v |= 1 << j;
        }
        values[f.param] = static_cast<int16_t>(v);
    }
}

// The screens' current voice.
void pack_voice(char *out) { pack_values(param_values, out); }
void unpack_voice(const char *in) { unpack_values(in, param_values); }
