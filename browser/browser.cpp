// The voice library's screen. The window's interior rows: 0 the search line, 1 the column
// heads, 2 to 20 the list, 21 what the last key did, 22 the keys. Typing goes to the search
// line while it has the focus (at the start, after Tab or '/', or a click on it); the
// list has it after Down, Tab or Enter there, or a click on a voice.
#include "browser/browser.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "library/library.h"
#include "midi/midi.h"
#include "ui/keys.h"
#include "ui/mouse.h"
#include "ui/slider.h"
#include "ui/ui.h"
#include "voice/explore.h"
#include "voice/voice.h"

namespace {

enum {
    QUERY_SIZE = 60,
    LIST_TOP = 2,     // interior row of the list's first line
    LIST_LINES = 19,  // rows 2 to 20
    STATUS_ROW = 21,
    KEYS_ROW = 22,
    WIDTH = 78,       // interior columns
    ROWS_MAX = 1000,  // voices held from one search
    TAGS_SHOWN = 16,
    WHERE_SHOWN = 18,  // the columns left of a line, for the end of the place
    TEST_KEY = 60,     // middle C
    TEST_VELOCITY = 127,
    TEXT = 96,
    MORPH_STEPS = 32,  // the morph line: 33 cells from A to B
    MORPH_LINE_COL = 3,
};

// One voice of the list.
struct Row {
    int64_t id;
    char name[LIBRARY_NAME_TEXT];
    char tags[TAGS_SHOWN + 1];
    char where[WHERE_SHOWN + 1];
    int favourite;
    int marked;
    char nibbles[VOICE_NIBBLES];
    int16_t values[PARAM_COUNT];
};

// The screen's state for one run.
struct Browser {
    Library *library;  // the library shown, for the run
    int window;
    char query[QUERY_SIZE + 1];
    int focus_list;  // 0: the search line types, 1: the list's keys act
    Row rows[ROWS_MAX];
    int count;  // rows held
    int found;  // voices the search found, also beyond ROWS_MAX
    int top, selected;
    int note_held;
    int64_t sent;  // the voice last sent to the synthesizer, 0 when none
    int store_to;  // the program offered by the store prompt
    char status[TEXT];
};

Browser browser = {
    .library = nullptr,
    .window = -1,
    .query = "",
    .focus_list = 0,
    .rows = {},
    .count = 0,
    .found = 0,
    .top = 0,
    .selected = 0,
    .note_held = 0,
    .sent = 0,
    .store_to = 0,
    .status = "",
};

const char keys_help[] =
    "Enter hear  s store  t tag  f fav  Space note  Ins mark  e export  m morph";
static_assert(sizeof keys_help - 1 <= WIDTH - 1, "the keys fit their line");

// A morph line between two voices of the list: where it starts and ends, and what the
// synthesizer was last sent (the values each step compares against).
struct Morph {
    int16_t a[PARAM_COUNT], b[PARAM_COUNT];
    int16_t sent[PARAM_COUNT];
};
Morph morph;

// Copies at most size - 1 bytes of in into out, NUL-terminated; with `tail`, the end of
// in when it is longer (a path's file name and voice stay in view).
void copy(char *out, size_t size, const char *in, int tail = 0) {
    size_t n = strlen(in);
    if (tail && n > size - 1) in += n - (size - 1);
    n = strnlen(in, size - 1);
    memcpy(out, in, n);
    out[n] = 0;
}

int take_row(const LibraryHit *hit, void *) {
    browser.found++;
    if (browser.count == ROWS_MAX) return 0;
    Row &r = browser.rows[browser.count++];
    r.id = hit->id;
    snprintf(r.name, sizeof r.name, "%s", hit->name);
    copy(r.tags, sizeof r.tags, hit->tags);
    copy(r.where, sizeof r.where, hit->where, 1);
    r.favourite = hit->favourite;
    r.marked = 0;
    memcpy(r.nibbles, hit->nibbles, sizeof r.nibbles);
    memcpy(r.values, hit->values, sizeof r.values);
    return 0;
}

// Runs the search line's query: words match names and notes, "#tag" a tag, a comparison
// ("cutoff>=90") the values. The marks of voices still listed stay.
void search() {
    static Row before[ROWS_MAX];
    int had = browser.count;
    memcpy(before, browser.rows, sizeof(Row) * (size_t)had);
    int64_t keep = browser.count ? browser.rows[browser.selected].id : 0;
    static LibraryQuery q;
    memset(&q, 0, sizeof q);
    char text[QUERY_SIZE + 1];
    snprintf(text, sizeof text, "%s", browser.query);
    for (char *save = nullptr, *w = strtok_r(text, " ", &save); w;
         w = strtok_r(nullptr, " ", &save)) {
        char why[TEXT];
        if (w[0] == '#' && w[1] && q.tag_count < LIBRARY_TAGS_MAX) {
            q.tags[q.tag_count++] = w + 1;
        } else if (strpbrk(w, "<>=!") && library_parse_where(w, &q, why, sizeof why) == 0) {
        } else if (q.word_count < LIBRARY_WORDS_MAX) {
            q.words[q.word_count++] = w;
        }
    }
    browser.count = browser.found = 0;
    if (library_find(browser.library, &q, take_row, nullptr) < 0)
        snprintf(browser.status, sizeof browser.status, "%.90s", browser.library->error);
    browser.top = browser.selected = 0;
    for (int i = 0; i < browser.count; i++) {
        for (int k = 0; k < had; k++)
            if (before[k].id == browser.rows[i].id) browser.rows[i].marked = before[k].marked;
        if (browser.rows[i].id == keep) browser.selected = i;
    }
    if (browser.selected >= LIST_LINES) browser.top = browser.selected - LIST_LINES + 1;
}

void draw_line(int row, const char *text, int attr) {
    win_write_cells(browser.window, row, 0, WIDTH, text, attr);
}

void draw() {
    char line[WIDTH + 1];
    snprintf(line, sizeof line, " Find: %s%s", browser.query, browser.focus_list ? "" : "_");
    draw_line(0, line, browser.focus_list ? PAL_NORMAL : PAL_TITLE);
    snprintf(line, sizeof line, "   %-6s %-32s %-*s %s", "id", "name", TAGS_SHOWN, "tags",
             "seen last");
    draw_line(1, line, PAL_NORMAL);
    for (int k = 0; k < LIST_LINES; k++) {
        int i = browser.top + k;
        if (i >= browser.count) {
            draw_line(LIST_TOP + k, "", PAL_NORMAL);
            continue;
        }
        const Row &r = browser.rows[i];
        char name[BANK_NAME_SIZE + 1];
        bank_name_shown(r.name, name);
        snprintf(line, sizeof line, "%c%c %-6lld %-32s %-*s %s", r.marked ? '+' : ' ',
                 r.favourite ? '*' : ' ', (long long)r.id, name[0] ? name : "(no name)", TAGS_SHOWN,
                 r.tags, r.where);
        int chosen = browser.focus_list && i == browser.selected;
        draw_line(LIST_TOP + k, line, chosen ? PAL_PROMPT : PAL_NORMAL);
    }
    if (!browser.status[0]) {
        if (browser.found > browser.count)
            snprintf(browser.status, sizeof browser.status, "%d voices found; the first %d shown",
                     browser.found, browser.count);
        else
            snprintf(browser.status, sizeof browser.status, "%d voice%s found", browser.found,
                     browser.found == 1 ? "" : "s");
    }
    line[0] = ' ';
    copy(line + 1, sizeof line - 1, browser.status);
    draw_line(STATUS_ROW, line, PAL_NORMAL);
    copy(line + 1, sizeof line - 1, keys_help);
    draw_line(KEYS_ROW, line, PAL_NORMAL);
}

void say(const char *text) { snprintf(browser.status, sizeof browser.status, "%.90s", text); }

Row *chosen() { return browser.count ? &browser.rows[browser.selected] : nullptr; }

void select(int i) {
    if (browser.count == 0) return;
    if (i < 0) i = 0;
    if (i >= browser.count) i = browser.count - 1;
    browser.selected = i;
    if (i < browser.top) browser.top = i;
    if (i >= browser.top + LIST_LINES) browser.top = i - LIST_LINES + 1;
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

void store() {
    Row *r = chosen();
    if (!r) return;
    browser.store_to =
        prompt_voice_number(10, "Enter the program to store the voice in", browser.store_to);
    store_program(browser.store_to, r->nibbles);
    char text[TEXT];
    snprintf(text, sizeof text, "Stored as program %d.", browser.store_to);
    say(text);
}

// Asks for a tag: a new one is put on the voice, one it has is taken off.
void tag() {
    Row *r = chosen();
    if (!r) return;
    PromptBox box = {.top = 10, .left = 1, .bottom = 14, .right = 48};
    box.lines[0] = "Enter a tag (one it has is taken off)";
    int h = prompt_open(box);
    char text[BANK_NAME_SIZE + 1] = "";
    int end = edit_string(h, 3, 2, 32, text, "");
    prompt_close(h);
    while (strlen(text) && text[strlen(text) - 1] == ' ') text[strlen(text) - 1] = 0;
    if (end == KEY_ESC || !text[0] || strchr(text, ' ')) return;
    // The voice's tags as the library has them (the row shows only their start); a tag
    // is the same whatever its letters' case.
    static LibraryHit hit;
    if (library_voice(browser.library, r->id, &hit) != 0) {
        say(browser.library->error);
        return;
    }
    int add = 1;
    for (char *save = nullptr, *t = strtok_r(hit.tags, " ", &save); t && add;
         t = strtok_r(nullptr, " ", &save))
        add = strcasecmp(t, text) != 0;
    if (library_tag(browser.library, r->id, text, add) != 0) {
        say(browser.library->error);
        return;
    }
    if (library_voice(browser.library, r->id, &hit) == 0) copy(r->tags, sizeof r->tags, hit.tags);
    say(add ? "Tagged." : "Tag taken off.");
}

void favourite() {
    Row *r = chosen();
    if (!r) return;
    if (library_set_favourite(browser.library, r->id, !r->favourite) != 0) {
        say(browser.library->error);
        return;
    }
    r->favourite = !r->favourite;
    say(r->favourite ? "Marked as a favourite." : "No longer a favourite.");
}

// Writes the marked voices (the chosen one when none is marked), at most 100, into a new
// bank file from voice 0, with their names.
void export_marked() {
    static Bank bank;
    memset(&bank, 0, sizeof bank);
    int n = 0;
    for (int i = 0; i < browser.count && n < BANK_SLOTS; i++) {
        if (!browser.rows[i].marked) continue;
        memcpy(bank.names[n], browser.rows[i].name, strnlen(browser.rows[i].name, BANK_NAME_SIZE));
        memcpy(bank.data[n], browser.rows[i].nibbles, BANK_DATA_SIZE);
        bank.whole[n++] = 1;
    }
    if (n == 0 && chosen()) {
        memcpy(bank.names[0], chosen()->name, strnlen(chosen()->name, BANK_NAME_SIZE));
        memcpy(bank.data[0], chosen()->nibbles, BANK_DATA_SIZE);
        bank.whole[n++] = 1;
    }
    if (n == 0) return;
    for (int v = 0; v < n; v++)
        if (!bank.names[v][0]) memset(bank.names[v], ' ', BANK_NAME_SIZE - 1);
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

// A morph between two voices of the list: the two marked, or the one marked and the one
// chosen. Their values are sent whole at the start (the synthesizer then plays A); Enter
// stores the voice where the line rests into a program the user names, as s does; Esc
// puts A back.
void run_morph() {
    const Row *ends[2] = {};
    int marked = 0;
    for (int i = 0; i < browser.count; i++)
        if (browser.rows[i].marked) {
            if (marked < 2) ends[marked] = &browser.rows[i];
            marked++;
        }
    Row *r = chosen();
    if (marked == 1 && r && !r->marked) ends[marked++] = r;
    if (marked != 2) {
        beep();
        say("Mark a voice (Ins), then m on another: a morph between them.");
        return;
    }
    memcpy(morph.a, ends[0]->values, sizeof morph.a);
    memcpy(morph.b, ends[1]->values, sizeof morph.b);
    memcpy(morph.sent, morph.a, sizeof morph.sent);
    live_begin();
    for (int i = 0; i < PARAM_COUNT; i++)
        write_parameter(param_table[i].number, morph.a[i], param_table[i].shift);
    midi_flush();
    browser.sent = 0;
    char names[2][BANK_NAME_SIZE + 1];
    for (int k = 0; k < 2; k++) bank_name_shown(ends[k]->name, names[k]);
    char line[WIDTH + 24];
    snprintf(line, sizeof line, " A%*sB", MORPH_STEPS + 3, "");
    draw_line(STATUS_ROW, line, PAL_NORMAL);
    snprintf(line, sizeof line, " %.20s to %.20s: arrows or drag  Enter store  Esc back", names[0],
             names[1]);
    draw_line(KEYS_ROW, line, PAL_NORMAL);
    Slider s = {.window = browser.window,
                .row = STATUS_ROW,
                .col = MORPH_LINE_COL,
                .cells = MORPH_STEPS + 1,
                .position = 0,
                .moved = morph_moved,
                .key = morph_key,
                .ctx = nullptr};
    morph_moved(0, nullptr);
    int taken = slider_run(&s) == 0;
    if (!taken) {
        morph_moved(0, nullptr);  // A again
        say("Morph left.");
        return;
    }
    int16_t at[PARAM_COUNT];
    explore_morph(morph.a, morph.b, s.position, MORPH_STEPS, at, 0);
    char nibbles[VOICE_NIBBLES];
    pack_values(at, nibbles);
    browser.store_to =
        prompt_voice_number(10, "Enter the program to store the voice in", browser.store_to);
    store_program(browser.store_to, nibbles);
    char text[TEXT];
    snprintf(text, sizeof text, "Step %d of %d stored as program %d.", s.position, MORPH_STEPS,
             browser.store_to);
    say(text);
}

// A key on the search line. Returns 1 when the query changed.
int search_key(int key) {
    size_t len = strlen(browser.query);
    if (key == KEY_BACKSPACE) {
        if (len == 0) return 0;
        browser.query[len - 1] = 0;
        return 1;
    }
    if (key == KEY_DOWN || key == KEY_TAB || key == KEY_ENTER) {
        browser.focus_list = browser.count > 0;
        return 0;
    }
    if (key_is_extended(key) || key < 0x20 || key > 0x7E || len >= QUERY_SIZE) return 0;
    browser.query[len] = (char)key;
    browser.query[len + 1] = 0;
    return 1;
}

// A key on the list.
void list_key(int key) {
    Row *r = chosen();
    switch (key) {
    case KEY_UP:
        if (browser.selected == 0) browser.focus_list = 0;
        select(browser.selected - 1);
        break;
    case KEY_DOWN:
        select(browser.selected + 1);
        break;
    case KEY_PGUP:
        select(browser.selected - LIST_LINES);
        break;
    case KEY_PGDN:
        select(browser.selected + LIST_LINES);
        break;
    case KEY_HOME:
        select(0);
        break;
    case KEY_END:
        select(browser.count - 1);
        break;
    case KEY_TAB:
    case '/':
        browser.focus_list = 0;
        break;
    case KEY_ENTER:
        audition();
        break;
    case KEY_SPACE:
        toggle_note();
        break;
    case KEY_INS:
        if (r) r->marked = !r->marked;
        select(browser.selected + 1);
        break;
    case 's':
    case 'S':
        store();
        break;
    case 't':
    case 'T':
        tag();
        break;
    case 'f':
    case 'F':
        favourite();
        break;
    case 'e':
    case 'E':
        export_marked();
        break;
    case 'm':
    case 'M':
        run_morph();
        break;
    default:
        break;
    }
}

// A left press at text cell (col, row) of the screen.
void click(int col, int row) {
    (void)col;
    int line = row - 1 - LIST_TOP;  // the window's border is one cell
    if (row == 1) {
        browser.focus_list = 0;
    } else if (line >= 0 && line < LIST_LINES && browser.top + line < browser.count) {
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
    if (library_use(browser.library) != 0) say(browser.library->error);
    search();
    draw();
    mouse_events_clear();
    mouse_show();
    for (;;) {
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
        if (key == KEY_ESC) break;
        browser.status[0] = 0;
        mouse_hide();
        if (!browser.focus_list) {
            if (search_key(key)) search();
        } else {
            list_key(key);
        }
        draw();
        mouse_show();
    }
    mouse_hide();
    release_note();
    win_close(browser.window);
    browser.window = -1;
    set_colors(PAL_NORMAL, PAL_NORMAL);
}
