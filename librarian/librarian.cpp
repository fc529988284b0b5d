// The librarian: a source voice bank file and a destination one side by side, one line
// per voice. The user picks a source voice and drops it on any destination slot 0 to 99,
// blanks slots, and finally writes a range of the destination slots to the destination
// file. Everything but a copy works on the names and data held in memory.
#include "librarian/librarian.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "midi/midi.h"
#include "platform/platform.h"
#include "ui/help.h"
#include "ui/mouse.h"
#include "ui/ui.h"
#include "voice/voice.h"

enum {
    LIB_SLOTS = BANK_SLOTS,          // voice numbers and destination slots 0 to 99
    LIB_NAME_SIZE = BANK_NAME_SIZE,  // a record's name bytes
    LIB_DATA_SIZE = BANK_DATA_SIZE,  // a record's data bytes (packed_voice)
    PANE_LINES = 23,                 // interior lines of a pane
    PANE_LAST_LINE = PANE_LINES - 1,
    SOURCE_BORDER_COL = 39,  // the touching borders: columns 39 and 40 belong to no pane
    DEST_BORDER_COL = 40,
    TOP_ROW = 0,  // the panes' scroll zones: their top and bottom border rows
    BOTTOM_ROW = 24,
    WHEEL_LINES = 3,  // lines a wheel click scrolls
    UNDO_MAX = 128,   // slot changes kept for undo
    TEST_KEY = 60,    // the test note: middle C, velocity 100
    TEST_VELOCITY = 100,
};

// One destination slot as a change leaves it: its name and data, whether it holds a
// record, and whether it was blanked in the librarian.
struct SlotState {
    char name[LIB_NAME_SIZE];
    char data[LIB_DATA_SIZE];
    int whole;
    int blanked;
};

// A copy or a blank: the slot, as it was before and after.
struct SlotChange {
    int slot;
    SlotState before, after;
};

// The scroll zones: the top and bottom borders of each pane. The pointer resting on one
// scrolls its pane a line at a time, by the clock.
enum ScrollZone {
    ZONE_NONE,
    ZONE_SOURCE_BACK,     // the source pane's top border: earlier voices
    ZONE_SOURCE_FORWARD,  // its bottom border: later voices
    ZONE_DEST_BACK,
    ZONE_DEST_FORWARD,
};

// The librarian's keys and mouse actions: its hint lines (in the two panes' bottom
// borders) and its help window (F1 or ?, in the panes and in the LIBRARY MENU).
// clang-format off
static const HelpEntry library_rows[] = {
    {"left click, source", "select the voice clicked", nullptr, 0},
    {"left click, dest", "copy the selected voice there; with none, blank the slot", nullptr, 0},
    {"a", "send the voice under the pointer, so the synth plays it", "A audition", 0},
    {"Space", "play the test note; Space again releases it", "Space note", 0},
    {"F1, ?", "this help", "F1 help", 0},
    {"Ctrl-Z, Ctrl-Y", "undo, redo a copy or a blank in the destination", "Ctrl-Z/Y undo", 1},
    {"wheel, PgUp, PgDn", "scroll the pane under the pointer", nullptr, 1},
    {"rest on a border", "scroll a pane: rest on its top or bottom border", nullptr, 1},
    {"arrow keys, Enter", "move the pointer, and click where it is", nullptr, 1},
    {"right button, Esc", "the LIBRARY MENU: save, quit, continue", "Esc menu", 1},
};
// clang-format on
static const HelpTable library_help = {
    .title = " Librarian: keys and mouse ",
    .entries = library_rows,
    .count = (int)(sizeof library_rows / sizeof library_rows[0]),
};

// The LIBRARY MENU; the index is what popup_menu returns.
enum LibMenuItem { LIB_SAVE, LIB_QUIT, LIB_CONTINUE, LIB_MENU_COUNT };
static const char *const library_menu_items[] = {
    "  Save Patches  ",
    "  Quit Lib Edit ",
    "  Continue Edit ",
};
static_assert(sizeof library_menu_items / sizeof library_menu_items[0] == LIB_MENU_COUNT,
              "one text per menu item");

// State of one run of run_librarian. The source range holds the voices listed, always
// within 0 to 99 (empty when first is above last); the source file's header names the
// first voice from which the record offsets count.
static struct {
    Bank src;  // source names: first 31 name bytes and a NUL
    Bank dst;  // destination slots; names kept: 31 bytes and a NUL, copied: all 32; the
               // data of each slot is copied byte for byte, never unpacked
    int source_first, source_last;
    int save_first, save_last;
    int source_top, dest_top;      // voice on the first line of each pane
    int selected_voice;            // -1 when nothing is selected
    int pointer_col, pointer_row;  // text cell of the pointer at the last movement event
    ScrollZone zone;               // the scroll zone the pointer rests on, for a pass that
    uint64_t zone_since;           // acts on a movement: since when (clock_us),
    int64_t zone_lines;            // the lines it has been given so far,
    int zone_ended;                // and 1 once its pane shows the end of its list
    int dest_existed;
    BankFile source;       // open from the source prompt until the librarian is left
    BankFile dest;         // open while the destination is read at the start
    CommandScreen screen;  // the source pane's window, and the failure kept for the way out
    int source_pane, dest_pane;
    int highlighting;           // 1 while the selected entry is written in its highlight
    int blanked[LIB_SLOTS];     // 1 for a slot blanked here: drawn "(blank)", dimmed
    SlotChange undo[UNDO_MAX];  // undo[0..undo_count-1], oldest first
    int undo_count;
    int undo_pos;   // the changes before this one are in effect
    int note_held;  // 1 while the test note sounds
} lib;

// What a slot blanked in the librarian shows in place of its blank name.
static const char blank_text[] = "(blank)";

// Writes "<n> = <name>" at the pane's cursor, then a line feed when newline is set. The
// name ends at its first NUL or after its 32 bytes; control bytes show as spaces, so no
// name moves a line.
// A voice whose name is blank in its file shows the voice library's name instead, marked
// and dimmed (unless highlighted); the file's bytes stay as they are.
static void write_entry(int pane, int n, const char *name, int newline) {
    if (pane == lib.dest_pane && n >= 0 && n < LIB_SLOTS && lib.blanked[n]) {
        win_printf(pane, "%d = ", n);
        win_set_colors(pane, PAL_LIBRARY_NAME, PAL_NORMAL);
        win_puts(pane, blank_text);
        win_set_colors(pane, PAL_NORMAL, PAL_NORMAL);
        if (newline) win_puts(pane, "\n");
        return;
    }
    char shown[LIB_NAME_SIZE + 1];
    bank_name_shown(name, shown);
    const Bank &bank = pane == lib.source_pane ? lib.src : lib.dst;
    char marked[LIB_NAME_SIZE + 2];
    if (n < 0 || n >= LIB_SLOTS || !bank.whole[n] ||
        !voice_marked_library_name(shown, bank.data[n], marked)) {
        win_printf(pane, newline ? "%d = %s\n" : "%d = %s", n, shown);
        return;
    }
    win_printf(pane, "%d = ", n);
    if (!lib.highlighting) win_set_colors(pane, PAL_LIBRARY_NAME, PAL_NORMAL);
    win_printf(pane, "%s", marked);
    if (!lib.highlighting) win_set_colors(pane, PAL_NORMAL, PAL_NORMAL);
    if (newline) win_puts(pane, "\n");
}

// The text a voice is listed with when its file lacks its record.
static const char missing_name[] = "(missing)";

// 1 when voice n lies in bank's range but its record was not whole in the file.
static int missing_from(const Bank &bank, int n) {
    return n >= bank.first && n <= bank.last && !bank.whole[n];
}

// The name of voice n in the source list (empty outside 0 to 99).
static const char *source_name(int n) {
    if (n < 0 || n >= LIB_SLOTS) return "";
    return missing_from(lib.src, n) ? missing_name : lib.src.names[n];
}

// The name of slot n of the destination (empty outside 0 to 99). A slot whose record the
// destination file lacked holds nothing.
static const char *dest_name(int n) {
    if (n < 0 || n >= LIB_SLOTS) return "";
    return missing_from(lib.dst, n) ? missing_name : lib.dst.names[n];
}

// Lists voices first to the smaller of first + 22 and last from the pane's first line;
// the last entry has no line feed, so the 23rd line never scrolls the pane. An empty
// range lists nothing.
static void list_pane(int pane, int first, int last, const char *(*name_of)(int)) {
    if (first > last) return;
    win_gotoxy(pane, 0, 0);
    int n = first;
    for (; n <= first + PANE_LAST_LINE - 1 && n < last; n++) write_entry(pane, n, name_of(n), 1);
    n = first + PANE_LAST_LINE < last ? first + PANE_LAST_LINE : last;
    write_entry(pane, n, name_of(n), 0);
}

// Writes source entry n at the pane's cursor, without a line feed: highlighted when it is
// the selected voice, so the selection shows wherever its entry is drawn.
static void write_source_entry(int n) {
    if (n != lib.selected_voice) {
        write_entry(lib.source_pane, n, source_name(n), 0);
        return;
    }
    win_set_colors(lib.source_pane, PAL_PROMPT, PAL_NORMAL);
    lib.highlighting = 1;
    write_entry(lib.source_pane, n, source_name(n), 0);
    lib.highlighting = 0;
    win_set_colors(lib.source_pane, PAL_NORMAL, PAL_NORMAL);
}

// Rewrites the selected source entry in the normal colours when its line is in view.
static void unhighlight_selection() {
    int line = lib.selected_voice - lib.source_top;
    if (line < 0 || line > PANE_LAST_LINE) return;
    win_gotoxy(lib.source_pane, line, 0);
    write_entry(lib.source_pane, lib.selected_voice, source_name(lib.selected_voice), 0);
}

// Writes destination slot d on pane line `line`, over a blanked line so nothing of what
// the line showed before is left behind.
static void show_dest_slot(int line, int d) {
    win_clear_line(lib.dest_pane, line);
    win_gotoxy(lib.dest_pane, line, 0);
    write_entry(lib.dest_pane, d, dest_name(d), 0);
}

// The scroll zone under pointer cell (col, row). The rows and columns of the zones
// exclude one another; the two columns between the panes belong to none.
static ScrollZone zone_at(int col, int row) {
    if (row != TOP_ROW && row != BOTTOM_ROW) return ZONE_NONE;
    if (col < SOURCE_BORDER_COL) return row == TOP_ROW ? ZONE_SOURCE_BACK : ZONE_SOURCE_FORWARD;
    if (col > DEST_BORDER_COL) return row == TOP_ROW ? ZONE_DEST_BACK : ZONE_DEST_FORWARD;
    return ZONE_NONE;
}

// Scrolls the pane of `zone` by one line and writes the one new entry. Returns 0, or -1
// when the pane already shows the end of its list that way: the source pane scrolls
// within source_first to source_last, the destination pane over all slots 0 to 99.
static int scroll_line(ScrollZone zone) {
    switch (zone) {
    case ZONE_SOURCE_BACK:
        if (lib.source_top <= lib.source_first) return -1;
        lib.source_top--;
        win_scroll(lib.source_pane, 1, 1);
        win_gotoxy(lib.source_pane, 0, 0);
        write_source_entry(lib.source_top);
        return 0;
    case ZONE_SOURCE_FORWARD:
        if (lib.source_top + PANE_LAST_LINE >= lib.source_last) return -1;
        lib.source_top++;
        win_scroll(lib.source_pane, 0, 1);
        win_gotoxy(lib.source_pane, PANE_LINES, 0);  // clamped to the last line
        write_source_entry(lib.source_top + PANE_LAST_LINE);
        return 0;
    case ZONE_DEST_BACK:
        if (lib.dest_top <= 0) return -1;
        lib.dest_top--;
        win_scroll(lib.dest_pane, 1, 1);
        win_gotoxy(lib.dest_pane, 0, 0);
        write_entry(lib.dest_pane, lib.dest_top, dest_name(lib.dest_top), 0);
        return 0;
    case ZONE_DEST_FORWARD: {
        if (lib.dest_top + PANE_LAST_LINE >= LIB_SLOTS - 1) return -1;
        lib.dest_top++;
        win_scroll(lib.dest_pane, 0, 1);
        win_gotoxy(lib.dest_pane, PANE_LINES, 0);
        int n = lib.dest_top + PANE_LAST_LINE;
        write_entry(lib.dest_pane, n, dest_name(n), 0);
        return 0;
    }
    case ZONE_NONE:
        break;
    }
    return -1;
}

// How long after the start of a rest at a border the edge rate has given n lines.
static uint64_t edge_time_for(int64_t n) {
    uint64_t lo = 0, hi = 1;
    while (edge_steps_due(hi) < n) hi *= 2;
    while (lo < hi) {  // the first time at which n are due
        uint64_t mid = lo + (hi - lo) / 2;
        if (edge_steps_due(mid) >= n)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// Movement: the pointer resting on a scroll zone scrolls its pane by the clock, whatever
// the rate of the passes: one line as soon as it gets there, then at the edge rate (8
// lines a second, rising to 40 after a second), until the end of the list shows. Leaving
// the zone, or another event taking the movement's place, starts the rate over. While
// lines are still to come the wait for input is asked to end when the next one is due;
// elsewhere, and once the end shows, the clock is not read, so the loop can rest.
static void scroll_panes() {
    ScrollZone zone = zone_at(lib.pointer_col, lib.pointer_row);
    if (zone != lib.zone) {
        lib.zone = zone;
        lib.zone_since = zone == ZONE_NONE ? 0 : clock_us();
        lib.zone_lines = 0;
        lib.zone_ended = 0;
    }
    if (zone == ZONE_NONE || lib.zone_ended) return;
    int64_t due = 1 + edge_steps_due(clock_us() - lib.zone_since);
    for (; lib.zone_lines < due; lib.zone_lines++) {
        if (scroll_line(zone) != 0) {
            lib.zone_ended = 1;
            return;
        }
    }
    platform_wake_at(lib.zone_since + edge_time_for(lib.zone_lines));
}

// The pane under pointer cell column `col`: its scroll zones back and forward, or
// ZONE_NONE for the columns between the panes.
static void pane_zones(int col, ScrollZone *back, ScrollZone *forward) {
    *back = *forward = ZONE_NONE;
    if (col < SOURCE_BORDER_COL) {
        *back = ZONE_SOURCE_BACK;
        *forward = ZONE_SOURCE_FORWARD;
    } else if (col > DEST_BORDER_COL) {
        *back = ZONE_DEST_BACK;
        *forward = ZONE_DEST_FORWARD;
    }
}

// Scrolls the pane under pointer column `col` by `lines` (back when negative), a line at a
// time, stopping where its list ends as resting on its border does.
static void scroll_pane_at(int col, int lines) {
    ScrollZone back, forward;
    pane_zones(col, &back, &forward);
    if (back == ZONE_NONE) return;
    for (int n = lines < 0 ? -lines : lines; n > 0; n--)
        if (scroll_line(lines < 0 ? back : forward) != 0) return;
}

// The wheel's clicks since the last look scroll the pane under the pointer, WHEEL_LINES
// lines a click (wheel up shows earlier voices).
static void wheel_scroll() {
    for (;;) {
        WheelInfo &w = mouse_read_wheel();
        if (w.clicks == 0) return;
        mouse_hide();
        scroll_pane_at(w.x / 8, w.clicks * WHEEL_LINES);
        mouse_show();
    }
}

// Click on the source pane: selects the voice under the pointer; an existing selection
// is taken away first, so the click moves it there (or keeps it, on its own entry).
static void source_click() {
    int row = lib.pointer_row;
    if (lib.pointer_col >= SOURCE_BORDER_COL || row < 1 || row > PANE_LINES) return;
    int v = lib.source_top + row - 1;
    if (v > lib.source_last || v < 0 || v >= LIB_SLOTS || missing_from(lib.src, v)) return;
    if (lib.selected_voice != -1) {
        unhighlight_selection();
        lib.selected_voice = -1;
    }
    lib.selected_voice = v;
    win_gotoxy(lib.source_pane, row - 1, 0);
    write_source_entry(v);
    lib.pointer_col = DEST_BORDER_COL;  // between the panes: the pending click rests
}

// Slot d as it stands.
static SlotState slot_state(int d) {
    SlotState s = {};
    memcpy(s.name, lib.dst.names[d], LIB_NAME_SIZE);
    memcpy(s.data, lib.dst.data[d], LIB_DATA_SIZE);
    s.whole = lib.dst.whole[d];
    s.blanked = lib.blanked[d];
    return s;
}

// Makes slot d as s says.
static void set_slot(int d, const SlotState &s) {
    memcpy(lib.dst.names[d], s.name, LIB_NAME_SIZE);
    memcpy(lib.dst.data[d], s.data, LIB_DATA_SIZE);
    lib.dst.whole[d] = s.whole;
    lib.blanked[d] = s.blanked;
}

// Notes a copy or a blank as the newest change: what could have been done again is
// dropped, and with a full history the oldest change goes.
static void record_change(const SlotChange &c) {
    lib.undo_count = lib.undo_pos;
    if (lib.undo_count == UNDO_MAX) {
        memmove(&lib.undo[0], &lib.undo[1], sizeof lib.undo[0] * (UNDO_MAX - 1));
        lib.undo_count--;
    }
    lib.undo[lib.undo_count++] = c;
    lib.undo_pos = lib.undo_count;
}

// Click on the destination pane: copies the selected source voice into the slot under
// the pointer, or blanks the slot when nothing is selected (drawn "(blank)"); either is
// one change for undo, acted on once. A line that stands for a slot above 99 takes no
// click.
static void dest_click() {
    int row = lib.pointer_row;
    if (lib.pointer_col <= DEST_BORDER_COL || row < 1 || row > PANE_LINES) return;
    int d = lib.dest_top + row - 1;
    if (d < 0 || d >= LIB_SLOTS) return;
    SlotChange change = {.slot = d, .before = slot_state(d), .after = {}};
    if (lib.selected_voice >= 0 && lib.selected_voice < LIB_SLOTS) {
        unhighlight_selection();
        bank_read_voice(&lib.source, lib.selected_voice, lib.dst.names[d], lib.dst.data[d]);
        lib.dst.whole[d] = 1;
        lib.blanked[d] = 0;
        show_dest_slot(row - 1, d);
        lib.selected_voice = -1;
        lib.pointer_col = SOURCE_BORDER_COL;  // between the panes: the pending click rests
    } else {
        memset(lib.dst.names[d], ' ', LIB_NAME_SIZE - 1);
        lib.dst.names[d][LIB_NAME_SIZE - 1] = 0;
        memset(lib.dst.data[d], 0, LIB_DATA_SIZE);
        lib.dst.whole[d] = 1;
        lib.blanked[d] = 1;
        show_dest_slot(row - 1, d);
        lib.pointer_col = SOURCE_BORDER_COL;  // the pending click rests: undo holds
    }
    change.after = slot_state(d);
    if (memcmp(&change.before, &change.after, sizeof change.before) != 0) record_change(change);
}

// Ctrl-Z (step -1) and Ctrl-Y (1): takes back the latest copy or blank in effect, or does
// again the one taken back last, drawing the slot where it is in view. Rings the bell when
// there is nothing that way.
static void walk_changes(int step) {
    if (step < 0 ? lib.undo_pos == 0 : lib.undo_pos == lib.undo_count) {
        beep();
        return;
    }
    if (step < 0) lib.undo_pos--;
    const SlotChange &c = lib.undo[lib.undo_pos];
    set_slot(c.slot, step < 0 ? c.before : c.after);
    if (step > 0) lib.undo_pos++;
    int line = c.slot - lib.dest_top;
    if (line < 0 || line > PANE_LAST_LINE) return;
    mouse_hide();
    show_dest_slot(line, c.slot);
    mouse_show();
}

// The voice under the pointer: its data in *data, from the source pane's list or a
// destination slot that holds one. Returns 0, or -1 when the pointer is on none.
static int voice_at_pointer(const char **data) {
    int col = mouse_state.x / 8, row = mouse_state.y / 8;
    if (row < 1 || row > PANE_LINES) return -1;
    if (col < SOURCE_BORDER_COL) {
        int v = lib.source_top + row - 1;
        if (v < lib.source_first || v > lib.source_last || v < 0 || v >= LIB_SLOTS ||
            !lib.src.whole[v])
            return -1;
        *data = lib.src.data[v];
        return 0;
    }
    if (col > DEST_BORDER_COL) {
        int d = lib.dest_top + row - 1;
        if (d < 0 || d >= LIB_SLOTS || !lib.dst.whole[d]) return -1;
        *data = lib.dst.data[d];
        return 0;
    }
    return -1;
}

// `a`: sends the voice under the pointer as its 36 values, so that the synthesizer plays
// it without storing it. Rings the bell when the pointer is on no voice.
static void audition() {
    const char *data;
    if (voice_at_pointer(&data) != 0) {
        beep();
        return;
    }
    int16_t values[PARAM_COUNT];
    unpack_values(data, values);
    for (int i = 0; i < PARAM_COUNT; i++)
        write_parameter(param_table[i].number, values[i], param_table[i].shift);
    midi_flush();
}

// Space: sounds the test note, or releases it.
static void toggle_note() {
    if (lib.note_held)
        note_off(TEST_KEY);
    else
        note_on(TEST_KEY, TEST_VELOCITY);
    lib.note_held = !lib.note_held;
}

// A key: F1 or ? shows the help; Ctrl-Z and Ctrl-Y undo and redo the copies and blanks;
// `a` sends the voice under the pointer, Space sounds or releases the test note; PgUp and
// PgDn scroll the pane under the pointer by a page; every other key is the keyboard
// standing in for the mouse.
static void library_key(int key) {
    if (help_key(key)) {
        help_show(library_help);
        mouse_events_clear();
        return;
    }
    switch (key) {
    case KEY_CTRL_Z:
    case KEY_CTRL_Y:
        walk_changes(key == KEY_CTRL_Z ? -1 : 1);
        return;
    case 'a':
    case 'A':
        audition();
        return;
    case KEY_SPACE:
        toggle_note();
        return;
    default:
        break;
    }
    if (key == KEY_PGUP || key == KEY_PGDN) {
        mouse_hide();
        scroll_pane_at(mouse_state.x / 8, key == KEY_PGUP ? -PANE_LINES : PANE_LINES);
        mouse_show();
        return;
    }
    key_as_mouse(key);
}

// The event loop: passes until the right button or Esc. An event is never consumed here:
// it acts again on every pass until a newer one replaces it. Each press acts once on its
// own first, where it happened, even when a move came after it before the pass looked;
// a press with no move since the one before acts where the librarian's pointer was left. The wheel
// and PgUp and PgDn scroll the pane under the pointer.
static void event_loop() {
    mouse_events_clear();
    lib.zone = ZONE_NONE;
    while (mouse_state.event != MOUSE_RIGHT_DOWN) {
        MousePress press;
        if (mouse_take_press(&press)) {
            if (press.event == MOUSE_RIGHT_DOWN) break;
            if (press.moved) {
                lib.pointer_col = press.x / 8;
                lib.pointer_row = press.y / 8;
            }
            lib.zone = ZONE_NONE;
            source_click();
            dest_click();
        } else if (mouse_state.event == MOUSE_MOVED) {
            lib.pointer_col = mouse_state.x / 8;
            lib.pointer_row = mouse_state.y / 8;
            mouse_hide();
            scroll_panes();
            mouse_show();
        } else {
            lib.zone = ZONE_NONE;
            if (mouse_state.event == MOUSE_LEFT_DOWN) {  // the latest press, pending still
                source_click();
                dest_click();
            }
        }
        int key = read_waiting_key();
        if (key != KEY_NONE) library_key(key);
        wheel_scroll();  // after the keys: what the wheel brought is acted on at once
        key_pointer_show(1);
    }
}

// Opens the destination file: asks for its name until it can be used. An existing bank is
// opened to be read; a name that does not exist is created empty at once, and an empty
// file is a new bank. A name that is no regular file, or not a bank, is never written
// over. Returns 0, or -1 when the user left with Esc.
static int open_destination() {
    for (;;) {
        dest_file_name[0] = 0;
        if (ask_dest_file() == KEY_ESC) return -1;
        const char *message = bank_texts[BANK_TEXT_CANNOT_OPEN];
        char refusal[80];
        switch (bank_open(&lib.dest, dest_file_name, BANK_UPDATE)) {
        case BANK_OK:
            lib.dest_existed = 1;
            return 0;
        case BANK_EMPTY:
            lib.dest_existed = 0;
            return 0;
        case BANK_NOT_BANK:
            message = bank_read_refusal(BANK_NOT_BANK, &lib.dest.fault, refusal, sizeof refusal);
            break;
        case BANK_CANNOT_OPEN:
            lib.dest_existed = 0;
            if (bank_create(&lib.dest, dest_file_name) == BANK_EMPTY) return 0;
            break;
        default:
            break;
        }
        failure_box(message);
    }
}

// Holds each name read from a file as its first 31 bytes and a NUL.
static void cut_names(Bank *bank) {
    for (int n = 0; n < LIB_SLOTS; n++) bank->names[n][LIB_NAME_SIZE - 1] = 0;
}

// Reads the source names; a voice whose record the file lacks is listed as missing.
static void read_source() {
    bank_read_all(&lib.source, &lib.src);
    cut_names(&lib.src);
    lib.source_first = lib.src.first;
    lib.source_last = lib.src.last;
    lib.source_top = lib.source_first;
}

// Reads the names and data of an existing destination file and lists them; a slot whose
// record the file lacks is empty.
static void read_destination() {
    bank_read_all(&lib.dest, &lib.dst);
    cut_names(&lib.dst);
    lib.dest_top = lib.dst.first;
    list_pane(lib.dest_pane, lib.dst.first, lib.dst.last, dest_name);
}

// Before Save Patches writes an existing bank with a range narrower than the bank's own,
// asks whether the voices outside it may go. Returns 1 to save: the destination is new,
// the range holds the bank's, or the user said Y.
static int may_drop_outside_range() {
    if (!lib.dest_existed || lib.dst.first > lib.dst.last) return 1;
    if (lib.save_first <= lib.dst.first && lib.save_last >= lib.dst.last) return 1;
    char holds[80], question[80];
    snprintf(holds, sizeof holds, "%s holds voices %d to %d.", dest_file_name, lib.dst.first,
             lib.dst.last);
    snprintf(question, sizeof question, "Save only %d to %d and drop the rest? (Y/N)",
             lib.save_first, lib.save_last);
    return ask_yes_no_box(holds, question);
}

// Says which slots of the save range first..last the destination file lacked and no copy
// or blank has filled, as "Slots 12 to 14 and 20 are missing; copy or blank them first."
// into out (size bytes), short enough for one message box. Returns 1 when there are such slots (a
// save would write them as zeros that pass for a voice), else 0.
static int missing_in_range(int first, int last, char *out, size_t size) {
    char list[30] = "";
    size_t at = 0;
    int runs = 0, slots = 0, cut = 0;
    for (int n = first; n <= last; n++) {
        if (!missing_from(lib.dst, n)) continue;
        int end = n;
        while (end + 1 <= last && missing_from(lib.dst, end + 1)) end++;
        slots += end - n + 1;
        char run[16];
        if (end == n)
            snprintf(run, sizeof run, "%d", n);
        else
            snprintf(run, sizeof run, "%d to %d", n, end);
        // The runs are joined by commas, the last by "and"; a list that would not fit ends
        // in "...".
        int later = 0;
        for (int m = end + 1; m <= last && !later; m++) later = missing_from(lib.dst, m);
        const char *join = runs == 0 ? "" : later ? ", " : " and ";
        if (!cut && at + strlen(join) + strlen(run) + 4 < sizeof list)
            at += (size_t)snprintf(list + at, sizeof list - at, "%s%s", join, run);
        else if (!cut)
            at += (size_t)snprintf(list + at, sizeof list - at, ", ..."), cut = 1;
        runs++;
        n = end;
    }
    if (slots == 0) return 0;
    if (slots == 1)
        snprintf(out, size, "Slot %s is missing; copy or blank it first.", list);
    else
        snprintf(out, size, "Slots %s are missing; copy or blank them first.", list);
    return 1;
}

// The librarian once its source pane is open: the two files, the two panes and the LIBRARY
// MENU until Save Patches writes or Quit Lib Edit; a failure that ends it sooner is kept in
// lib.screen.message.
static void run_panes() {
    CommandScreen &s = lib.screen;
    if (ask_source_file() == KEY_ESC) return;
    s.message = bank_read_refusal(bank_open(&lib.source, source_file_name, BANK_READ),
                                  &lib.source.fault, s.text, sizeof s.text);
    if (s.message) return;
    win_title(lib.source_pane, source_file_name, 0);
    read_source();

    lib.dest_pane = win_open(0, 40, 24, 79, 1);
    if (open_destination() != 0) return;
    win_title(lib.dest_pane, dest_file_name, 0);
    // The hint lines stand in the panes' bottom borders. Named voices that go into a .syx
    // destination lose their names: said once, under it, in place of its hints.
    char hints[40];
    if (help_hint_line(library_help, 0, hints, (int)sizeof hints) > 0)
        win_footer(lib.source_pane, hints);
    if (lib.source.form == BANK_FORM_RECORDS && bank_form_for(dest_file_name) == BANK_FORM_SYX)
        win_footer(lib.dest_pane, bank_syx_names_note);
    else if (help_hint_line(library_help, 1, hints, (int)sizeof hints) > 0)
        win_footer(lib.dest_pane, hints);
    lib.dest_top = 0;

    list_pane(lib.source_pane, lib.source_first, lib.source_last, source_name);
    memset(&lib.dst, 0, sizeof lib.dst);
    lib.dst.last = -1;  // a new destination lacks nothing
    // An existing destination lists its own range; a new one its first slots by number.
    if (lib.dest_existed)
        read_destination();
    else
        list_pane(lib.dest_pane, 0, LIB_SLOTS - 1, dest_name);
    lib.save_first = 0;
    lib.save_last = LIB_SLOTS - 1;
    bank_close(&lib.dest);

    mouse_show();
    mouse_state.x = 320;
    mouse_state.y = 100;
    mouse_set_position(320, 100);
    key_pointer_show(1);
    lib.pointer_col = 40;
    lib.pointer_row = 12;

    for (;;) {
        event_loop();
        text_attr(PAL_MENU);
        set_menu_colors(PAL_MENU, PAL_MENU_HIGHLIGHT);
        int choice =
            popup_menu(1, 2, LIB_MENU_COUNT, library_menu_items, "LIBRARY MENU", 1, &library_help);
        if (choice == LIB_SAVE) {
            ask_save_range(&lib.save_first, &lib.save_last);
            // Slots the destination file lacked hold no voice: they are never written as
            // one, so the range is refused until they are filled or left out.
            char text[96];
            if (missing_in_range(lib.save_first, lib.save_last, text, sizeof text)) {
                failure_box(text);
                continue;
            }
            if (!may_drop_outside_range()) continue;
            // A failure loses nothing of the session: back to browsing, lists as they were.
            // Over a .syx file, the other devices' messages in it stay, after the dumps.
            BankSaveResult saved = bank_save(dest_file_name, &lib.dst, lib.save_first,
                                             lib.save_last, BANK_SAVE_UPDATE);
            if (saved == BANK_SAVED) {
                snprintf(text, sizeof text, "Slots %d to %d were written to %s", lib.save_first,
                         lib.save_last, dest_file_name);
                notice_set(text);
                break;
            }
            failure_box(saved == BANK_SAVE_OWN ? bank_save_refusal(saved)
                                               : bank_texts[BANK_TEXT_CANNOT_WRITE]);
            continue;
        }
        if (choice == LIB_QUIT) break;
    }
    if (lib.note_held) toggle_note();
    mouse_hide();
    key_pointer_show(0);
}

// The librarian: asks for a source and a destination file, lets the user build the
// destination in the two panes, and on "Save Patches" writes a range of it.
void run_librarian() {
    command_open(&lib.screen, nullptr, SOURCE_BORDER_COL);
    lib.source_pane = lib.screen.window;
    lib.dest_pane = -1;
    lib.selected_voice = -1;
    lib.source = lib.dest = {};
    memset(lib.blanked, 0, sizeof lib.blanked);
    lib.undo_count = lib.undo_pos = 0;
    lib.note_held = 0;
    run_panes();
    bank_close(&lib.dest);
    bank_close(&lib.source);
    command_close(&lib.screen);
    win_close(lib.dest_pane);
}
