// The voice library's screen's parts shared by its files, for browser/ alone: the screen's
// rows and sizes, its state for one run (browser) and what each file gives the others.
// browser.cpp holds the state, the key table and the loop; list.cpp the text in cells, the
// rows read and the drawing of the list; search.cpp the search line's query and the search
// in steps; details.cpp the details pane; marks.cpp the marks and what acts on the voices
// marked (the questions, tag, favourite, rename, note, export, hide, delete, the store and
// its undo); morph.cpp the audition, the test note and the morph line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "library/library.h"
#include "voice/voice.h"

namespace libscreen {

enum {
    QUERY_SIZE = 60,
    LIST_TOP = 2,           // interior row of the list's first line
    LIST_LINES = 19,        // rows 2 to 20
    DETAIL_LIST_LINES = 4,  // the list's lines above the details pane
    PANE_TOP = LIST_TOP + DETAIL_LIST_LINES,
    PANE_LINES = LIST_LINES - DETAIL_LIST_LINES,
    STATUS_ROW = 21,
    KEYS_ROW = 22,
    WIDTH = 78,  // interior columns
    NAME_CELLS = 32,
    TAGS_CELLS = 12,
    WHERE_CELLS = WIDTH - 2 - 1 - 6 - 1 - NAME_CELLS - 1 - TAGS_CELLS - 1,
    CACHE_ROWS = 64,       // rows read from the library, for the lines on view
    SCAN_STEP = 1000,      // voices read in one step of a search
    SCAN_SLICE_US = 8000,  // how long the steps go on between two looks at the keys
    SCAN_SLICE_STEPS = 64,
    COUNT_DRAW_US = 100000,  // how often the count is drawn again while a search goes on
    DETAIL_LINES_MAX = 160,
    TEST_KEY = 60,  // middle C
    TEST_VELOCITY = 127,
    TEXT = 96,
    CUT_MARK = 0xAF,   // », where a text is cut
    MORPH_STEPS = 32,  // the morph line: 33 cells from A to B
    MORPH_LINE_COL = 3,
};

// One voice of the list as read for drawing.
struct Row {
    int64_t id;  // 0: an empty slot of the cache
    char name[LIBRARY_NAME_TEXT];
    char matched[LIBRARY_NAME_TEXT];  // the older name the search found it by, "" when none
    char tags[LIBRARY_TEXT_SIZE];
    char where[LIBRARY_TEXT_SIZE];
    int favourite;
    int hidden;
    char nibbles[VOICE_NIBBLES];
    int16_t values[PARAM_COUNT];
};

// The screen's state for one run.
struct Browser {
    Library *library;  // the library shown, for the run
    int window;
    char query[QUERY_SIZE + 1];
    LibraryParsed parsed;  // the search line's query (alternatives[0] the one searched)
    char refusal[TEXT];    // why the search line's query is no query, "" when it is one
    int focus_list;        // 0: the search line types, 1: the list's keys act
    LibraryOrder order;
    int show_hidden;  // 1: the hidden voices are listed too
    LibraryScan scan;
    int64_t *ids;  // the voices found so far, in order
    int count, room;
    int top, selected;
    int64_t *marks;  // the marked voices' ids, in the order they were marked
    int mark_count, mark_room;
    Row cache[CACHE_ROWS];
    int cache_next;  // the slot the next row read takes
    int details;     // 1 while the details pane is open
    int detail_top;  // the pane's first line on view
    int64_t detail_of;
    char detail[DETAIL_LINES_MAX][WIDTH + 1];
    unsigned char detail_dim[DETAIL_LINES_MAX];
    int detail_count;
    int note_held;
    int64_t sent;  // the voice last sent to the synthesizer, 0 when none
    int store_to;  // the program offered by the store prompt
    uint64_t drawn_at;
    char status[TEXT];
    int leave;  // 1 once a key asked to leave
};

// The screen's state: set up by run_library_browser for each run.
extern Browser browser;

// The orders' names, as the column heads show them.
extern const char *const order_names[LIBRARY_ORDER_COUNT];

// Says text on the status line (after the next key, the count again).
void say(const char *text);

// --- browser.cpp: the keys ---

// Shows the help window of the screen's keys.
void help();
// Draws the hint line of the side that has the focus.
void draw_hint();

// --- list.cpp: text in cells, the rows, the drawing ---

// Copies text into out (size bytes) as the screen's cells, one byte a cell: a UTF-8
// character (a path, or a note or tag typed on the command line) as its code page 437
// byte ('?' for one that has none), any other byte as it stands (a record's name is code
// page 437 already), a control byte as a space. With `cells` > 0, at most that many cells,
// the last one the cut mark when the text is longer. Returns the count of cells.
int cells_of(const char *text, char *out, size_t size, int cells = 0);
// Writes text from column col of row over `cells` cells in attr (padded with blanks, cut
// with the mark when longer).
void put(int row, int col, int cells, const char *text, int attr);
// Empties the cache of rows read, so that they are read again.
void forget_rows();
// The row of voice id, read from the library when it is not in the cache. Returns
// nullptr when the library has no such voice (any more).
Row *row_of(int64_t id);
// The count of the list's lines on view (fewer with the details pane open).
int list_lines();
// The row of the voice chosen, or nullptr when the list is empty (or it is gone).
Row *chosen();
// Chooses the list's voice i (held within the list) and scrolls it into view.
void select(int i);
// Writes text over the whole width of interior row `row` in attr.
void draw_line(int row, const char *text, int attr);
// Draws the whole screen.
void draw();

// --- search.cpp: the search line and the search in steps ---

// Goes on with the search for a slice of time. Returns 1 when the list grew or ended.
int search_some();
// Starts the search line's query (or the order) anew, from the list's start.
void search();
// Searches again after voices changed, the cursor kept at its place in the list.
void search_again();

// --- details.cpp: the details pane ---

// Draws the details pane of the voice chosen (its lines built when it changed).
void draw_details();

// --- marks.cpp: the marks and the actions on the voices marked ---

// Returns 1 when voice id is marked, else 0.
int is_marked(int64_t id);
// Marks voice id (on 1) or takes its mark off; the marks keep the order they were made in,
// which a store into a range of programs follows.
void set_mark(int64_t id, int on);
// Stores n voices (their 32 data bytes each) into programs from first on, after asking
// whether to store over what they held; each program is fetched first and kept, so that
// `u` puts it back. `done` is said after the store (nullptr: "Stored as program N.").
void store_voices(int first, int n, const char (*after)[VOICE_NIBBLES], const char *done);
// The list's keys on the voices acted on (the marked, or the one chosen): store into
// programs, undo the last store, tag, favourite, rename, note, export into a new bank,
// hide, delete; and the marks: mark the voice chosen (and go on), take every mark off.
void store();
void undo_store();
void tag();
void favourite();
void rename_voice();
void note();
void export_marked();
void hide();
void toggle_hidden();
void delete_voices();
void mark();
void clear_marks();

// --- morph.cpp: what the synthesizer plays ---

// Sends the chosen voice's 36 values, so the synthesizer plays it without storing it.
void audition();
// Lets the test note go, when one is held.
void release_note();
// Plays the test note, or lets it go.
void toggle_note();
// A morph between two voices: the two marked, or the one marked and the one chosen (m).
void run_morph();

}  // namespace libscreen
