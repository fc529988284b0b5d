// The editor on disk end to end: a voice bank file in the harness's work directory, the
// emulated Six-Trak on the cable.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

#include "editor_fixture.h"
#include "tests/files.h"

using namespace editor_test;

namespace {

enum { HEADER = 6, RECORD = 64 };

std::string bank(int first, int last) { return values_bank(first, last); }

// The values of a record's 32 data bytes.
std::vector<int> record_values(const std::string &record) {
    unsigned char nibbles[SIXTRAK_NIBBLES];
    for (int i = 0; i < SIXTRAK_NIBBLES; i++) nibbles[i] = record[32 + i] & 0x0F;
    std::vector<int> v(PARAM_COUNT);
    sixtrak_unpack(nibbles, v.data());
    return v;
}

// The listing line k (0 to 17) for `v`, as the window shows it from screen column 1.
std::string listing_line(int k, const std::vector<int> &v) {
    char buf[2400];
    snprintf(buf, sizeof buf, "[%2d] %21s = %3d       [%2d] %21s = %3d", k, param_table[k].name,
             v[k], k + 18, param_table[k + 18].name, v[k + 18]);
    return buf;
}

class EditDisk : public testing::Test {
protected:
    void TearDown() override { harness_end(); }

    std::string path(const char *name) { return std::string(harness_dir()) + "/" + name; }
    void put(const char *name, const std::string &bytes) { write_file(path(name), bytes); }
    std::string file(const char *name = "bank") { return read_file(path(name)); }
    std::string record(int k, const char *name = "bank") {
        return file(name).substr(HEADER + RECORD * k, RECORD);
    }

    // Starts the editor on `name` (holding `bytes` when given) and waits at the voice
    // prompt (or wherever it stops).
    void start(const char *name, int mouse = 1, const std::string &bytes = "") {
        HarnessOptions options;
        options.mouse = mouse;
        harness_begin(options);
        if (!strcmp(name, "bank")) put("bank", bank(10, 12));
        if (!bytes.empty()) put(name, bytes);
        harness_run([] {
            boot();
            edit_disk_voice();
            after_attr = text_attr(-1);
        });
        ASSERT_EQ(harness_wait_idle(), 1);
        harness_keys(name);
        harness_keys("\r");
        ASSERT_EQ(harness_wait_idle(), 1);
    }

    void choose(const char *keys) {
        harness_keys(keys);
        ASSERT_EQ(harness_wait_idle(), 1);
    }

    void menu(int item) {
        harness_key(KEY_ESC);
        for (int k = 0; k < item; k++) harness_ext(SCAN_DOWN);
        harness_key(KEY_ENTER);
    }

    void expect_listing(const std::vector<int> &v) {
        for (int k = 0; k < 18; k++) EXPECT_EQ(harness_text(3 + k, 1, 71), listing_line(k, v));
    }

    static int after_attr;
};

int EditDisk::after_attr;

TEST_F(EditDisk, TheChosenVoiceIsListedFromItsRecord) {
    start("bank");
    EXPECT_TRUE(row_shows(0, "Edit voice parameters on disk"));
    EXPECT_EQ(harness_text(1, 1, 37), "File bank has voices from 10 to 12.  ");
    EXPECT_EQ(harness_text(3, 4, 42), "Enter the number of the voice to be edited");
    EXPECT_EQ(harness_text(4, 4, 17), "Range is 10 to 12");
    EXPECT_EQ(harness_text(5, 13, 2), "10");
    choose("12\r");
    EXPECT_EQ(harness_text(2, 1, 33), "Voice (12) VOICE 12 contents are:");
    expect_listing(voice_values(12));
    EXPECT_EQ(current_values(), voice_values(12));
    EXPECT_EQ(harness_text(23, 2, 45), "Mouse left to edit, Mouse right or ESC to end");
}

TEST_F(EditDisk, ADragOnAListedValueSendsItAndRedrawsItInPlace) {
    start("bank");
    choose("10\r");
    std::vector<int> v = voice_values(10);
    int mark = sent_count();
    // "Filt Cutoff Freq" is parameter 19: the right column's second line, screen row 4.
    drag_cells(71, 4, 2);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(name_line(), "Filt Cutoff Freq     ");
    release_cell(71, 2);
    ASSERT_EQ(harness_wait_idle(), 1);
    int cutoff = param_values[19];
    EXPECT_GT(cutoff, v[19]);
    v[19] = cutoff;
    EXPECT_EQ(current_values(), v);
    expect_listing(v);
    EXPECT_EQ(mpu_sixtrak()->edit[19], cutoff);
    std::vector<Cc> ccs = ccs_since(mark);
    ASSERT_FALSE(ccs.empty());
    EXPECT_EQ(ccs.back(), (Cc{21, cutoff}));

    // The whole three-cell field is the target, its first cell too; the cell before the
    // field is not.
    mark = sent_count();
    harness_mouse_cell(29, 5, 0);
    harness_mouse_cell(29, 5, 1);
    harness_mouse_cell(29, 3, 1, 200000);
    release_cell(29, 3);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(current_values(), v);
    EXPECT_TRUE(ccs_since(mark).empty());
    drag_cells(30, 5, 2);  // "Osc Glide Rate", the left column's third line
    release_cell(30, 3);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_GT(param_values[2], v[2]);
    EXPECT_EQ(ccs_since(mark).back(), (Cc{4, param_values[2] << 3}));
}

TEST_F(EditDisk, SaveAppendsAfterTheLastVoiceAndOverwritesInPlace) {
    start("bank");
    choose("12\r");
    menu(0);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(harness_text(12, 4, 17), "Range is 10 to 13");
    EXPECT_EQ(harness_text(13, 13, 2), "12");
    for (const char *rejected : {"9\r", "14\r"}) {
        SCOPED_TRACE(rejected);
        harness_keys(rejected);
        ASSERT_EQ(harness_wait_idle(), 1);
        EXPECT_EQ(harness_text(11, 4, 39), "Enter the number to save the voice data");
        EXPECT_EQ(harness_text(12, 4, 17), "Range is 10 to 13");
    }
    harness_keys("13\r");
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(harness_text(11, 4, 39), "Enter the name of the voice being saved");
    EXPECT_EQ(harness_text(13, 13, 32), "VOICE 12" + std::string(24, ' '));
    harness_keys("\r");
    ASSERT_EQ(harness_wait_idle(), 1);

    std::string f = file();
    ASSERT_EQ(f.size(), (size_t)(HEADER + 4 * RECORD));
    EXPECT_EQ(f.substr(0, HEADER), "10\n13\n");
    EXPECT_EQ(f.substr(HEADER + 3 * RECORD, 32), record_name("VOICE 12"));
    EXPECT_EQ(record_values(f.substr(HEADER + 3 * RECORD)), voice_values(12));
    EXPECT_EQ(f.substr(0, HEADER + 3 * RECORD).substr(HEADER), bank(10, 12).substr(HEADER));
    EXPECT_EQ(harness_text(1, 1, 35), "File bank has voices from 10 to 13.");
    EXPECT_EQ(harness_text(4, 4, 17), "Range is 10 to 13");
    EXPECT_EQ(harness_text(5, 13, 2), "12");  // the voice just edited is offered

    // Overwrite voice 11 under a new name, with a value changed.
    choose("11\r");
    menu(3);  // Reset to 0
    ASSERT_EQ(harness_wait_idle(), 1);
    expect_listing(std::vector<int>(PARAM_COUNT, 0));
    menu(0);
    harness_keys("11\r");
    harness_keys("NEW NAME\r");
    ASSERT_EQ(harness_wait_idle(), 1);
    f = file();
    ASSERT_EQ(f.size(), (size_t)(HEADER + 4 * RECORD));
    EXPECT_EQ(f.substr(0, HEADER), "10\n13\n");
    EXPECT_EQ(f.substr(HEADER + RECORD, 32), record_name("NEW NAME"));
    EXPECT_EQ(record_values(f.substr(HEADER + RECORD)), std::vector<int>(PARAM_COUNT, 0));
    EXPECT_EQ(f.substr(HEADER, RECORD), bank(10, 12).substr(HEADER, RECORD));
    EXPECT_EQ(f.substr(HEADER + 2 * RECORD, RECORD), bank(10, 12).substr(HEADER + 2 * RECORD));
}

TEST_F(EditDisk, TheSaveRangeStopsAtNinetyNine) {
    HarnessOptions options;
    harness_begin(options);
    put("top", bank(98, 99));
    harness_run([] {
        boot();
        edit_disk_voice();
    });
    harness_keys("top\r99\r");
    menu(0);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(harness_text(12, 4, 17), "Range is 98 to 99");
    harness_keys("99\r\r");
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(file("top").size(), (size_t)(HEADER + 2 * RECORD));
    EXPECT_EQ(file("top").substr(0, HEADER), "98\n99\n");
    EXPECT_EQ(record_values(record(1, "top")), voice_values(99));
}

TEST_F(EditDisk, RandomStaysWithinMaxAndIsHeardAtOnce) {
    start("bank");
    choose("10\r");
    int mark = sent_count();
    menu(4);
    ASSERT_EQ(harness_wait_idle(), 1);
    std::vector<int> v = current_values();
    for (int i = 0; i < PARAM_COUNT; i++) {
        EXPECT_GE(v[i], 0) << param_table[i].name;
        EXPECT_LE(v[i], param_table[i].max) << param_table[i].name;
    }
    expect_listing(v);
    std::vector<Cc> all;
    for (int i = 0; i < PARAM_COUNT; i++)
        all.push_back({param_table[i].number, v[i] << param_table[i].shift});
    EXPECT_EQ(ccs_since(mark), all) << "every value sent, in table order";
    harness_key(KEY_ESC);
    harness_ext(SCAN_UP);
    harness_key(KEY_ENTER);  // Quit Edit
    harness_key('y');        // leave the changed voice
    EXPECT_EQ(harness_wait_idle(), 0);
    EXPECT_EQ(after_attr, 0x30);
    EXPECT_EQ(win_top(), -1);
    EXPECT_EQ(file(), bank(10, 12));  // nothing saved
}

// Without a mouse the arrow keys move a pointer that is drawn as the mouse pointer is,
// while the editing loop runs.
TEST_F(EditDisk, TheKeyboardMovesThePointerAndEscOpensTheMenu) {
    start("bank", 0);
    choose("10\r");
    auto pointer = []() {
        int row = -1, col = -1;
        if (!mouse_pointer_cell(&row, &col)) return std::string("none");
        return std::to_string(row) + "," + std::to_string(col);
    };
    EXPECT_EQ(pointer(), "12,40") << "in the middle at the start";
    // From the middle of the screen (cell 40, 12) to the first listed value's zone.
    for (int k = 0; k < 9; k++) harness_ext(SCAN_LEFT);
    for (int k = 0; k < 9; k++) harness_ext(SCAN_UP);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(mouse_state.x, 31 * 8);
    EXPECT_EQ(mouse_state.y, 100 - 9 * 8);  // still in row 3
    EXPECT_EQ(pointer(), "3,31");
    EXPECT_EQ(name_line(), "Osc Coarse Frequency ") << "the pointer rests on it";
    int mark = sent_count();
    harness_keys("\r");  // Enter on a value: no button is held, so nothing changes
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(current_values(), voice_values(10));
    EXPECT_TRUE(ccs_since(mark).empty());
    EXPECT_EQ(name_line(), std::string(21, ' ')) << "shown for the click's moment";
    harness_key(KEY_ESC);
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_TRUE(row_shows(1, "EDIT MENU"));
    EXPECT_EQ(pointer(), "none") << "the menu takes the keys";
    harness_key(KEY_ESC);  // back to editing: the pointer in the middle again
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(pointer(), "12,40");
}

struct RefusedCase {
    const char *name;
    const char *bytes;  // nullptr: no such file
    const char *message;
};

TEST_F(EditDisk, FilesThatCannotBeEditedAreToldAndTheCommandEnds) {
    const RefusedCase cases[] = {
        {"missing", nullptr, "That file does not exist."},
        {"backwards", " 5\n 3\n", "That file is not a voice bank file."},
        // A header whose records are all cut leaves no voice to choose.
        {"no record whole", " 5\n 7\nVOICE", "That file is shorter than its header says."},
    };
    for (const RefusedCase &c : cases) {
        SCOPED_TRACE(c.name);
        harness_begin();
        if (c.bytes) put(c.name, c.bytes);
        harness_run([] {
            boot();
            edit_disk_voice();
            after_attr = text_attr(-1);
        });
        harness_keys(c.name);
        harness_keys("\r");
        ASSERT_EQ(harness_wait_idle(), 1);
        EXPECT_TRUE(row_shows(11, std::string("  ") + c.message));
        harness_key(' ');
        EXPECT_EQ(harness_wait_idle(), 0);
        EXPECT_EQ(after_attr, 0x1F);
        EXPECT_EQ(win_top(), -1);
        harness_end();
    }
}

// A store the file does not take, in place or appended: the failure is told, the command
// ends, and the file, header included, is as it was.
// A write that fails (here a file size limit, as a full disk) is told; the file is as it
// was, an append that got part of its record in cut back, and the EDIT MENU comes back
// with the edits kept, so a later save can still store them.
TEST_F(EditDisk, AFailedWriteIsToldAndTheEditsAreKept) {
    struct Case {
        const char *what;
        const char *target;
        rlim_t room;  // no write may reach past this
    };
    const Case cases[] = {
        {"in place", "12\r", HEADER + RECORD},
        {"appended", "13\r", HEADER + 3 * RECORD + 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start("bank");
        choose("12\r");
        menu(3);  // Reset to 0
        menu(0);
        harness_keys(c.target);
        ASSERT_EQ(harness_wait_idle(), 1);  // at the name prompt
        signal(SIGXFSZ, SIG_IGN);
        rlimit old;
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit limit = old;
        limit.rlim_cur = c.room;
        setrlimit(RLIMIT_FSIZE, &limit);
        harness_keys("\r");
        int idle = harness_wait_idle();
        setrlimit(RLIMIT_FSIZE, &old);
        ASSERT_EQ(idle, 1);
        EXPECT_TRUE(row_shows(11, "  That file cannot be written."));
        EXPECT_EQ(file(), bank(10, 12));
        harness_key(' ');
        ASSERT_EQ(harness_wait_idle(), 1);
        EXPECT_TRUE(row_shows(1, "EDIT MENU"));
        harness_key(KEY_ESC);  // back to editing: the values as they were edited
        ASSERT_EQ(harness_wait_idle(), 1);
        expect_listing(std::vector<int>(PARAM_COUNT, 0));
        menu(0);
        harness_keys(c.target);
        harness_keys("\r");
        ASSERT_EQ(harness_wait_idle(), 1);
        int k = c.target[1] == '2' ? 2 : 3;
        EXPECT_EQ(record_values(record(k)), std::vector<int>(PARAM_COUNT, 0));
        harness_end();
    }
}

// The two bits of the last nibble that no parameter covers are stored as the voice came.
TEST_F(EditDisk, ASaveKeepsTheBitsNoValueCovers) {
    std::string b = bank(10, 12);
    b[HEADER + RECORD + 32 + 31] = (char)(b[HEADER + RECORD + 32 + 31] | 0x0C);
    start("bank", 1, b);
    choose("11\r");
    menu(0);
    harness_keys("11\r");
    harness_keys("\r");
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(record(1)[32 + 31] & 0x0C, 0x0C);
    EXPECT_EQ(record_values(record(1)), voice_values(11));
}

// A file cut short inside voice 11's record: voices 10 is edited as usual; 11 and 12 are
// missing, and choosing one is told and asked again; an append, which would leave a gap,
// is refused and the editing goes on with the values as they were.
TEST_F(EditDisk, VoicesMissingFromACutFileCannotBeChosenNorAppendedAfter) {
    const std::string before = bank(10, 12).substr(0, HEADER + RECORD + 20);
    start("cut", 1, before);
    for (const char *missing : {"11\r", "12\r"}) {
        SCOPED_TRACE(missing);
        harness_keys(missing);
        ASSERT_EQ(harness_wait_idle(), 1);
        EXPECT_TRUE(row_shows(11, "  That voice is missing from the file.")) << harness_text(11);
        harness_key(' ');
        ASSERT_EQ(harness_wait_idle(), 1);
        EXPECT_EQ(harness_text(3, 4, 42), "Enter the number of the voice to be edited")
            << "the prompt is back";
    }
    choose("10\r");
    EXPECT_EQ(harness_text(2, 1, 33), "Voice (10) VOICE 10 contents are:");
    menu(0);
    harness_keys("13\r");
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_TRUE(row_shows(11, "  That file is shorter than its header says.")) << harness_text(11);
    harness_key(' ');
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(harness_text(23, 2, 45), "Mouse left to edit, Mouse right or ESC to end")
        << "back to editing";
    expect_listing(voice_values(10));
    menu(5);  // Quit Edit
    EXPECT_EQ(harness_wait_idle(), 0);
    EXPECT_EQ(file("cut"), before);
}

// Control bytes in a name show as spaces wherever the name is drawn, so no line moves;
// the name's bytes are stored unchanged when it is saved as shown.
TEST_F(EditDisk, ControlBytesInANameShowAsSpaces) {
    std::string b = bank(10, 10);
    const std::string name(
        "A\nB\tC\x1b"
        "D\x7F"
        "E",
        9);
    b.replace(HEADER, name.size(), name);
    start("names", 1, b);
    choose("10\r");
    EXPECT_EQ(harness_text(2, 1, 34), "Voice (10) A B C D E contents are:");
    expect_listing(voice_values(10));
    menu(0);
    harness_keys("10\r");
    ASSERT_EQ(harness_wait_idle(), 1);  // at the name prompt
    EXPECT_EQ(harness_text(13, 13, 9), "A B C D E");
    harness_keys("\r");
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(record(0, "names").substr(0, 32), b.substr(HEADER, 32));
}

// A .syx file: its voices have blank names, the window says once that it keeps none, and
// Save Patch asks for no name and appends (or rewrites) the voice's dump.
TEST_F(EditDisk, ASyxFileIsEditedWithoutNames) {
    const std::string hand = read_file(TONRIX_SOURCE_DIR "/tests/voice/fixtures/three_voices.syx");
    start("hand.syx", 1, hand);
    EXPECT_EQ(harness_text(1, 1, 37), "File hand.syx has voices from 5 to 7.");
    EXPECT_NE(harness_text(24).find(".syx files keep no names."), std::string::npos)
        << harness_text(24);
    choose("6\r");
    EXPECT_EQ(harness_text(2, 1, 46), "Voice (6)                                 cont");
    menu(0);
    harness_keys("8\r");  // no name prompt follows
    ASSERT_EQ(harness_wait_idle(), 1);
    EXPECT_EQ(harness_text(3, 4, 42), "Enter the number of the voice to be edited");
    std::string got = file("hand.syx");
    ASSERT_EQ(got.size(), hand.size() + 37);
    EXPECT_EQ(got.substr(0, hand.size()), hand);
    std::string appended = got.substr(hand.size());
    EXPECT_EQ(appended.substr(0, 4), std::string("\xF0\x01\x05\x08", 4));
    EXPECT_EQ(appended.back(), '\xF7');
    std::vector<int> values(PARAM_COUNT);
    unsigned char nibbles[SIXTRAK_NIBBLES];
    for (int i = 0; i < SIXTRAK_NIBBLES; i++) {
        EXPECT_LE((unsigned char)appended[4 + i], 0x0F);
        nibbles[i] = appended[4 + i];
    }
    sixtrak_unpack(nibbles, values.data());
    EXPECT_EQ(values, current_values()) << "the voice edited, as a dump";
    EXPECT_EQ(harness_text(4, 4, 16), "Range is 5 to 8 ");
}

}  // namespace
