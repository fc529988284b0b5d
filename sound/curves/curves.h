// The curves from each of the instrument's values to what it does (semitones, seconds,
// Hz, a level), and the readout that says a value's meaning in those units: one table
// gives both, so the sound and what the editors say of a value never disagree.
//
// sound/curves/ holds the table and its readout. The voice engine (sound/) plays by it and
// the editors (editor/) show its readout; it uses no other folder.
#pragma once

enum {
    CURVE_PARAMS = 36,  // the instrument's parameters, indexed like the parameter table
};

// The performance controls that have a curve of their own, after the 36 parameters.
enum CurveControl {
    CURVE_VELOCITY = CURVE_PARAMS,  // Note On velocity 1..127 -> level
    CURVE_BEND,                     // pitch bend 0..16383 -> semitones
    CURVE_MOD_WHEEL,                // mod wheel 0..127 -> LFO amount added
    CURVE_COUNT
};

// What a curve's unit is.
enum EngineUnit { UNIT_SEMITONES, UNIT_SECONDS, UNIT_HZ, UNIT_LEVEL, UNIT_SWITCH, UNIT_UNIT_COUNT };

// The curves: value v of parameter or control `index` in its unit (semitones, seconds,
// Hz, a level 0..1, or 0/1 for a switch). Values are held to 0..the largest first.
// Returns 0 for an index out of range.
float engine_unit(int index, int v);
// The unit of `index` (EngineUnit), its largest value, and a short name for listings;
// -1, -1 and "" for an index out of range.
int engine_unit_kind(int index);
int engine_max(int index);
const char *engine_curve_name(int index);

enum { READOUT_SIZE = 8 };  // room for the longest readout, "20.5kHz", and its NUL

// Writes into out[0..size-1] what value v of parameter `index` means, from its curve: the
// note a coarse frequency plays on middle C ("C2".."C6"), a fine frequency in cents
// ("0¢".."+97¢"), a time ("3.5ms", "1.77s"; "off" for a glide of 0), a frequency
// ("0.10Hz", "1.03kHz"), the keyboard amount ("off", "half", "full"), a switch ("on",
// "off"; the LFO's shape "tri", "square"). The text is the screen's code page 437 (the
// cent sign is byte 0x9B), at most 7 characters. Returns its length: 0, an empty text,
// for a parameter whose curve has no readout (a level or an amount), an index out of
// range, or a size below READOUT_SIZE.
int curve_readout(int index, int v, char *out, int size);

// Writes the name of MIDI key `key` (0..127; middle C, 60, is "C4") into out[0..size-1]:
// a letter, "#" for a sharp, the octave ("C#-1".."G9"). Returns its length, or -1 (an
// empty text) when key is outside 0..127 or size is below 5.
int note_name(int key, char *out, int size);
