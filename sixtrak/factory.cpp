// The emulated Six-Trak's factory programs: ten sounds, each in ten variations, made when
// a memory file is first created.
#include "sixtrak/sixtrak.h"

namespace {

// Sets values[index] for the factory programs, keeping it within the parameter's bits.
void set_value(int *values, int index, int v) {
    int top = (1 << sixtrak_param_bits(index)) - 1;
    values[index] = v < 0 ? 0 : (v > top ? top : v);
}

// One factory sound: a starting voice and the parameters that make its character.
struct FactorySound {
    int changes[24][2];  // {index, value} pairs; index -1 ends the list
};

const FactorySound factory_sounds[10] = {
    // brass
    {{{P_CUTOFF, 58},
      {P_FILT_ENV, 11},
      {P_FILT_A, 3},
      {P_FILT_D, 8},
      {P_FILT_S, 8},
      {P_FILT_R, 5},
      {P_AMP_A, 2},
      {P_AMP_S, 13},
      {P_AMP_R, 5},
      {-1, 0}}},
    // strings
    {{{P_PULSE, 1},
      {P_PW, 20},
      {P_PULSE_LFO, 1},
      {P_LFO_FREQ, 4},
      {P_CUTOFF, 86},
      {P_RES, 5},
      {P_FILT_ENV, 4},
      {P_AMP_A, 7},
      {P_AMP_D, 9},
      {P_AMP_S, 13},
      {P_AMP_R, 9},
      {-1, 0}}},
    // bass
    {{{P_COARSE, 12},
      {P_PULSE, 1},
      {P_PW, 40},
      {P_CUTOFF, 40},
      {P_RES, 20},
      {P_FILT_ENV, 12},
      {P_FILT_D, 6},
      {P_FILT_S, 3},
      {P_FILT_R, 3},
      {P_AMP_D, 6},
      {P_AMP_S, 10},
      {P_AMP_R, 2},
      {P_UNISON, 1},
      {-1, 0}}},
    // lead
    {{{P_GLIDE, 3},
      {P_CUTOFF, 95},
      {P_RES, 30},
      {P_OSC_LFO, 1},
      {P_LFO_AMT, 4},
      {P_LFO_FREQ, 9},
      {P_AMP_D, 10},
      {P_AMP_S, 14},
      {P_AMP_R, 4},
      {P_UNISON, 1},
      {-1, 0}}},
    // pad
    {{{P_TRI, 1},
      {P_CUTOFF, 70},
      {P_FILT_ENV, 6},
      {P_FILT_A, 9},
      {P_FILT_D, 10},
      {P_FILT_S, 9},
      {P_FILT_R, 10},
      {P_FILT_LFO, 1},
      {P_LFO_FREQ, 3},
      {P_AMP_A, 10},
      {P_AMP_D, 10},
      {P_AMP_S, 14},
      {P_AMP_R, 12},
      {-1, 0}}},
    // organ
    {{{P_SAW, 0},
      {P_TRI, 1},
      {P_PULSE, 1},
      {P_PW, 32},
      {P_CUTOFF, 110},
      {P_FILT_ENV, 0},
      {P_AMP_A, 0},
      {P_AMP_D, 0},
      {P_AMP_S, 15},
      {P_AMP_R, 1},
      {-1, 0}}},
    // pluck
    {{{P_SAW, 0},
      {P_PULSE, 1},
      {P_PW, 16},
      {P_CUTOFF, 50},
      {P_RES, 25},
      {P_FILT_ENV, 13},
      {P_FILT_D, 5},
      {P_FILT_S, 0},
      {P_FILT_R, 4},
      {P_AMP_D, 6},
      {P_AMP_S, 0},
      {P_AMP_R, 5},
      {-1, 0}}},
    // sweep
    {{{P_OSC_ENV_AMT, 10},
      {P_OSC_A, 0},
      {P_OSC_D, 7},
      {P_OSC_S, 0},
      {P_OSC_R, 5},
      {P_CUTOFF, 75},
      {P_RES, 40},
      {P_AMP_S, 12},
      {-1, 0}}},
    // noise effect
    {{{P_MIXER, 28},
      {P_CUTOFF, 90},
      {P_RES, 45},
      {P_FILT_LFO, 1},
      {P_LFO_SQUARE, 1},
      {P_LFO_FREQ, 10},
      {P_AMP_D, 12},
      {P_AMP_S, 6},
      {P_AMP_R, 10},
      {-1, 0}}},
    // bell
    {{{P_SAW, 0},
      {P_TRI, 1},
      {P_TRI_MOD, 30},
      {P_CUTOFF, 100},
      {P_KBD, 2},
      {P_AMP_D, 7},
      {P_AMP_S, 0},
      {P_AMP_R, 7},
      {-1, 0}}},
};

}  // namespace

void sixtrak_factory_programs(unsigned char memory[SIXTRAK_PROGRAMS][SIXTRAK_NIBBLES]) {
    for (int n = 0; n < SIXTRAK_PROGRAMS; n++) {
        const FactorySound &sound = factory_sounds[n % 10];
        int v = n / 10;  // 0..9: the variation of the sound
        int values[SIXTRAK_PARAMS] = {};
        // The starting voice: one sawtooth through a half-open filter, a plain envelope.
        values[P_COARSE] = 24;
        values[P_SAW] = 1;
        values[P_PW] = 32;
        values[P_LFO_FREQ] = 6;
        values[P_CUTOFF] = 80;
        values[P_RES] = 10;
        values[P_FILT_ENV] = 8;
        values[P_FILT_D] = 8;
        values[P_FILT_S] = 6;
        values[P_FILT_R] = 6;
        values[P_KBD] = 1;
        values[P_AMP_D] = 8;
        values[P_AMP_S] = 12;
        values[P_AMP_R] = 6;
        values[P_VOLUME] = 12;
        for (const auto &c : sound.changes) {
            if (c[0] < 0) break;
            values[c[0]] = c[1];
        }
        // Variations: brighter or darker, longer or shorter, an octave up or down.
        set_value(values, P_CUTOFF, values[P_CUTOFF] + (v - 4) * 4);
        set_value(values, P_RES, values[P_RES] + (v % 3) * 6);
        set_value(values, P_FILT_ENV, values[P_FILT_ENV] + (v % 2 ? 2 : -1));
        set_value(values, P_AMP_R, values[P_AMP_R] + (v % 4) - 1);
        if (v % 5 == 3) set_value(values, P_COARSE, values[P_COARSE] + 12);
        if (v % 5 == 4) set_value(values, P_COARSE, values[P_COARSE] - 12);
        set_value(values, P_PW, values[P_PW] + (v % 3 - 1) * 6);
        set_value(values, P_VOLUME, 11 + v % 4);
        sixtrak_pack(values, memory[n]);
    }
}
