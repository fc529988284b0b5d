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
//
// This file holds the screen's state, that key table and the loop; the list and its
// drawing, the search, the details pane, the marks and the morph are in the files
// browser_internal.h names.
#include "browser/browser.h"

#include <cstdio>
#include <cstring>

#include "browser/browser_internal.h"
#include "platform/platform.h"
#include "ui/help.h"
#include "ui/keys.h"
#include "ui/mouse.h"
#include "ui/ui.h"

namespace libscreen {

Browser browser = {
    .library = nullptr,
    .window = -1,
    .query = "",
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

namespace {

// --- What the keys do ---------------------------------------------------------------------------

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

}  // namespace

void draw_hint() {
    char line[WIDTH + 1] = " ";
    int n = help_hint_line(help_table(), browser.focus_list ? 1 : 0, line + 1, WIDTH);
    if (!browser.focus_list && n > 0)
        snprintf(line + 1 + n, sizeof line - 1 - (size_t)n, "  F1 help");
    draw_line(KEYS_ROW, line, PAL_LIBRARY_NAME);
}

void help() { help_show(help_table()); }

namespace {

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

}  // namespace libscreen

using namespace libscreen;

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
