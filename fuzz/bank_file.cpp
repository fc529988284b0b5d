// Fuzz target: the voice bank file reader, on any bytes a file may hold.
//
// - read_number and read_voice_record as the commands use them: the two header numbers,
//   then the records from the position after the header; a record byte past the end of
//   the file reads as 0xFF.
// - The librarian's list building: its source and destination readers and their panes,
//   a copy of a listed voice, and a save of the destination read back as a source. Its
//   readers are internal to the librarian, so its source file is compiled into this
//   target and reached directly.
//
// Checked: the listed ranges stay within the slots 0 to 99 whatever the header says; every
// kept name is NUL-terminated; a pane's first line names its first voice; a save writes
// exactly its header and records and reads back as the same names.
#include "librarian/librarian.cpp"

#include <string>

#include "fuzz/fuzz_platform.h"

namespace {

// The text of pane line 0 of a pane whose left border is at column `left`.
std::string pane_first_line(int left) {
    std::string s;
    for (int c = left + 1; c < left + 39; c++) s += (char)video[1][c].ch;
    return s;
}

void check_listed_range(int first, int last) {
    FUZZ_CHECK(first >= 0 && first <= LIB_SLOTS);
    FUZZ_CHECK(last >= -1 && last <= LIB_SLOTS - 1);
}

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::fuzz_platform_begin();
    ui_reset();
    set_colors(0x1F, 0x1F);
    lib.source_pane = win_open(0, 0, 24, 39, 1);
    lib.dest_pane = win_open(0, 40, 24, 79, 1);
    FUZZ_CHECK(read_number(nullptr) == 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 8192) return 0;
    read_as_the_commands_do(data, size);

    // The source pane.
    lib.source = fmemopen((void *)data, size, "rb");
    FUZZ_CHECK(lib.source != nullptr);
    memset(lib.source_names, 0, sizeof lib.source_names);
    read_source();
    check_listed_range(lib.source_first, lib.source_last);
    FUZZ_CHECK(lib.source_top == lib.source_first);
    for (int n = 0; n < LIB_SLOTS; n++) FUZZ_CHECK(lib.source_names[n][LIB_NAME_SIZE - 1] == 0);
    list_pane(lib.source_pane, lib.source_first, lib.source_last, source_name);
    if (lib.source_first <= lib.source_last) {
        char want[16];
        snprintf(want, sizeof want, "%d = ", lib.source_first);
        FUZZ_CHECK(pane_first_line(0).rfind(want, 0) == 0);
    }

    // The destination pane, from the same bytes.
    lib.dest = fmemopen((void *)data, size, "rb");
    FUZZ_CHECK(lib.dest != nullptr);
    memset(lib.dest_names, 0, sizeof lib.dest_names);
    memset(lib.dest_data, 0, sizeof lib.dest_data);
    read_destination();
    FUZZ_CHECK(lib.dest_top >= 0 && lib.dest_top <= LIB_SLOTS - 1);
    for (int n = 0; n < LIB_SLOTS; n++) FUZZ_CHECK(lib.dest_names[n][LIB_NAME_SIZE - 1] == 0);
    fclose(lib.dest);
    lib.dest = nullptr;

    // A copy of the first and the last listed voice into slots 0 and 99, as a click does.
    if (lib.source_first <= lib.source_last) {
        const int picks[2][2] = {{lib.source_first, 0}, {lib.source_last, LIB_SLOTS - 1}};
        for (const auto &p : picks) {
            seek_record(lib.source, lib.source_header_first, p[0]);
            read_bytes(lib.dest_names[p[1]], LIB_NAME_SIZE, lib.source);
            read_bytes(lib.dest_data[p[1]], LIB_DATA_SIZE, lib.source);
        }
    }
    fclose(lib.source);
    lib.source = nullptr;

    // Save every slot, then read the file back as a source: the same names.
    static char saved[VOICE_HEADER_SIZE + LIB_SLOTS * (int)VOICE_RECORD_SIZE + 1];
    FILE *out = fmemopen(saved, sizeof saved, "wb");
    FUZZ_CHECK(out != nullptr);
    lib.save_first = data[0] % LIB_SLOTS;
    lib.save_last = LIB_SLOTS - 1;
    long written = write_slots(out);
    FUZZ_CHECK(written == VOICE_HEADER_SIZE + (long)(lib.save_last - lib.save_first + 1) *
                                                  VOICE_RECORD_SIZE);
    fclose(out);
    static char names[LIB_SLOTS][LIB_NAME_SIZE];
    memcpy(names, lib.dest_names, sizeof names);
    lib.source = fmemopen(saved, (size_t)written, "rb");
    FUZZ_CHECK(lib.source != nullptr);
    memset(lib.source_names, 0, sizeof lib.source_names);
    read_source();
    FUZZ_CHECK(lib.source_first == lib.save_first && lib.source_last == lib.save_last);
    for (int n = lib.save_first; n <= lib.save_last; n++)
        FUZZ_CHECK(memcmp(lib.source_names[n], names[n], LIB_NAME_SIZE - 1) == 0);
    fclose(lib.source);
    lib.source = nullptr;
    return 0;
}
