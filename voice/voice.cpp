// A voice as a value: made from its nibbles or from a bank's slot, packed from its values,
// or copied from the screens' current voice; and the current voice's name, read and
// written with its record. Nothing here reads or writes the rest of the current voice
// except current_voice, which only reads it.
#include <cstdio>
#include <cstring>

#include "voice/voice.h"

// The current voice's name: 32 characters, NUL-terminated only when shorter. Filled by
// read_voice_record, written out by write_voice_record.
char voice_name[32];
static_assert(sizeof voice_name == BANK_NAME_SIZE, "voice_name is a record's name");

// Writes voice_name's 32 bytes, then data[0..31], at the current position. Returns 0,
// or -1 when the stream did not take all 64 bytes (a buffered stream may report its
// failure only when it is flushed, which the caller checks).
int write_voice_record(const char *data, FILE *fp) {
    return bank_write_record(fp, voice_name, data);
}

// Reads 32 bytes into voice_name and 32 into data[0..31] from the current position. A
// byte past the end of the file is stored as 0xFF. Returns data.
char *read_voice_record(char *data, FILE *fp) {
    bank_read_record(fp, voice_name, data);
    return data;
}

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

int (*voice_library_name)(const char *nibbles, char *name) = nullptr;

int voice_marked_library_name(const char *shown, const char *data, char *marked) {
    enum { MARK = 0xFA };  // the code page's middle dot: a name that is not the file's
    marked[0] = 0;
    size_t len = strlen(shown);
    for (size_t i = 0; i < len; i++)
        if (shown[i] != ' ') return 0;
    int any = 0;
    for (int i = 0; i < VOICE_NIBBLES; i++) any |= data[i];
    char name[BANK_NAME_SIZE + 1];
    if (!any || !voice_library_name || !voice_library_name(data, name)) return 0;
    char clean[BANK_NAME_SIZE + 1];
    bank_name_shown(name, clean);
    size_t width = len > 0 ? len : strlen(clean) + 1;
    if (width > BANK_NAME_SIZE) width = BANK_NAME_SIZE;
    snprintf(marked, BANK_NAME_SIZE + 2, "%c%-*.*s", MARK, (int)(width - 1), (int)(width - 1),
             clean);
    return 1;
}
