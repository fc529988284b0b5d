// Fuzz target: the voice bank file reader, on any bytes a file may hold.
//
// - read_number and read_voice_record as the commands use them: the two header numbers,
//   then the records from the position after the header; a record byte past the end of
//   the file reads as 0xFF.
// - The bank reader the commands list from, in either form: the header's range, every
//   record read from its offset, whole records told from cut ones, or a .syx file's dumps;
//   a voice reached on its own; and the bank written out again in both forms, read back
//   the same.
//
// Checked: a bank's range lies within 0 to 99, first not above last; a record voice is
// whole exactly when its 64 bytes lie in the file, and then holds them; a .syx voice holds
// nibbles only, under a blank name; a write gives exactly its header and records (or its
// dumps) and reads back as the same voices.
#include <cstring>

#include "fuzz/fuzz_platform.h"
#include "voice/voice.h"

namespace {

// Read as the transfer and the editor on disk read: header, then records in order.
void read_as_the_commands_do(const uint8_t *data, size_t size) {
    FILE *fp = fmemopen((void *)data, size, "rb");
    if (!fp) return;
    int first = read_number(fp);
    int last = read_number(fp);
    FUZZ_CHECK(first >= -99999999 && first <= 999999999);
    FUZZ_CHECK(last >= -99999999 && last <= 999999999);
    long at = ftell(fp);
    FUZZ_CHECK(at >= 0 && at <= 18 && (size_t)at <= size);
    char record[VOICE_RECORD_SIZE - 32];
    for (int k = 0; k < 3; k++) {
        FUZZ_CHECK(read_voice_record(record, fp) == record);
        for (int i = 0; i < VOICE_RECORD_SIZE; i++) {
            long pos = at + (long)k * VOICE_RECORD_SIZE + i;
            char want = pos < (long)size ? (char)data[pos] : (char)0xFF;
            char got = i < 32 ? voice_name[i] : record[i - 32];
            FUZZ_CHECK(got == want);
        }
    }
    fclose(fp);
}

Bank bank, again;

// Read as the librarian reads a bank: its range, each voice at its place. Returns 1 when
// the bytes are a bank, else 0.
int read_as_a_bank(const uint8_t *data, size_t size) {
    FILE *fp = fmemopen((void *)data, size, "rb");
    FUZZ_CHECK(fp != nullptr);
    BankFile bf;
    BankStatus status = bank_attach(&bf, fp);
    FUZZ_CHECK(status == BANK_OK || status == BANK_NOT_BANK);
    if (status != BANK_OK) {
        fclose(fp);
        return 0;
    }
    FUZZ_CHECK(bf.length == (long)size);
    bank_read_all(&bf, &bank);
    FUZZ_CHECK(bank.first >= 0 && bank.first <= bank.last && bank.last <= BANK_SLOTS - 1);
    for (int n = 0; n < BANK_SLOTS; n++) {
        if (n < bank.first || n > bank.last) {
            FUZZ_CHECK(!bank.whole[n]);
            continue;
        }
        if (bf.form == BANK_FORM_SYX) {
            FUZZ_CHECK(bank.whole[n] == (bf.dump_at[n] >= 0));
            if (!bank.whole[n]) continue;  // a program the file lacks
            FUZZ_CHECK(bank.names[n][0] == ' ' && bank.names[n][BANK_NAME_SIZE - 1] == 0);
            for (int i = 0; i < BANK_DATA_SIZE; i++) FUZZ_CHECK((bank.data[n][i] & 0xF0) == 0x40);
            continue;
        }
        long at = bank_record_offset(&bf, n);
        FUZZ_CHECK(bank.whole[n] == (at >= 0 && at + VOICE_RECORD_SIZE <= (long)size));
        if (bank.whole[n]) {
            FUZZ_CHECK(memcmp(bank.names[n], data + at, BANK_NAME_SIZE) == 0);
            FUZZ_CHECK(memcmp(bank.data[n], data + at + BANK_NAME_SIZE, BANK_DATA_SIZE) == 0);
        }
    }
    // The last voice again, reached by seeking as a copy does.
    if (bank.first <= bank.last && bank.whole[bank.last]) {
        char name[BANK_NAME_SIZE], nibbles[BANK_DATA_SIZE];
        FUZZ_CHECK(bank_read_voice(&bf, bank.last, name, nibbles) == 0);
        FUZZ_CHECK(memcmp(name, bank.names[bank.last], sizeof name) == 0);
        FUZZ_CHECK(memcmp(nibbles, bank.data[bank.last], sizeof nibbles) == 0);
    }
    bank_close(&bf);
    return 1;
}

// Writes the bank read from slot `from` to 99 and reads it back: the same voices.
void write_and_read_back(int from) {
    static char saved[VOICE_HEADER_SIZE + BANK_SLOTS * (int)VOICE_RECORD_SIZE + 1];
    FILE *out = fmemopen(saved, sizeof saved, "wb");
    FUZZ_CHECK(out != nullptr);
    FUZZ_CHECK(write_voice_header(out, from, BANK_SLOTS - 1) == 0);
    for (int n = from; n < BANK_SLOTS; n++)
        FUZZ_CHECK(bank_write_record(out, bank.names[n], bank.data[n]) == 0);
    long written = ftell(out);
    fclose(out);
    FUZZ_CHECK(written == VOICE_HEADER_SIZE + (long)(BANK_SLOTS - from) * VOICE_RECORD_SIZE);
    FILE *in = fmemopen(saved, (size_t)written, "rb");
    FUZZ_CHECK(in != nullptr);
    BankFile bf;
    FUZZ_CHECK(bank_attach(&bf, in) == BANK_OK);
    bank_read_all(&bf, &again);
    bank_close(&bf);
    FUZZ_CHECK(again.first == from && again.last == BANK_SLOTS - 1);
    for (int n = from; n < BANK_SLOTS; n++) {
        FUZZ_CHECK(again.whole[n]);
        FUZZ_CHECK(memcmp(again.names[n], bank.names[n], BANK_NAME_SIZE) == 0);
        FUZZ_CHECK(memcmp(again.data[n], bank.data[n], BANK_DATA_SIZE) == 0);
    }
}

// Writes the bank read as .syx dumps and reads them back: the same nibbles, as received.
void write_dumps_and_read_back() {
    static char saved[BANK_SLOTS * (int)SYX_DUMP_SIZE + 1];
    FILE *out = fmemopen(saved, sizeof saved, "wb");
    FUZZ_CHECK(out != nullptr);
    for (int n = bank.first; n <= bank.last; n++)
        FUZZ_CHECK(bank_write_dump(out, n, bank.data[n]) == 0);
    long written = ftell(out);
    fclose(out);
    FUZZ_CHECK(written == (long)(bank.last - bank.first + 1) * SYX_DUMP_SIZE);
    FILE *in = fmemopen(saved, (size_t)written, "rb");
    FUZZ_CHECK(in != nullptr);
    BankFile bf;
    FUZZ_CHECK(bank_attach(&bf, in) == BANK_OK && bf.form == BANK_FORM_SYX);
    bank_read_all(&bf, &again);
    bank_close(&bf);
    FUZZ_CHECK(again.first == bank.first && again.last == bank.last);
    for (int n = bank.first; n <= bank.last; n++)
        for (int i = 0; i < BANK_DATA_SIZE; i++)
            FUZZ_CHECK(again.data[n][i] == (0x40 | (bank.data[n][i] & 0x0F)));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::fuzz_platform_begin();
    FUZZ_CHECK(read_number(nullptr) == 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 8192) return 0;
    read_as_the_commands_do(data, size);
    if (read_as_a_bank(data, size)) {
        write_and_read_back(bank.first);
        write_dumps_and_read_back();
    }
    return 0;
}
