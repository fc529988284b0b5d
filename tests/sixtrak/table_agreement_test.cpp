// The emulated instrument keeps its own view of the parameters (its controller numbers,
// shifts, fields and factory programs), apart from the program's parameter table, so that
// it judges the program's bytes independently. These tests prove the two views agree.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sixtrak/sixtrak.h"
#include "voice/voice.h"

namespace {

static_assert(static_cast<int>(SIXTRAK_PARAMS) == static_cast<int>(PARAM_COUNT));

// Feeds bytes to the instrument; returns what it sent back.
std::vector<unsigned char> feed(Sixtrak *s, const std::vector<unsigned char> &bytes) {
    std::vector<unsigned char> out;
    unsigned char reply[SIXTRAK_REPLY_MAX];
    for (unsigned char b : bytes) {
        int n = sixtrak_receive(s, b, reply, sizeof reply);
        out.insert(out.end(), reply, reply + n);
    }
    return out;
}

// The largest value parameter i's field holds.
int field_top(int i) { return (1 << param_table[i].bits) - 1; }

// A voice with every value at its field's top but parameter p at v.
void voice_with(int p, int v, int *values) {
    for (int i = 0; i < PARAM_COUNT; i++) values[i] = i == p ? v : field_top(i);
}

// The instrument's parameter names for the program's names, row by row.
TEST(TableAgreement, TheInstrumentsParametersAreTheTablesRows) {
    struct Row {
        int param;
        const char *name;
    };
    const Row rows[] = {
        {P_COARSE, "Osc Coarse Frequency"},
        {P_FINE, "Osc Fine Frequency"},
        {P_GLIDE, "Osc Glide Rate"},
        {P_OSC_LFO, "Osc LFO on/off"},
        {P_OSC_ENV_AMT, "Osc Envelope Amount"},
        {P_OSC_ENV_INV, "Osc Env Invert"},
        {P_OSC_A, "Osc Env Attack"},
        {P_OSC_D, "Osc Env Decay"},
        {P_OSC_S, "Osc Env Sustain"},
        {P_OSC_R, "Osc Env Release"},
        {P_SAW, "Osc Sawtooth on/off"},
        {P_TRI, "Osc Triangle on/off"},
        {P_PULSE, "Osc Pulse on/off"},
        {P_PW, "Osc Pulse Width"},
        {P_PULSE_LFO, "Osc Pulse LFO Mod"},
        {P_LFO_FREQ, "LFO Frequency"},
        {P_LFO_AMT, "LFO Prog Amount"},
        {P_LFO_SQUARE, "LFO Tri/Square Sel"},
        {P_MIXER, "Osc/Noise Mixer"},
        {P_CUTOFF, "Filt Cutoff Freq"},
        {P_RES, "Filt Resonance"},
        {P_FILT_ENV, "Filt Env Amount"},
        {P_FILT_INV, "Filt Env Invert"},
        {P_FILT_A, "Filt Env Attack"},
        {P_FILT_D, "Filt Env Decay"},
        {P_FILT_S, "Filt Env Sustain"},
        {P_FILT_R, "Filt Env Release"},
        {P_FILT_LFO, "Filt LFO Mod on/off"},
        {P_KBD, "Filt Keyboard Amt"},
        {P_TRI_MOD, "Filt-Osc Tri Mod Amt"},
        {P_AMP_A, "Amp Env Attack"},
        {P_AMP_D, "Amp Env Decay"},
        {P_AMP_S, "Amp Env Sustain"},
        {P_AMP_R, "Amp Env Release"},
        {P_VOLUME, "Voice Volume"},
        {P_UNISON, "Unison"},
    };
    ASSERT_EQ(sizeof rows / sizeof rows[0], static_cast<size_t>(PARAM_COUNT));
    for (const Row &r : rows) {
        ASSERT_GE(r.param, 0);
        ASSERT_LT(r.param, PARAM_COUNT);
        EXPECT_STREQ(param_table[r.param].name, r.name) << "instrument parameter " << r.param;
        EXPECT_EQ(sixtrak_param_bits(r.param), param_table[r.param].bits) << r.name;
    }
    EXPECT_EQ(sixtrak_param_bits(-1), -1);
    EXPECT_EQ(sixtrak_param_bits(PARAM_COUNT), -1);
}

// Every value of every field, sent as the table's controller number and shift, lands in
// the instrument's edit buffer as that value; the edit buffer as the instrument packs it
// unpacks by the table to the same voice, so no neighbour is disturbed either.
TEST(TableAgreement, EveryControllerValueLandsInItsField) {
    static Sixtrak s;
    sixtrak_open_volatile(&s);
    feed(&s, {0xF0, 0x01, 0x7E, 0xF7});
    for (int p = 0; p < PARAM_COUNT; p++) {
        const ParamDef &d = param_table[p];
        for (int v = 0; v <= field_top(p); v++) {
            SCOPED_TRACE(testing::Message() << "\"" << d.name << "\" = " << v);
            int want[PARAM_COUNT];
            voice_with(p, v, want);
            for (int i = 0; i < PARAM_COUNT; i++) {
                const ParamDef &q = param_table[i];
                feed(&s, {0xB0, static_cast<unsigned char>(q.number),
                          static_cast<unsigned char>((want[i] << q.shift) & 0x7F)});
            }
            ASSERT_EQ(memcmp(s.edit, want, sizeof want), 0);
            unsigned char nibbles[SIXTRAK_NIBBLES];
            sixtrak_pack(s.edit, nibbles);
            int16_t back[PARAM_COUNT];
            unpack_values(reinterpret_cast<const char *>(nibbles), back);
            for (int i = 0; i < PARAM_COUNT; i++) ASSERT_EQ(back[i], want[i]) << "parameter " << i;
        }
    }
}

// A voice packed by the table, stored as a program dump and selected by Program Change,
// is the same voice in the instrument's edit buffer, and its dump comes back as packed.
TEST(TableAgreement, AVoicePackedByTheTableIsTheInstrumentsProgram) {
    static Sixtrak s;
    sixtrak_open_volatile(&s);
    feed(&s, {0xF0, 0x01, 0x7E, 0xF7});
    const unsigned char program = 42;
    for (int p = 0; p < PARAM_COUNT; p++) {
        for (int v = 0; v <= field_top(p); v++) {
            SCOPED_TRACE(testing::Message() << "\"" << param_table[p].name << "\" = " << v);
            int want[PARAM_COUNT];
            voice_with(p, v, want);
            int16_t values[PARAM_COUNT];
            for (int i = 0; i < PARAM_COUNT; i++) values[i] = static_cast<int16_t>(want[i]);
            char packed[SIXTRAK_NIBBLES];
            pack_values(values, packed);
            std::vector<unsigned char> store = {0xF0, 0x01, 0x05, program};
            store.insert(store.end(), packed, packed + SIXTRAK_NIBBLES);
            store.push_back(0xF7);
            feed(&s, store);
            feed(&s, {0xC0, program});
            ASSERT_EQ(memcmp(s.edit, want, sizeof want), 0);
            std::vector<unsigned char> reply = feed(&s, {0xF0, 0x01, 0x00, program, 0xF7});
            ASSERT_EQ(reply.size(), static_cast<size_t>(SIXTRAK_REPLY_SIZE));
            for (int n = 0; n < SIXTRAK_NIBBLES; n++)
                ASSERT_EQ(reply[4 + n] & 0x0F, packed[n]) << "nibble " << n;
        }
    }
}

// The factory programs keep every value within the table's range, so the editors show
// each one as a value that can be entered.
TEST(TableAgreement, FactoryProgramsLieWithinTheTablesRanges) {
    static unsigned char memory[SIXTRAK_PROGRAMS][SIXTRAK_NIBBLES];
    sixtrak_factory_programs(memory);
    for (int n = 0; n < SIXTRAK_PROGRAMS; n++) {
        int16_t values[PARAM_COUNT];
        unpack_values(reinterpret_cast<const char *>(memory[n]), values);
        for (int i = 0; i < PARAM_COUNT; i++)
            EXPECT_LE(values[i], param_table[i].max)
                << "program " << n << " \"" << param_table[i].name << "\"";
    }
}

}  // namespace
