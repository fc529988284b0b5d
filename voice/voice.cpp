// A voice as a value: made from its nibbles or from a bank's slot, packed from its values,
// or copied from the screens' current voice. Nothing here reads or writes the current
// voice except current_voice, which only reads it.
#include <cstring>

#include "voice/voice.h"

static_assert(sizeof(Voice{}.name) == sizeof voice_name, "a voice's name is a record's name");
static_assert(sizeof(Voice{}.nibbles) == sizeof packed_voice - 1, "a voice's data is a record's");

// Makes *out the voice of nibbles[0..31] under name[0..31] (blank when nullptr), its
// values unpacked from the nibbles.
void voice_from_nibbles(Voice *out, const char *name, const char *nibbles) {
    if (!out || !nibbles) return;
    if (name) {
        memcpy(out->name, name, sizeof out->name);
    } else {
        memset(out->name, ' ', sizeof out->name - 1);
        out->name[sizeof out->name - 1] = '\0';
    }
    memcpy(out->nibbles, nibbles, sizeof out->nibbles);
    unpack_values(out->nibbles, out->values);
}

// Makes *out voice v of *bank. Returns 0, or -1 when the bank does not hold v whole.
int voice_from_bank(Voice *out, const Bank *bank, int v) {
    if (!out || !bank || v < 0 || v >= BANK_SLOTS || v < bank->first || v > bank->last ||
        !bank->whole[v])
        return -1;
    voice_from_nibbles(out, bank->names[v], bank->data[v]);
    return 0;
}

// Packs voice->values into voice->nibbles, each byte 0..15.
void voice_pack(Voice *voice) {
    if (!voice) return;
    pack_values(voice->values, voice->nibbles);
}

// Copies voice_name, param_values and packed_voice's 32 bytes into *out.
void current_voice(Voice *out) {
    if (!out) return;
    memcpy(out->name, voice_name, sizeof out->name);
    memcpy(out->values, param_values, sizeof out->values);
    memcpy(out->nibbles, packed_voice, sizeof out->nibbles);
}
