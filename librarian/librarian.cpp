// The librarian: a source voice bank file and a destination one side by side, one line
// per voice. The user picks a source voice and drops it on any destination slot 0 to 99,
// blanks slots, and finally writes a range of the destination slots to the destination
// file. Everything but a copy works on the names and data held in memory.
#include "librarian/librarian.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/editor.h"
#include "editor/mouse.h"
#include "ui/ui.h"
#include "voice/voice.h"

enum {
    LIB_SLOTS = 100,        // voice numbers and destination slots 0 to 99
    LIB_NAME_SIZE = 32,     // a record's name bytes
    LIB_DATA_SIZE = 32,     // a record's data bytes (packed_voice)
    PANE_LINES = 23,        // interior lines of a pane
    PANE_LAST_LINE = PANE_LINES - 1,
    SOURCE_BORDER_COL = 39, // the touching borders: columns 39 and 40 belong to no pane
    DEST_BORDER_COL = 40,
    TOP_ROW = 0,            // the panes' scroll zones: their top and bottom border rows
    BOTTOM_ROW = 24,
    TMP_NAME_SIZE = FILE_NAME_SIZE + 8,  // "<dest>.XXXXXX"
};

static_assert(LIB_NAME_SIZE + LIB_DATA_SIZE == VOICE_RECORD_SIZE, "a record is name and data");

int (*librarian_save_checkpoint)(long written) = nullptr;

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
// within 0 to 99 (empty when first is above last); source_header_first is the first voice
// the source header names, from which the record offsets count.
static struct {
    char source_names[LIB_SLOTS][LIB_NAME_SIZE];  // first 31 name bytes and a NUL
    char dest_names[LIB_SLOTS][LIB_NAME_SIZE];    // kept: 31 bytes and a NUL; copied: all 32
    char dest_data[LIB_SLOTS][LIB_DATA_SIZE];     // packed_voice of each slot, never unpacked
    int source_first, source_last;
    long source_header_first;
    int save_first, save_last;
    int source_top, dest_top;     // voice on the first line of each pane
    int selected_voice;           // -1 when nothing is selected
    int pointer_col, pointer_row; // text cell of the pointer at the last movement event
    int dest_existed;
    FILE *source;
    FILE *dest;
    int source_pane, dest_pane;
} lib;

// Clamps a header's range to the slots 0 to 99. The result may be empty (first > last).
static void clamp_range(long first, long last, int *out_first, int *out_last) {
    *out_first = first < 0 ? 0 : first > LIB_SLOTS ? LIB_SLOTS : (int)first;
    *out_last = last > LIB_SLOTS - 1 ? LIB_SLOTS - 1 : last < -1 ? -1 : (int)last;
}

// Reads n bytes from fp into out; a byte past the end of the file is held as 0xFF.
static void read_bytes(char *out, int n, FILE *fp) {
    for (int i = 0; i < n; i++) out[i] = (char)getc(fp);
}

// Positions fp at the record of voice v in a file whose header starts at header_first.
// Returns 0, or -1 when the stream cannot be positioned there.
static int seek_record(FILE *fp, long header_first, int v) {
    rewind(fp);
    long offset = VOICE_HEADER_SIZE + VOICE_RECORD_SIZE * ((long)v - header_first);
    return fseek(fp, offset, SEEK_SET) == 0 ? 0 : -1;
}

// Writes "<n> = <name>" at the pane's cursor, then a line feed when newline is set. The
// name ends at its first NUL or after its 32 bytes; bytes the toolkit would act on as line
// controls (line feed, carriage return, tab, form feed) show as spaces.
static void write_entry(int pane, int n, const char *name, int newline) {
    char shown[LIB_NAME_SIZE + 1];
    int i = 0;
    for (; i < LIB_NAME_SIZE && name[i]; i++) {
        char c = name[i];
        shown[i] = (c == '\n' || c == '\r' || c == '\t' || c == '\f') ? ' ' : c;
    }
    shown[i] = 0;
    win_printf(pane, newline ? "%d = %s\n" : "%d = %s", n, shown);
}

// The name of voice n in the source list (empty outside 0 to 99).
static const char *source_name(int n) {
    return n >= 0 && n < LIB_SLOTS ? lib.source_names[n] : "";
}

// The name of slot n of the destination (empty outside 0 to 99).
static const char *dest_name(int n) {
    return n >= 0 && n < LIB_SLOTS ? lib.dest_names[n] : "";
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

// Movement: the four scroll rules. Their rows and columns exclude one another, so at most
// one fires in a pass.
static void scroll_panes() {
    int col = lib.pointer_col, row = lib.pointer_row;
    if (row == TOP_ROW && col < SOURCE_BORDER_COL && lib.source_top > lib.source_first) {
        lib.source_top--;
        win_scroll(lib.source_pane, 1, 1);
        win_gotoxy(lib.source_pane, 0, 0);
        write_entry(lib.source_pane, lib.source_top, source_name(lib.source_top), 0);
    } else if (row == BOTTOM_ROW && col < SOURCE_BORDER_COL &&
               lib.source_top + PANE_LAST_LINE < lib.source_last) {
        lib.source_top++;
        win_scroll(lib.source_pane, 0, 1);
        win_gotoxy(lib.source_pane, PANE_LINES, 0);  // clamped to the last line
        int n = lib.source_top + PANE_LAST_LINE;
        write_entry(lib.source_pane, n, source_name(n), 0);
    } else if (row == TOP_ROW && col > DEST_BORDER_COL && lib.dest_top > 0) {
        lib.dest_top--;
        win_scroll(lib.dest_pane, 1, 1);
        win_gotoxy(lib.dest_pane, 0, 0);
        write_entry(lib.dest_pane, lib.dest_top, dest_name(lib.dest_top), 0);
    } else if (row == BOTTOM_ROW && col > DEST_BORDER_COL &&
               lib.dest_top + PANE_LAST_LINE < LIB_SLOTS - 1) {
        lib.dest_top++;
        win_scroll(lib.dest_pane, 0, 1);
        win_gotoxy(lib.dest_pane, PANE_LINES, 0);
        int n = lib.dest_top + PANE_LAST_LINE;
        write_entry(lib.dest_pane, n, dest_name(n), 0);
    }
}

// Click on the source pane: selects the voice under the pointer, or takes an existing
// selection away (the click, still pending, then selects on the next pass).
static void source_click() {
    int row = lib.pointer_row;
    if (lib.pointer_col >= SOURCE_BORDER_COL || row < 1 || row > PANE_LINES) return;
    int v = lib.source_top + row - 1;
    if (v > lib.source_last || v < 0 || v >= LIB_SLOTS) return;
    if (lib.selected_voice == -1) {
        lib.selected_voice = v;
        win_set_colors(lib.source_pane, PAL_PROMPT, PAL_NORMAL);
        win_gotoxy(lib.source_pane, row - 1, 0);
        write_entry(lib.source_pane, v, lib.source_names[v], 0);
        win_set_colors(lib.source_pane, PAL_NORMAL, PAL_NORMAL);
        lib.pointer_col = DEST_BORDER_COL;  // between the panes: the pending click rests
    } else {
        unhighlight_selection();
        lib.selected_voice = -1;
    }
}

// Click on the destination pane: copies the selected source voice into the slot under
// the pointer, or blanks the slot when nothing is selected. A line that stands for a
// slot above 99 takes no click.
static void dest_click() {
    int row = lib.pointer_row;
    if (lib.pointer_col <= DEST_BORDER_COL || row < 1 || row > PANE_LINES) return;
    int d = lib.dest_top + row - 1;
    if (d < 0 || d >= LIB_SLOTS) return;
    if (lib.selected_voice >= 0 && lib.selected_voice < LIB_SLOTS) {
        unhighlight_selection();
        seek_record(lib.source, lib.source_header_first, lib.selected_voice);
        read_bytes(lib.dest_names[d], LIB_NAME_SIZE, lib.source);
        read_bytes(lib.dest_data[d], LIB_DATA_SIZE, lib.source);
        show_dest_slot(row - 1, d);
        lib.selected_voice = -1;
        lib.pointer_col = SOURCE_BORDER_COL;  // between the panes: the pending click rests
    } else {
        memset(lib.dest_names[d], ' ', LIB_NAME_SIZE - 1);
        lib.dest_names[d][LIB_NAME_SIZE - 1] = 0;
        memset(lib.dest_data[d], 0, LIB_DATA_SIZE);
        show_dest_slot(row - 1, d);
    }
}

// The event loop: passes until the right button or Esc. An event is never consumed here:
// it acts again on every pass until a newer one replaces it.
static void event_loop() {
    mouse_state.event = 0;
    while (mouse_state.event != MOUSE_RIGHT_DOWN) {
        if (mouse_state.event == MOUSE_MOVED) {
            lib.pointer_col = mouse_state.x / 8;
            lib.pointer_row = mouse_state.y / 8;
            mouse_hide();
            scroll_panes();
            mouse_show();
        }
        if (mouse_state.event == MOUSE_LEFT_DOWN) {
            source_click();
            dest_click();
        }
        poll_keys_as_mouse();
    }
}

// Passes a Save step through the test checkpoint. Returns 0, or -1 when it is to fail.
static int checkpoint(long written) {
    return librarian_save_checkpoint && librarian_save_checkpoint(written) == -1 ? -1 : 0;
}

// Makes the data of a rename in the directory of `path` durable. Returns 0, or -1.
static int sync_directory_of(const char *path) {
    char dir[FILE_NAME_SIZE + 1];
    snprintf(dir, sizeof dir, "%s", path);
    char *slash = strrchr(dir, '/');
    if (!slash) snprintf(dir, sizeof dir, ".");
    else if (slash == dir) dir[1] = 0;
    else *slash = 0;
    int fd = open(dir, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return -1;
    int r = fsync(fd);
    close(fd);
    return r == 0 ? 0 : -1;
}

// Writes the header and the records of slots save_first to save_last to fp. Returns the
// number of bytes written, or -1 when a write failed.
static long write_slots(FILE *fp) {
    long written = 0;
    if (checkpoint(written) != 0 || write_voice_header(fp, lib.save_first, lib.save_last) != 0)
        return -1;
    written += VOICE_HEADER_SIZE;
    for (int n = lib.save_first; n <= lib.save_last; n++) {
        if (checkpoint(written) != 0) return -1;
        if (fwrite(lib.dest_names[n], 1, LIB_NAME_SIZE, fp) != LIB_NAME_SIZE) return -1;
        if (fwrite(lib.dest_data[n], 1, LIB_DATA_SIZE, fp) != LIB_DATA_SIZE) return -1;
        written += VOICE_RECORD_SIZE;
    }
    return ferror(fp) ? -1 : written;
}

// Rewrites dest_file_name with the save range. The new contents go to a temporary file
// beside it, which takes the old file's place only once every byte is on disk, so a
// failure or a crash leaves the old file whole. Returns 0, or -1 when the file cannot be
// written (the old one is then untouched and the temporary file removed).
static int save_destination() {
    char tmp[TMP_NAME_SIZE];
    snprintf(tmp, sizeof tmp, "%s.XXXXXX", dest_file_name);
    int fd = mkstemp(tmp);
    if (fd < 0) return -1;

    // The new file gets the old one's permissions, or those of a newly made file.
    struct stat st;
    mode_t mode;
    if (stat(dest_file_name, &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    int ok = fchmod(fd, mode) == 0;

    FILE *fp = ok ? fdopen(fd, "wb") : nullptr;
    if (!fp) {
        close(fd);
        unlink(tmp);
        return -1;
    }
    lib.dest = fp;
    long written = write_slots(fp);
    ok = written >= 0 && fflush(fp) == 0 && fsync(fileno(fp)) == 0 && checkpoint(written) == 0;
    lib.dest = nullptr;
    if (fclose(fp) != 0) ok = 0;
    if (ok && rename(tmp, dest_file_name) != 0) ok = 0;
    if (!ok) {
        unlink(tmp);
        return -1;
    }
    sync_directory_of(dest_file_name);  // the new contents are in place whatever it says
    return 0;
}

// Opens the destination file: asks for its name until it can be opened, for update when
// it exists, else created empty. A file that exists but cannot be opened for update is
// never created anew over. Returns 0, or -1 when the user left with Esc.
static int open_destination() {
    for (;;) {
        dest_file_name[0] = 0;
        if (ask_dest_file() == 27) return -1;
        lib.dest = fopen(dest_file_name, "rb+");
        if (lib.dest) {
            lib.dest_existed = 1;
            return 0;
        }
        lib.dest_existed = 0;
        lib.dest = fopen(dest_file_name, "wbx");
        if (lib.dest) return 0;
        failure_box("That file cannot be opened.");
    }
}

// 1 when fp is a regular file, else 0.
static int regular_file(FILE *fp) {
    struct stat st;
    return fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode);
}

// 1 when fp is a regular file too short for the records of voices first to last in a
// file whose header starts at header_first (an empty range needs none), else 0.
static int lacks_records(FILE *fp, long header_first, int first, int last) {
    struct stat st;
    if (first > last || fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return st.st_size < VOICE_HEADER_SIZE + VOICE_RECORD_SIZE * ((long)last - header_first + 1);
}

// Reads the source header and names. Names are read at their records' offsets. Returns
// 0, or -1 when the file is shorter than its header says (nothing is read then).
static int read_source() {
    long first = read_number(lib.source);
    long last = read_number(lib.source);
    lib.source_header_first = first;
    clamp_range(first, last, &lib.source_first, &lib.source_last);
    lib.source_top = lib.source_first;
    if (lacks_records(lib.source, first, lib.source_first, lib.source_last)) return -1;
    if (lib.source_first > lib.source_last) return 0;
    seek_record(lib.source, first, lib.source_first);
    for (int n = lib.source_first; n <= lib.source_last; n++) {
        read_bytes(lib.source_names[n], LIB_NAME_SIZE, lib.source);
        lib.source_names[n][LIB_NAME_SIZE - 1] = 0;
        fseek(lib.source, LIB_DATA_SIZE, SEEK_CUR);
    }
    return 0;
}

// Reads the names and data of an existing destination file and lists them. Returns 0,
// or -1 when the file is shorter than its header says (nothing is read then).
static int read_destination() {
    long first = read_number(lib.dest);
    long last = read_number(lib.dest);
    int dest_first, dest_last;
    clamp_range(first, last, &dest_first, &dest_last);
    lib.dest_top = dest_first > LIB_SLOTS - 1 ? LIB_SLOTS - 1 : dest_first;
    if (lacks_records(lib.dest, first, dest_first, dest_last)) return -1;
    if (dest_first > dest_last) return 0;
    seek_record(lib.dest, first, dest_first);
    for (int n = dest_first; n <= dest_last; n++) {
        read_bytes(lib.dest_names[n], LIB_NAME_SIZE, lib.dest);
        lib.dest_names[n][LIB_NAME_SIZE - 1] = 0;
        read_bytes(lib.dest_data[n], LIB_DATA_SIZE, lib.dest);
    }
    list_pane(lib.dest_pane, dest_first, dest_last, dest_name);
    return 0;
}

// Closes the panes (and the source stream when open) on the way out.
static void leave(int close_source) {
    if (close_source && lib.source) fclose(lib.source);
    lib.source = nullptr;
    win_close(lib.source_pane);
    win_close(lib.dest_pane);
}

// The librarian: asks for a source and a destination file, lets the user build the
// destination in the two panes, and on "Save Patches" writes a range of it.
void run_librarian() {
    set_colors(PAL_NORMAL, PAL_NORMAL);
    lib.source_pane = win_open(0, 0, 24, 39, 1);
    lib.dest_pane = -1;
    lib.selected_voice = -1;
    lib.source = lib.dest = nullptr;

    if (ask_source_file() == 27) {
        win_close(lib.source_pane);
        return;
    }
    lib.source = fopen(source_file_name, "rb");
    if (!lib.source) {
        failure_box("That file does not exist.");
        win_close(lib.source_pane);
        return;
    }
    // A folder or a device opens for reading too, but holds no voices.
    if (!regular_file(lib.source)) {
        failure_box("That file is not a voice bank file.");
        leave(1);
        return;
    }
    win_title(lib.source_pane, source_file_name, 0);
    memset(lib.source_names, 0, sizeof lib.source_names);
    // Records the header names but the file lacks would be listed, and copied, as junk.
    if (read_source() != 0) {
        failure_box("That file is shorter than its header says.");
        leave(1);
        return;
    }

    lib.dest_pane = win_open(0, 40, 24, 79, 1);
    if (open_destination() != 0) {
        leave(1);
        return;
    }
    win_title(lib.dest_pane, dest_file_name, 0);
    lib.dest_top = 0;

    list_pane(lib.source_pane, lib.source_first, lib.source_last, source_name);
    memset(lib.dest_names, 0, sizeof lib.dest_names);
    memset(lib.dest_data, 0, sizeof lib.dest_data);
    if (lib.dest_existed && read_destination() != 0) {
        fclose(lib.dest);
        lib.dest = nullptr;
        failure_box("That file is shorter than its header says.");
        leave(1);
        return;
    }
    lib.save_first = 0;
    lib.save_last = LIB_SLOTS - 1;
    fclose(lib.dest);
    lib.dest = nullptr;

    mouse_show();
    mouse_state.x = 320;
    mouse_state.y = 100;
    mouse_set_position(320, 100);
    lib.pointer_col = 40;
    lib.pointer_row = 12;

    for (;;) {
        event_loop();
        text_attr(PAL_MENU);
        set_menu_colors(PAL_MENU, PAL_MENU_HIGHLIGHT);
        int choice = popup_menu(1, 2, LIB_MENU_COUNT, library_menu_items, "LIBRARY MENU", 1);
        if (choice == LIB_SAVE) {
            ask_save_range(&lib.save_first, &lib.save_last);
            if (save_destination() != 0) failure_box("That file cannot be written.");
            break;
        }
        if (choice == LIB_QUIT) break;
    }
    mouse_hide();
    leave(1);
}
