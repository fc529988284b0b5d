// The voice library's screen. The window's interior rows: 0 the search line, 1 the column
// heads and the order, 2 to 20 the list (with the details pane open, its first lines and
// then the pane), 21 what the last key did or the count of voices found, 22 the hint line.
// Typing goes to the search line while it has the focus (at the start, after Tab or '/',
// or a click on it); the list has it after Down, Tab or Enter there, or a click on a voice.
//
// The list holds every match by its id: a search is gone through in steps of a bounded
// number of voices (library_scan_step), and a key that waits is answered between two
// steps, so that typing keeps up however large the library; the rows on view are read
// when drawn, a few at a time. Marks are kept by id and outlast a search.
//
// The list's keys are one table (list_keys): the keys, what each does, and its words in
// the hint line and the help window.
#include "browser/browser.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "library/library.h"
#include "midi/midi.h"
#include "platform/pc/cp437.h"
#include "sound/curves/curves.h"
#include "ui/help.h"
#include "ui/keys.h"
#include "ui/mouse.h"
#include "ui/slider.h"
#include "ui/ui.h"
#include "voice/explore.h"
#include "voice/voice.h"

namespace {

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
    char words[QUERY_SIZE + 1];  // the query cut into its words (the query below points in)
    LibraryQuery parsed;         // the search line's query
    char refusal[TEXT];          // why the search line's query is no query, "" when it is one
    int focus_list;              // 0: the search line types, 1: the list's keys act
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

Browser browser = {
    .library = nullptr,
    .window = -1,
    .query = "",
    .words = "",
    .parsed = {},
    .refusal = "",
    .focus_list = 0,
    .order = LIBRARY_BY_SEARCH,
    .show_hidden = 0,
    .scan = {},
    .ids = nullptr,
    .count = 0,
    .room = 0,
    .top = 0,
    .selected = 0,
    .marks = nullptr,
    .mark_count = 0,
    .mark_room = 0,
    .cache = {},
    .cache_next = 0,
    .details = 0,
    .detail_top = 0,
    .detail_of = 0,
    .detail = {},
    .detail_dim = {},
    .detail_count = 0,
    .note_held = 0,
    .sent = 0,
    .store_to = 0,
    .drawn_at = 0,
    .status = "",
    .leave = 0,
};

const char *const order_names[LIBRARY_ORDER_COUNT] = {"search", "name", "last seen", "first seen"};
static_assert(sizeof order_names / sizeof order_names[0] == LIBRARY_ORDER_COUNT);

void say(const char *text) { snprintf(browser.status, sizeof browser.status, "%.90s", text); }

// --- Text in cells ----------------------------------------------------------------------------

// Copies text into out (size bytes) as the screen's cells, one byte a cell: a UTF-8
// character (a path, or a note or tag typed on the command line) as its code page 437
// byte ('?' for one that has none), any other byte as it stands (a record's name is code
// page 437 already), a control byte as a space. With `cells` > 0, at most that many cells,
// the last one the cut mark when the text is longer. Returns the count of cells.
int cells_of(const char *text, char *out, size_t size, int cells = 0) {
    int n = 0;
    int limit = (int)size - 1;
    if (cells > 0 && cells < limit) limit = cells;
    const unsigned char *p = (const unsigned char *)text;
    while (*p) {
        unsigned c = *p;
        int len = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
        uint32_t u = len == 4 ? c & 0x07 : len == 3 ? c & 0x0F : c & 0x1F;
        for (int k = 1; k < len; k++) {
            if ((p[k] & 0xC0) != 0x80) {
                len = 1;
                break;
            }
            u = (u << 6) | (p[k] & 0x3F);
        }
        unsigned char cell = (unsigned char)c;
        if (len > 1) {
            int b = cp437_from_unicode(u);
            cell = b < 0 ? '?' : (unsigned char)b;
        } else if (c < 0x20 || c == 0x7F) {
            cell = ' ';
        }
        if (n == limit) {
            if (cells > 0 && n > 0) out[n - 1] = (char)CUT_MARK;
            break;
        }
        out[n++] = (char)cell;
        p += len;
    }
    out[n] = 0;
    return n;
}

// Writes text from column col of row over `cells` cells in attr (padded with blanks, cut
// with the mark when longer).
void put(int row, int col, int cells, const char *text, int attr) {
    char shown[WIDTH + 1];
    cells_of(text, shown, sizeof shown, cells);
    win_write_cells(browser.window, row, col, cells, shown, attr);
}

// A place as the list shows it: a file by its own name, not its folders.
const char *place_shown(const char *where) {
    if (where[0] != '/') return where;
    const char *voice = strstr(where, " voice ");
    const char *slash = where;
    for (const char *p = where; *p && (!voice || p < voice); p++)
        if (*p == '/') slash = p;
    return slash + 1;
}

// --- The list and its search --------------------------------------------------------------------

int is_marked(int64_t id) {
    for (int i = 0; i < browser.mark_count; i++)
        if (browser.marks[i] == id) return 1;
    return 0;
}

// Marks voice id (on 1) or takes its mark off; the marks keep the order they were made in,
// which a store into a range of programs follows.
void set_mark(int64_t id, int on) {
    int at = -1;
    for (int i = 0; i < browser.mark_count && at < 0; i++)
        if (browser.marks[i] == id) at = i;
    if (on == (at >= 0)) return;
    if (!on) {
        memmove(browser.marks + at, browser.marks + at + 1,
                sizeof(int64_t) * (size_t)(browser.mark_count - at - 1));
        browser.mark_count--;
        return;
    }
    if (browser.mark_count == browser.mark_room) {
        int room = browser.mark_room ? browser.mark_room * 2 : 64;
        int64_t *grown = (int64_t *)realloc(browser.marks, sizeof(int64_t) * (size_t)room);
        if (!grown) return;
        browser.marks = grown;
        browser.mark_room = room;
    }
    browser.marks[browser.mark_count++] = id;
}

void forget_rows() {
    for (Row &r : browser.cache) r.id = 0;
    browser.detail_of = 0;
}

// The row of voice id, read from the library when it is not in the cache. Returns
// nullptr when the library has no such voice (any more).
Row *row_of(int64_t id) {
    for (Row &r : browser.cache)
        if (r.id == id) return &r;
    static LibraryHit hit;
    if (library_voice(browser.library, id, &hit) != 0) return nullptr;
    Row &r = browser.cache[browser.cache_next];
    browser.cache_next = (browser.cache_next + 1) % CACHE_ROWS;
    r.id = id;
    snprintf(r.name, sizeof r.name, "%s", hit.name);
    snprintf(r.tags, sizeof r.tags, "%s", hit.tags);
    snprintf(r.where, sizeof r.where, "%s", hit.where);
    r.favourite = hit.favourite;
    r.hidden = hit.hidden;
    memcpy(r.nibbles, hit.nibbles, sizeof r.nibbles);
    memcpy(r.values, hit.values, sizeof r.values);
    if (library_matched_name(browser.library, id, &browser.parsed, r.matched) != 1)
        r.matched[0] = 0;
    return &r;
}

// Reads the search line into browser.parsed: words match names and notes, "#tag" a tag,
// a comparison ("cutoff>=90") the values. Returns 0, or -1 with browser.refusal saying why.
int parse_query() {
    static LibraryQuery q;
    memset(&q, 0, sizeof q);
    browser.refusal[0] = 0;
    snprintf(browser.words, sizeof browser.words, "%s", browser.query);
    for (char *save = nullptr, *w = strtok_r(browser.words, " ", &save); w;
         w = strtok_r(nullptr, " ", &save)) {
        if (w[0] == '#' && w[1]) {
            if (q.tag_count < LIBRARY_TAGS_MAX) q.tags[q.tag_count++] = w + 1;
        } else if (strpbrk(w, "<>=!")) {
            if (library_parse_where(w, &q, browser.refusal, sizeof browser.refusal) != 0) return -1;
        } else if (q.word_count < LIBRARY_WORDS_MAX) {
            q.words[q.word_count++] = w;
        }
    }
    q.hidden = browser.show_hidden;
    browser.parsed = q;
    return 0;
}

// Goes on with the search for a slice of time. Returns 1 when the list grew or ended.
int search_some() {
    if (browser.scan.done) return 0;
    uint64_t t0 = clock_us();
    int grew = 0;
    for (int k = 0; k < SCAN_SLICE_STEPS && !browser.scan.done; k++) {
        if (browser.count + SCAN_STEP > browser.room) {
            int room = browser.room ? browser.room * 2 : 4096;
            while (room < browser.count + SCAN_STEP) room *= 2;
            int64_t *grown = (int64_t *)realloc(browser.ids, sizeof(int64_t) * (size_t)room);
            if (!grown) {
                library_scan_end(&browser.scan);
                say("Out of memory: the list holds the voices found so far.");
                return 1;
            }
            browser.ids = grown;
            browser.room = room;
        }
        int n = library_scan_step(browser.library, &browser.scan, SCAN_STEP,
                                  browser.ids + browser.count);
        if (n < 0) {
            say(browser.library->error);
            return 1;
        }
        browser.count += n;
        grew |= n > 0 || browser.scan.done;
        if (clock_us() - t0 >= SCAN_SLICE_US) break;
    }
    return grew;
}

// Starts the search line's query (or the order) anew, from the list's start.
void search() {
    library_scan_end(&browser.scan);
    browser.count = browser.top = browser.selected = 0;
    forget_rows();
    if (parse_query() != 0) return;
    if (library_scan_begin(browser.library, &browser.parsed, browser.order, &browser.scan) != 0) {
        say(browser.library->error);
        library_scan_end(&browser.scan);
        return;
    }
    search_some();
}

int list_lines() { return browser.details ? DETAIL_LIST_LINES : LIST_LINES; }

Row *chosen() { return browser.count ? row_of(browser.ids[browser.selected]) : nullptr; }

void select(int i) {
    if (browser.count == 0) return;
    if (i < 0) i = 0;
    if (i >= browser.count) i = browser.count - 1;
    browser.selected = i;
    if (i < browser.top) browser.top = i;
    if (i >= browser.top + list_lines()) browser.top = i - list_lines() + 1;
}

// --- Drawing -------------------------------------------------------------------------------------

void draw_line(int row, const char *text, int attr) {
    win_write_cells(browser.window, row, 0, WIDTH, text, attr);
}

void draw_row(int line, int i) {
    int row = LIST_TOP + line;
    Row *r = i < browser.count ? row_of(browser.ids[i]) : nullptr;
    if (!r) {
        draw_line(row, "", PAL_NORMAL);
        return;
    }
    int attr = browser.focus_list && i == browser.selected ? PAL_PROMPT
               : r->hidden                                 ? PAL_LIBRARY_NAME
                                                           : PAL_NORMAL;
    char head[16];
    snprintf(head, sizeof head, "%c%c %-6lld ", is_marked(r->id) ? '+' : ' ',
             r->favourite ? '*' : ' ', (long long)r->id);
    win_write_cells(browser.window, row, 0, 10, head, attr);
    char name[BANK_NAME_SIZE + 1];
    bank_name_shown(r->name, name);
    int col = 10;
    int n = cells_of(name[0] ? name : "(no name)", name, sizeof name, NAME_CELLS);
    if (r->matched[0] && n + 2 < NAME_CELLS) {
        // The older name the search found it by, dimmed beside the best one.
        win_write_cells(browser.window, row, col, n + 1, name, attr);
        char matched[BANK_NAME_SIZE + 1];
        bank_name_shown(r->matched, matched);
        put(row, col + n + 1, NAME_CELLS - n - 1, matched,
            attr == PAL_PROMPT ? PAL_PROMPT : PAL_LIBRARY_NAME);
    } else {
        win_write_cells(browser.window, row, col, NAME_CELLS, name, attr);
    }
    col += NAME_CELLS;
    win_write_cells(browser.window, row, col, 1, "", attr);
    put(row, col + 1, TAGS_CELLS, r->tags, attr);
    win_write_cells(browser.window, row, col + 1 + TAGS_CELLS, 1, "", attr);
    put(row, col + 2 + TAGS_CELLS, WHERE_CELLS, place_shown(r->where), attr);
}

// The lines of the details pane for voice r: its values with their readouts, tags,
// favourite mark and note, every name with where it came from, its places and the
// snapshots that held it.
void add_detail(const char *text, int dim = 0) {
    if (browser.detail_count == DETAIL_LINES_MAX) return;
    cells_of(text, browser.detail[browser.detail_count], WIDTH + 1, WIDTH);
    browser.detail_dim[browser.detail_count++] = (unsigned char)dim;
}

void time_text(int64_t t, char *out, size_t size) {
    time_t tt = (time_t)t;
    struct tm tm;
    localtime_r(&tt, &tm);
    strftime(out, size, "%Y-%m-%d %H:%M", &tm);
}

int detail_name(const LibraryEntry *e, void *) {
    char line[LIBRARY_TEXT_SIZE + 64], name[BANK_NAME_SIZE + 1];
    bank_name_shown(e->text, name);
    snprintf(line, sizeof line, "  %-32s %s", name, e->where);
    add_detail(line);
    return 0;
}

int detail_place(const LibraryEntry *e, void *) {
    char line[LIBRARY_TEXT_SIZE + 64], when[32];
    time_text(e->until, when, sizeof when);
    snprintf(line, sizeof line, "  %s  %s", when, e->where);
    add_detail(line);
    return 0;
}

int detail_snapshot(const LibraryEntry *e, void *) {
    char line[LIBRARY_TEXT_SIZE + 64], when[32];
    time_text(e->when, when, sizeof when);
    snprintf(line, sizeof line, "  program %02d  %s  %s", e->number, when,
             e->where[0] ? e->where : "(a store from the library)");
    add_detail(line);
    return 0;
}

void build_details(const Row *r) {
    browser.detail_count = 0;
    browser.detail_of = r->id;
    enum { COLUMNS = 3, PER_COLUMN = (PARAM_COUNT + COLUMNS - 1) / COLUMNS, COLUMN = 26 };
    for (int k = 0; k < PER_COLUMN; k++) {
        char line[WIDTH + 1];
        memset(line, ' ', WIDTH);
        line[WIDTH] = 0;
        for (int c = 0; c < COLUMNS; c++) {
            int i = c * PER_COLUMN + k;
            if (i >= PARAM_COUNT) continue;
            char readout[READOUT_SIZE] = "";
            curve_readout(i, r->values[i], readout, sizeof readout);
            char cell[COLUMN + 8];
            snprintf(cell, sizeof cell, "%-13.13s %3d %-7s", param_table[i].name, r->values[i],
                     readout);
            memcpy(line + c * COLUMN, cell, strnlen(cell, COLUMN - 1));
        }
        add_detail(line);
    }
    static LibraryHit hit;
    char line[LIBRARY_TEXT_SIZE + 64];
    if (library_voice(browser.library, r->id, &hit) == 0) {
        snprintf(line, sizeof line, "Tags: %s   Favourite: %s", hit.tags[0] ? hit.tags : "none",
                 hit.favourite ? "yes" : "no");
        add_detail(line);
        snprintf(line, sizeof line, "Note: %s", hit.note[0] ? hit.note : "none");
        add_detail(line);
    }
    add_detail("Names:", 1);
    library_names(browser.library, r->id, detail_name, nullptr);
    add_detail("Places:", 1);
    library_places(browser.library, r->id, detail_place, nullptr);
    add_detail("Snapshots that held it:", 1);
    if (library_snapshots_of(browser.library, r->id, detail_snapshot, nullptr) == 0)
        add_detail("  none");
}

void draw_details() {
    Row *r = chosen();
    if (r && browser.detail_of != r->id) {
        build_details(r);
        browser.detail_top = 0;
    }
    char line[WIDTH + 1];
    snprintf(line, sizeof line, "-- voice %lld --%s", r ? (long long)r->id : 0LL,
             browser.detail_count > PANE_LINES - 1 ? " (PgUp PgDn for more)" : "");
    draw_line(PANE_TOP, r ? line : "", PAL_LIBRARY_NAME);
    for (int k = 1; k < PANE_LINES; k++) {
        int i = browser.detail_top + k - 1;
        if (!r || i >= browser.detail_count)
            draw_line(PANE_TOP + k, "", PAL_NORMAL);
        else
            draw_line(PANE_TOP + k, browser.detail[i],
                      browser.detail_dim[i] ? PAL_LIBRARY_NAME : PAL_NORMAL);
    }
}

void draw_hint();

void draw() {
    char line[WIDTH + 1];
    snprintf(line, sizeof line, " Find: %s%s", browser.query, browser.focus_list ? "" : "_");
    put(0, 0, WIDTH, line, browser.focus_list ? PAL_NORMAL : PAL_TITLE);
    snprintf(line, sizeof line, "   %-6s %-*s %-*s %-*s", "id", NAME_CELLS, "name", TAGS_CELLS,
             "tags", WHERE_CELLS, "seen last");
    draw_line(1, line, PAL_NORMAL);
    // The order, at the end of the name's head.
    char order[32];
    snprintf(order, sizeof order, "by %s", order_names[browser.order]);
    put(1, 10 + NAME_CELLS - 1 - (int)strlen(order), (int)strlen(order), order, PAL_LIBRARY_NAME);
    for (int k = 0; k < list_lines(); k++) draw_row(k, browser.top + k);
    if (browser.details) draw_details();
    char said[TEXT + 32];
    if (!browser.status[0]) {
        if (browser.refusal[0])
            snprintf(said, sizeof said, "%s", browser.refusal);
        else
            snprintf(said, sizeof said, "%d voice%s found%s%s", browser.count,
                     browser.count == 1 ? "" : "s", browser.show_hidden ? ", the hidden too" : "",
                     browser.scan.done ? "" : " so far...");
        if (browser.mark_count)
            snprintf(said + strlen(said), sizeof said - strlen(said), "; %d marked",
                     browser.mark_count);
    } else {
        snprintf(said, sizeof said, "%s", browser.status);
    }
    char shown[WIDTH + 1] = " ";
    cells_of(said, shown + 1, sizeof shown - 1, WIDTH - 1);
    draw_line(STATUS_ROW, shown, PAL_NORMAL);
    draw_hint();
    browser.drawn_at = clock_us();
}

// --- Asking -------------------------------------------------------------------------------------

// Asks a question in a box with (Y/N): returns 1 for Y, 0 for N (Enter: no).
int ask(const char *question) {
    char text[WIDTH + 1];
    cells_of(question, text, sizeof text, WIDTH - 8);
    int width = (int)strlen(text) + 8;
    if (width < 30) width = 30;
    int left = (80 - width) / 2;
    set_colors(PAL_MESSAGE, PAL_MESSAGE);
    int h = win_open(11, left, 13, left + width - 1, 3);
    win_puts_at(h, 0, 1, text);
    int yes = ask_yes_no(h, 0, (int)strlen(text) + 2, 0);
    win_close(h);
    set_colors(PAL_NORMAL, PAL_NORMAL);
    return yes;
}

// Asks for a line of text in a prompt window, offering current. Returns 1 with the text
// typed (trailing blanks dropped) in out (room for width + 1), 0 for Esc.
int ask_text(const char *line, int width, const char *current, char *out) {
    PromptBox box = {.top = 10, .left = 1, .bottom = 14, .right = width + 5 > 48 ? width + 5 : 48};
    box.lines[0] = line;
    int h = prompt_open(box);
    int end = edit_string(h, 3, 2, width, out, current);
    prompt_close(h);
    while (strlen(out) && out[strlen(out) - 1] == ' ') out[strlen(out) - 1] = 0;
    return end != KEY_ESC;
}

// --- What the keys do ---------------------------------------------------------------------------

// The voices acted on: the marked ones, or the one chosen when none is marked. Fills ids
// (room for max). Returns the count.
int targets(int64_t *ids, int max) {
    if (browser.mark_count) {
        int n = browser.mark_count < max ? browser.mark_count : max;
        memcpy(ids, browser.marks, sizeof(int64_t) * (size_t)n);
        return n;
    }
    if (!browser.count) return 0;
    ids[0] = browser.ids[browser.selected];
    return 1;
}

// Sends the chosen voice's 36 values, so the synthesizer plays it without storing it.
void audition() {
    Row *r = chosen();
    if (!r) return;
    live_begin();
    for (int i = 0; i < PARAM_COUNT; i++)
        write_parameter(param_table[i].number, r->values[i], param_table[i].shift);
    midi_flush();
    browser.sent = r->id;
    say("Sent to the synthesizer (not stored).");
}

void release_note() {
    if (browser.note_held) note_off(TEST_KEY);
    browser.note_held = 0;
}

void toggle_note() {
    if (browser.note_held) {
        release_note();
        return;
    }
    Row *r = chosen();
    if (r && browser.sent != r->id) audition();
    note_on(TEST_KEY, TEST_VELOCITY);
    browser.note_held = 1;
}

// What program p held at the last snapshot, as the store's question names it.
void held_text(int p, char *out, size_t size) {
    int64_t voice = 0, when = 0;
    int r = library_last_held(browser.library, p, &voice, &when);
    static LibraryHit hit;
    if (r != 1 || library_voice(browser.library, voice, &hit) != 0) {
        snprintf(out, size, "not known");
        return;
    }
    char name[BANK_NAME_SIZE + 1];
    bank_name_shown(hit.name, name);
    snprintf(out, size, "%s", name[0] ? name : "no name");
}

// Stores n voices (their 32 data bytes each) into programs from first on, after asking
// whether to store over what they held; each program is fetched first and kept, so that
// `u` puts it back. `done` is said after the store (nullptr: "Stored as program N.").
void store_voices(int first, int n, const char (*after)[VOICE_NIBBLES], const char *done) {
    if (first + n > BANK_SLOTS) n = BANK_SLOTS - first;
    char question[TEXT * 2], held[TEXT];
    if (n == 1) {
        held_text(first, held, sizeof held);
        snprintf(question, sizeof question, "Store over program %d (%s)? (Y/N)", first, held);
    } else {
        // What the programs held, as many as the line has room for.
        char names[TEXT] = "";
        size_t at = 0;
        for (int i = 0; i < n; i++) {
            held_text(first + i, held, sizeof held);
            if (at + strlen(held) + 2 > 36) {
                snprintf(names + at, sizeof names - at, ", ...");
                break;
            }
            at += (size_t)snprintf(names + at, sizeof names - at, "%s%s", i ? ", " : "", held);
        }
        snprintf(question, sizeof question, "Store %d voices over programs %d-%d (%s)? (Y/N)", n,
                 first, first + n - 1, names);
    }
    if (!ask(question)) {
        say("Nothing stored.");
        return;
    }
    static char before[BANK_SLOTS][VOICE_NIBBLES];
    for (int i = 0; i < n; i++)
        if (!fetch_program(first + i, before[i])) {
            char text[TEXT];
            snprintf(text, sizeof text, "Program %d did not answer: nothing stored.", first + i);
            say(text);
            return;
        }
    for (int i = 0; i < n; i++) store_program(first + i, after[i]);
    char text[TEXT];
    if (done)
        snprintf(text, sizeof text, "%s", done);
    else if (n == 1)
        snprintf(text, sizeof text, "Stored as program %d.", first);
    else
        snprintf(text, sizeof text, "Stored as programs %d-%d.", first, first + n - 1);
    if (library_record_store(browser.library, first, n, before, after) != 0)
        snprintf(text + strlen(text), sizeof text - strlen(text), " Not kept for undo: %.40s",
                 browser.library->error);
    say(text);
    forget_rows();
}

// Stores the voices acted on into programs from one asked for (store_voices).
void store() {
    static int64_t ids[BANK_SLOTS];
    int n = targets(ids, BANK_SLOTS);
    if (n == 0) return;
    browser.store_to = prompt_voice_number(
        10, n == 1 ? "Enter the program to store the voice in" : "Enter the first program",
        browser.store_to);
    static char after[BANK_SLOTS][VOICE_NIBBLES];
    static LibraryHit hit;
    for (int i = 0; i < n; i++) {
        if (library_voice(browser.library, ids[i], &hit) != 0) {
            say(browser.library->error);
            return;
        }
        memcpy(after[i], hit.nibbles, VOICE_NIBBLES);
    }
    store_voices(browser.store_to, n, after, nullptr);
}

// Puts back what the last store stored over.
void undo_store() {
    static LibraryStore stores[BANK_SLOTS];
    int n = library_last_stores(browser.library, stores, BANK_SLOTS);
    if (n < 0) {
        say(browser.library->error);
        return;
    }
    if (n == 0) {
        say("No store to undo.");
        return;
    }
    for (int i = 0; i < n; i++) store_program(stores[i].program, stores[i].before);
    if (library_stores_undone(browser.library, stores[0].batch) != 0) {
        say(browser.library->error);
        return;
    }
    char text[TEXT];
    if (n == 1)
        snprintf(text, sizeof text, "Program %d holds what it held before the store.",
                 stores[0].program);
    else
        snprintf(text, sizeof text, "Programs %d-%d hold what they held before the store.",
                 stores[0].program, stores[n - 1].program);
    say(text);
    forget_rows();
}

// Asks for a tag: on one voice, one it has is taken off, a new one put on; on many, it
// is taken off when all have it, else put on all.
void tag() {
    static int64_t ids[1 << 16];
    int n = targets(ids, (int)(sizeof ids / sizeof ids[0]));
    if (n == 0) return;
    char text[BANK_NAME_SIZE + 1] = "";
    if (!ask_text(n == 1 ? "Enter a tag (one it has is taken off)"
                         : "Enter a tag (taken off when all have it)",
                  32, "", text) ||
        !text[0])
        return;
    if (strchr(text, ' ')) {
        say("A tag is one word.");
        return;
    }
    // The voices' tags as the library has them (the row shows only their start); a tag is
    // the same whatever its letters' case.
    static LibraryHit hit;
    int all = 1;
    for (int i = 0; i < n && all; i++) {
        if (library_voice(browser.library, ids[i], &hit) != 0) {
            say(browser.library->error);
            return;
        }
        int has = 0;
        for (char *save = nullptr, *t = strtok_r(hit.tags, " ", &save); t && !has;
             t = strtok_r(nullptr, " ", &save))
            has = strcasecmp(t, text) == 0;
        all = has;
    }
    for (int i = 0; i < n; i++)
        if (library_tag(browser.library, ids[i], text, !all) != 0) {
            say(browser.library->error);
            forget_rows();
            return;
        }
    forget_rows();
    char said[TEXT];
    if (n == 1)
        snprintf(said, sizeof said, "%s", all ? "Tag taken off." : "Tagged.");
    else
        snprintf(said, sizeof said, "%s %d voices.", all ? "Tag taken off" : "Tagged", n);
    say(said);
}

// Sets the favourite mark (on one voice, turns it over; on many, takes it off when all
// have it, else puts it on all).
void favourite() {
    static int64_t ids[1 << 16];
    int n = targets(ids, (int)(sizeof ids / sizeof ids[0]));
    if (n == 0) return;
    static LibraryHit hit;
    int all = 1;
    for (int i = 0; i < n && all; i++)
        all = library_voice(browser.library, ids[i], &hit) == 0 && hit.favourite;
    for (int i = 0; i < n; i++)
        if (library_set_favourite(browser.library, ids[i], !all) != 0) {
            say(browser.library->error);
            forget_rows();
            return;
        }
    forget_rows();
    char said[TEXT];
    if (n == 1)
        snprintf(said, sizeof said, "%s",
                 all ? "No longer a favourite." : "Marked as a favourite.");
    else
        snprintf(said, sizeof said, "%d voices %s.", n,
                 all ? "no longer favourites" : "marked as favourites");
    say(said);
}

void rename_voice() {
    Row *r = chosen();
    if (!r) return;
    char name[BANK_NAME_SIZE + 1];
    bank_name_shown(r->name, name);
    char text[BANK_NAME_SIZE + 1] = "";
    if (!ask_text("Enter the voice's name", 32, name, text) || strcmp(text, name) == 0) return;
    if (library_set_name(browser.library, r->id, text) != 0) {
        say(browser.library->error);
        return;
    }
    forget_rows();
    say("Renamed.");
}

void note() {
    Row *r = chosen();
    if (!r) return;
    static LibraryHit hit;
    if (library_voice(browser.library, r->id, &hit) != 0) {
        say(browser.library->error);
        return;
    }
    enum { NOTE_CELLS = 70 };
    char current[NOTE_CELLS + 1], text[NOTE_CELLS + 1] = "";
    cells_of(hit.note, current, sizeof current);
    if (!ask_text("Enter a note (blank for none)", NOTE_CELLS, current, text)) return;
    if (library_set_note(browser.library, r->id, text) != 0) {
        say(browser.library->error);
        return;
    }
    forget_rows();
    say(text[0] ? "Note kept." : "Note taken off.");
}

// Writes the voices acted on, at most 100, into a new bank file from voice 0, with their
// names.
void export_marked() {
    static int64_t ids[BANK_SLOTS];
    int n = targets(ids, BANK_SLOTS);
    if (n == 0) return;
    static Bank bank;
    memset(&bank, 0, sizeof bank);
    static LibraryHit hit;
    for (int v = 0; v < n; v++) {
        if (library_voice(browser.library, ids[v], &hit) != 0) {
            say(browser.library->error);
            return;
        }
        memcpy(bank.names[v], hit.name, strnlen(hit.name, BANK_NAME_SIZE));
        if (!bank.names[v][0]) memset(bank.names[v], ' ', BANK_NAME_SIZE - 1);
        memcpy(bank.data[v], hit.nibbles, BANK_DATA_SIZE);
        bank.whole[v] = 1;
    }
    bank.first = 0;
    bank.last = n - 1;
    dest_file_name[0] = 0;
    if (ask_dest_file() == KEY_ESC || !dest_file_name[0]) return;
    const char *refusal =
        bank_save_refusal(bank_save(dest_file_name, &bank, 0, n - 1, BANK_SAVE_NEW));
    if (refusal) {
        failure_box(refusal);
        return;
    }
    char text[TEXT];
    snprintf(text, sizeof text, "%d voice%s exported to %s.", n, n == 1 ? "" : "s", dest_file_name);
    say(text);
}

// Searches again after voices changed, the cursor kept at its place in the list.
void search_again() {
    int at = browser.selected;
    search();
    while (!browser.scan.done && browser.count <= at) search_some();
    select(at);
}

// Hides the voices acted on (on many, shows them again when all are hidden).
void hide() {
    static int64_t ids[1 << 16];
    int n = targets(ids, (int)(sizeof ids / sizeof ids[0]));
    if (n == 0) return;
    static LibraryHit hit;
    int all = 1;
    for (int i = 0; i < n && all; i++)
        all = library_voice(browser.library, ids[i], &hit) == 0 && hit.hidden;
    for (int i = 0; i < n; i++)
        if (library_set_hidden(browser.library, ids[i], !all) != 0) {
            say(browser.library->error);
            break;
        }
    for (int i = 0; i < n && !all && !browser.show_hidden; i++) set_mark(ids[i], 0);
    search_again();
    char said[TEXT];
    snprintf(said, sizeof said, "%d voice%s %s.", n, n == 1 ? "" : "s",
             all ? "shown again" : "hidden (H lists the hidden too)");
    say(said);
}

void toggle_hidden() {
    browser.show_hidden = !browser.show_hidden;
    search_again();
}

// Deletes the voices acted on from the library, after asking.
void delete_voices() {
    static int64_t ids[1 << 16];
    int n = targets(ids, (int)(sizeof ids / sizeof ids[0]));
    if (n == 0) return;
    char question[TEXT];
    if (n == 1) {
        Row *r = row_of(ids[0]);
        char name[BANK_NAME_SIZE + 1] = "";
        if (r) bank_name_shown(r->name, name);
        snprintf(question, sizeof question, "Delete voice %lld (%s) from the library? (Y/N)",
                 (long long)ids[0], name[0] ? name : "no name");
    } else {
        snprintf(question, sizeof question, "Delete the %d marked voices from the library? (Y/N)",
                 n);
    }
    if (!ask(question)) {
        say("Nothing deleted.");
        return;
    }
    int done = 0;
    for (int i = 0; i < n; i++) {
        if (library_delete(browser.library, ids[i]) != 0) {
            say(browser.library->error);
            break;
        }
        set_mark(ids[i], 0);
        done++;
    }
    forget_rows();
    search_again();
    if (done == n) {
        char said[TEXT];
        snprintf(said, sizeof said, "%d voice%s deleted.", n, n == 1 ? "" : "s");
        say(said);
    }
}

void mark() {
    if (!browser.count) return;
    int64_t id = browser.ids[browser.selected];
    set_mark(id, !is_marked(id));
    select(browser.selected + 1);
}

void clear_marks() {
    browser.mark_count = 0;
    say("No voice marked.");
}

void next_order() {
    int64_t keep = browser.count ? browser.ids[browser.selected] : 0;
    browser.order = (LibraryOrder)((browser.order + 1) % LIBRARY_ORDER_COUNT);
    search();
    (void)keep;
}

void toggle_details() {
    browser.details = !browser.details;
    browser.detail_of = 0;
    select(browser.selected);
}

void pane_or_page(int down) {
    if (browser.details) {
        int most = browser.detail_count - (PANE_LINES - 1);
        browser.detail_top += down ? PANE_LINES - 1 : -(PANE_LINES - 1);
        if (browser.detail_top > most) browser.detail_top = most;
        if (browser.detail_top < 0) browser.detail_top = 0;
        return;
    }
    select(browser.selected + (down ? LIST_LINES : -LIST_LINES));
}

void key_up() {
    if (browser.selected == 0) browser.focus_list = 0;
    select(browser.selected - 1);
}
void key_down() { select(browser.selected + 1); }
void key_pgup() { pane_or_page(0); }
void key_pgdn() { pane_or_page(1); }
void key_home() { select(0); }
// The last voice found: the search is taken to its end first.
void key_end() {
    while (!browser.scan.done) search_some();
    select(browser.count - 1);
}
void to_search() { browser.focus_list = 0; }
void leave() { browser.leave = 1; }
void help();

// A morph line between two voices of the list: where it starts and ends, and what the
// synthesizer was last sent (the values each step compares against).
struct Morph {
    int16_t a[PARAM_COUNT], b[PARAM_COUNT];
    int16_t sent[PARAM_COUNT];
};
Morph morph;

// The morph line moved: the voice at that step, its changed values sent as a drag sends
// them (the flush gives way to the next report), and the step shown.
void morph_moved(int position, void *) {
    int16_t at[PARAM_COUNT];
    explore_morph(morph.a, morph.b, position, MORPH_STEPS, at, 0);
    int sent = 0;
    for (int i = 0; i < PARAM_COUNT; i++) {
        if (at[i] == morph.sent[i]) continue;
        morph.sent[i] = at[i];
        write_parameter(param_table[i].number, at[i], param_table[i].shift);
        sent = 1;
    }
    if (sent) midi_flush_until_input();
    char text[32];
    snprintf(text, sizeof text, "step %2d of %d", position, MORPH_STEPS);
    win_write_cells(browser.window, STATUS_ROW, MORPH_LINE_COL + MORPH_STEPS + 4, 14, text,
                    PAL_NORMAL);
}

int morph_key(int key, void *) {
    if (key != KEY_SPACE) return 0;
    toggle_note();
    return 1;
}

// A morph between two voices: the two marked, or the one marked and the one chosen.
// Their values are sent whole at the start (the synthesizer then plays A); Enter stores
// the voice where the line rests into a program the user names, asked as s asks; Esc
// puts A back.
void run_morph() {
    int64_t ends[2] = {};
    int marked = browser.mark_count;
    for (int k = 0; k < marked && k < 2; k++) ends[k] = browser.marks[k];
    int64_t here = browser.count ? browser.ids[browser.selected] : 0;
    if (marked == 1 && here && here != ends[0]) ends[marked++] = here;
    if (marked != 2) {
        beep();
        say("Mark a voice (Ins), then m on another: a morph between them.");
        return;
    }
    static Row rows[2];
    for (int k = 0; k < 2; k++) {
        Row *r = row_of(ends[k]);
        if (!r) {
            say(browser.library->error);
            return;
        }
        rows[k] = *r;
    }
    memcpy(morph.a, rows[0].values, sizeof morph.a);
    memcpy(morph.b, rows[1].values, sizeof morph.b);
    memcpy(morph.sent, morph.a, sizeof morph.sent);
    live_begin();
    for (int i = 0; i < PARAM_COUNT; i++)
        write_parameter(param_table[i].number, morph.a[i], param_table[i].shift);
    midi_flush();
    browser.sent = 0;
    char names[2][BANK_NAME_SIZE + 1];
    for (int k = 0; k < 2; k++) bank_name_shown(rows[k].name, names[k]);
    char line[WIDTH + 24];
    snprintf(line, sizeof line, " A%*sB", MORPH_STEPS + 3, "");
    draw_line(STATUS_ROW, line, PAL_NORMAL);
    snprintf(line, sizeof line, " %.20s to %.20s: arrows or drag  Enter store  Esc back", names[0],
             names[1]);
    draw_line(KEYS_ROW, line, PAL_NORMAL);
    Slider sl = {.window = browser.window,
                 .row = STATUS_ROW,
                 .col = MORPH_LINE_COL,
                 .cells = MORPH_STEPS + 1,
                 .position = 0,
                 .moved = morph_moved,
                 .key = morph_key,
                 .ctx = nullptr};
    morph_moved(0, nullptr);
    int taken = slider_run(&sl) == 0;
    if (!taken) {
        morph_moved(0, nullptr);  // A again
        say("Morph left.");
        return;
    }
    int16_t at[PARAM_COUNT];
    explore_morph(morph.a, morph.b, sl.position, MORPH_STEPS, at, 0);
    static char nibbles[1][VOICE_NIBBLES];
    pack_values(at, nibbles[0]);
    browser.store_to =
        prompt_voice_number(10, "Enter the program to store the voice in", browser.store_to);
    char text[TEXT];
    snprintf(text, sizeof text, "Step %d of %d stored as program %d.", sl.position, MORPH_STEPS,
             browser.store_to);
    store_voices(browser.store_to, 1, nibbles, text);
}

// A key of the list, and the search line's rows of the help: the keys (a second one, or
// 0; none: a row of the help only), what it does, and its row of the help window with its
// words on the hint line (line 0: the search line's hints, 1: the list's). Keys that act
// on the list are added here, in the order the help lists them.
struct ListKey {
    int key, other;
    void (*act)();
    HelpEntry help;  // keys nullptr: no row of its own
};

// clang-format off
const ListKey list_keys[] = {
    {0, 0, nullptr, {"brass lead", "voices with both words in a name they had, or the note", "words", 0}},
    {0, 0, nullptr, {"#lead cutoff>=90", "voices tagged lead; voices by their values", "#tag cutoff>=90", 0}},
    {0, 0, nullptr, {"Ctrl-U, Esc", "clear the search line (Esc on an empty one leaves)", "^U clear", 0}},
    {KEY_UP, 0, key_up, {"Up, Down", "the voice before, after (Up at the top: the search)", nullptr, 1}},
    {KEY_DOWN, 0, key_down, {nullptr, nullptr, nullptr, 1}},
    {KEY_PGUP, 0, key_pgup, {"PgUp PgDn Home End", "a page, the first, the last (details open: their pages)", nullptr, 1}},
    {KEY_PGDN, 0, key_pgdn, {nullptr, nullptr, nullptr, 1}},
    {KEY_HOME, 0, key_home, {nullptr, nullptr, nullptr, 1}},
    {KEY_END, 0, key_end, {nullptr, nullptr, nullptr, 1}},
    {KEY_ENTER, 0, audition, {"Enter, Space", "send the voice (not stored); Space: a test note on, off", "Enter play", 1}},
    {KEY_SPACE, 0, toggle_note, {nullptr, nullptr, nullptr, 1}},
    {'s', 'S', store, {"s", "store into a program (the marked voices: a range)", "s store", 1}},
    {'u', 'U', undo_store, {"u", "undo the last store", "u undo", 1}},
    {'t', 'T', tag, {"t", "tag, or take a tag off (the marked voices, all)", "t tag", 1}},
    {'f', 'F', favourite, {"f", "favourite, or not (the marked voices, all)", "f fav", 1}},
    {'r', 'R', rename_voice, {"r, n", "rename the voice; its note", nullptr, 1}},
    {'n', 'N', note, {nullptr, nullptr, nullptr, 1}},
    {KEY_INS, 0, mark, {"Ins, -", "mark the voice, or not; take every mark off", "Ins mark", 1}},
    {'-', 0, clear_marks, {nullptr, nullptr, nullptr, 1}},
    {'e', 'E', export_marked, {"e", "export the marked voices into a new bank", nullptr, 1}},
    {'i', 'I', toggle_details, {"i", "the details of the voice, or not", "i info", 1}},
    {'o', 'O', next_order, {"o", "sort by the search, name, last seen, first seen", "o sort", 1}},
    {'m', 'M', run_morph, {"m", "a morph line between the two marked (or marked and this)", nullptr, 1}},
    {'h', 0, hide, {"h, H", "hide (the marked too), or show again; H lists the hidden", nullptr, 1}},
    {'H', 0, toggle_hidden, {nullptr, nullptr, nullptr, 1}},
    {KEY_DEL, 0, delete_voices, {"Del", "delete from the library (the marked, all), asked first", nullptr, 1}},
    {KEY_TAB, '/', to_search, {"Tab, /", "back to the search line (Down, Enter, Tab: the list)", "Down list", 0}},
    {KEY_F1, '?', help, {"F1, ?", "this help", "F1 help", 1}},
    {KEY_ESC, 0, leave, {"Esc", "leave the library", nullptr, 1}},
};
// clang-format on
enum { LIST_KEY_COUNT = sizeof list_keys / sizeof list_keys[0] };

// The help window's rows: those of list_keys that have one, in order.
HelpTable help_table() {
    static HelpEntry rows[LIST_KEY_COUNT];
    static int count = 0;
    if (count == 0)
        for (const ListKey &k : list_keys)
            if (k.help.keys && count < HELP_LINES) rows[count++] = k.help;
    return {.title = " Voice library: keys ", .entries = rows, .count = count};
}

void draw_hint() {
    char line[WIDTH + 1] = " ";
    int n = help_hint_line(help_table(), browser.focus_list ? 1 : 0, line + 1, WIDTH);
    if (!browser.focus_list && n > 0)
        snprintf(line + 1 + n, sizeof line - 1 - (size_t)n, "  F1 help");
    draw_line(KEYS_ROW, line, PAL_LIBRARY_NAME);
}

void help() { help_show(help_table()); }

// A key on the list.
void list_key(int key) {
    for (const ListKey &k : list_keys)
        if (key == k.key || (k.other && key == k.other)) {
            k.act();
            return;
        }
}

// A key on the search line. Returns 1 when the query changed.
int search_key(int key) {
    size_t len = strlen(browser.query);
    if (key == KEY_BACKSPACE) {
        if (len == 0) return 0;
        browser.query[len - 1] = 0;
        return 1;
    }
    if (key == KEY_CTRL_U || key == KEY_ESC) {
        if (key == KEY_ESC && len == 0) {
            browser.leave = 1;
            return 0;
        }
        browser.query[0] = 0;
        return len > 0;
    }
    if (help_key(key) && key != '?') {
        help();
        return 0;
    }
    if (key == KEY_DOWN || key == KEY_TAB || key == KEY_ENTER) {
        browser.focus_list = browser.count > 0;
        return 0;
    }
    if (key_is_extended(key) || key < 0x20 || key == 0x7F || key > 0xFE || len >= QUERY_SIZE)
        return 0;
    browser.query[len] = (char)key;
    browser.query[len + 1] = 0;
    return 1;
}

// A left press at text cell (col, row) of the screen.
void click(int col, int row) {
    (void)col;
    int line = row - 1 - LIST_TOP;  // the window's border is one cell
    if (row == 1) {
        browser.focus_list = 0;
    } else if (line >= 0 && line < list_lines() && browser.top + line < browser.count) {
        browser.focus_list = 1;
        select(browser.top + line);
    }
}

}  // namespace

void run_library_browser(Library *library) {
    browser.library = library;
    set_colors(PAL_NORMAL, PAL_NORMAL);
    browser.window = win_open(0, 0, 24, 79, 1);
    win_title(browser.window, "Voice library", 0);
    browser.query[0] = 0;
    browser.focus_list = 0;
    browser.note_held = 0;
    browser.sent = 0;
    browser.status[0] = 0;
    browser.leave = 0;
    browser.details = 0;
    browser.mark_count = 0;
    browser.order = LIBRARY_BY_SEARCH;
    browser.show_hidden = 0;
    if (library_use(browser.library) != 0)
        say(browser.library->error);
    else
        library_keep_small(browser.library);
    search();
    draw();
    mouse_events_clear();
    mouse_show();
    while (!browser.leave) {
        // The search goes on while no key waits; the count is drawn now and then, the list
        // when the lines on view changed.
        if (!browser.scan.done && con_peek_key() < 0) {
            int on_view = browser.count < browser.top + list_lines();
            if (search_some() &&
                (on_view || browser.scan.done || clock_us() - browser.drawn_at >= COUNT_DRAW_US)) {
                mouse_hide();
                draw();
                mouse_show();
            }
            continue;
        }
        MousePress press;
        int key = KEY_NONE;
        if (mouse_take_press(&press)) {
            if (press.event == MOUSE_RIGHT_DOWN) break;
            browser.status[0] = 0;
            click(press.x / 8, press.y / 8);
            draw();
            continue;
        }
        key = read_waiting_key();
        if (key == KEY_NONE) continue;
        browser.status[0] = 0;
        mouse_hide();
        if (!browser.focus_list) {
            if (search_key(key)) search();
        } else {
            list_key(key);
        }
        if (!browser.leave) draw();
        mouse_show();
    }
    mouse_hide();
    release_note();
    library_scan_end(&browser.scan);
    win_close(browser.window);
    browser.window = -1;
    set_colors(PAL_NORMAL, PAL_NORMAL);
}
