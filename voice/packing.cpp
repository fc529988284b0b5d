// The packing of a voice's 36 values into the synthesizer's 32 nibbles, and the screens'
// current voice's nibbles.
//
// The 32 nibbles, taken in order, form a stream of 128 bits: stream bit s is bit s % 4 of
// nibble s / 4. Each parameter's field lies in it where param_table says (`first_bit`,
// `bits`), least significant bit first. Stream bits 126 and 127 (bits 2 and 3 of nibble
// 31) belong to no parameter and are always written as 0.
#include "voice/voice.h"

// One voice's data, one nibble in the low 4 bits of each byte: the buffer of every
// receive, send, record read and record write. Bytes received from the synthesizer carry
// bit 6; packed bytes have bits 4 to 7 clear. Every reader uses only the low 4 bits.
char packed_voice[33] = "                                ";

// Writes out[0..31] from values[0..35]: each value's low bits (as many as its field is
// wide; higher bits are dropped) at its place in the stream. Every byte is 0..15.
void pack_values(const int16_t *values, char *out) {
    if (!values || !out) return;
    for (int i = 0; i < 32; i++) out[i] = 0;
    for (int i = 0; i < PARAM_COUNT; i++) {
        const ParamDef &f = param_table[i];
        unsigned v = static_cast<uint16_t>(values[i]);
        for (int j = 0; j < f.bits; j++) {
            if ((v >> j) & 1u) {
                int s = f.first_bit + j;
                out[s / 4] = static_cast<char>(out[s / 4] | (1 << (s % 4)));
            }
        }
    }
}

// Writes values[0..35] from in[0..31], using only the low 4 bits of each byte; each
// value is 0 to 2^bits - 1. Bits 2 and 3 of nibble 31 are ignored.
void unpack_values(const char *in, int16_t *values) {
    if (!in || !values) return;
    for (int i = 0; i < PARAM_COUNT; i++) {
        const ParamDef &f = param_table[i];
        int v = 0;
        for (int j = 0; j < f.bits; j++) {
            int s = f.first_bit + j;
            unsigned nibble = static_cast<unsigned char>(in[s / 4]) & 0x0Fu;
            if ((nibble >> (s % 4)) & 1u) v |= 1 << j;
        }
        values[i] = static_cast<int16_t>(v);
    }
}

// The screens' current voice.
void pack_voice(char *out) { pack_values(param_values, out); }
void unpack_voice(const char *in) { unpack_values(in, param_values); }

void repack_voice(char *nibbles) {
    char unused = static_cast<char>(nibbles[VOICE_NIBBLES - 1] & 0x0C);
    pack_values(param_values, nibbles);
    nibbles[VOICE_NIBBLES - 1] = static_cast<char>(nibbles[VOICE_NIBBLES - 1] | unused);
}
