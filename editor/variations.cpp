// The variations screen of both editors: the voice being edited and eight variations of
// it, each heard at once from a key or a click, one taken as the edited voice, new ones
// drawn from the one heard, and children bred from those marked.
//
// The window's interior rows: 0 the amount and what the last key did; two bands of the
// 36 values (1 to 10 for parameters 0 to 17, 11 to 20 for 18 to 35), each a row of column
// heads and nine rows of voices ("now", then 1 to 8); 21 the keys; 22 the name of the
// value under the pointer. A column is four cells, its value right-aligned in the first
// three, a locked value's mark in the fourth of its head. F1 or ? shows the screen's keys
// (variations_help, in editor/edit_help.cpp), from which its hint lines are made.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "editor/editor.h"
#include "midi/midi.h"
#include "ui/help.h"
#include "ui/keys.h"
#include "ui/mouse.h"
#include "ui/ui.h"
#include "voice/explore.h"
#include "voice/voice.h"

namespace {

enum {
    VARIATIONS = 8,
    VOICES = VARIATIONS + 1,  // "now" and the eight
    BAND_PARAMS = PARAM_COUNT / 2,
    LABEL_CELLS = 5,  // "now", " 1 *": the voice's row head
    COLUMN_CELLS = 4,
    STATUS_ROW = 0,
    KEYS_ROW = 21,
    NAME_ROW = 22,
    TEST_VELOCITY = 100,
    LOCK_MARK = 0xFE,  // ■
};
constexpr int band_top[2] = {1, 11};
static_assert(LABEL_CELLS + BAND_PARAMS * COLUMN_CELLS <= 78, "a band fits the window");

// Each parameter's column head: three letters.
// clang-format off
constexpr const char *heads[PARAM_COUNT] = {
    "Frq", "Fin", "Gld", "LFO", "Env", "Inv", "oAt", "oDc", "oSu", "oRl",
    "Saw", "Tri", "Pul", "PW",  "PWM", "Rat", "Dep", "Shp",
    "Mix", "Cut", "Res", "fEn", "fIn", "fAt", "fDc", "fSu", "fRl", "fLF",
    "Kbd", "Mod", "aAt", "aDc", "aSu", "aRl", "Vol", "Uni",
};
// clang-format on
static_assert(sizeof heads / sizeof heads[0] == PARAM_COUNT);

// The screen's state for one run; the random source and the amount last until the
// program ends.
struct Variations {
    int window;
    int16_t voices[VOICES][PARAM_COUNT];  // 0 the voice being edited, 1 to 8 the variations
    ParamLocks locks;
    int heard;                  // the voice last heard (0 to 8), -1 before any
    int16_t sent[PARAM_COUNT];  // what the synthesizer was last sent, whole or in part
    int sent_known;             // 1 once it holds `sent` (0: the next voice goes whole)
    int marked[VOICES];         // 1 for a variation marked as a parent
    int note_held;
    int test_key;
    int hover;  // the parameter under the pointer, or -1
    char status[80];
} vs;

ExploreRandom screen_random;
int random_seeded = 0;
int amount = VARY_SOME;

void seed_once() {
    if (random_seeded) return;
    explore_seed(&screen_random, (uint64_t)time(nullptr));
    random_seeded = 1;
}

// The parameter shown at position k (0 to 17) of band b.
int param_of(int b, int k) { return b * BAND_PARAMS + k; }

void draw_status() {
    char line[96];
    snprintf(line, sizeof line, "Amount: %-8s  %.60s", vary_amount_names[amount], vs.status);
    win_write_cells(vs.window, STATUS_ROW, 1, 77, line, PAL_NORMAL);
}

void draw_heads() {
    for (int b = 0; b < 2; b++) {
        win_write_cells(vs.window, band_top[b], 0, LABEL_CELLS, "", PAL_NORMAL);
        for (int k = 0; k < BAND_PARAMS; k++) {
            int i = param_of(b, k), col = LABEL_CELLS + k * COLUMN_CELLS;
            int locked = param_locked(vs.locks, i);
            win_write_cells(vs.window, band_top[b], col, 3, heads[i],
                            locked ? PAL_LOCKED : PAL_TITLE);
            char mark[2] = {locked ? (char)LOCK_MARK : ' ', 0};
            win_write_cells(vs.window, band_top[b], col + 3, 1, mark, PAL_LOCKED);
        }
    }
}

// Voice v's rows in both bands: its head (the one heard in the menu's colours, a marked
// one with a *), its values (light green where they differ from the voice being edited).
void draw_voice(int v) {
    char head[8];
    if (v == 0)
        snprintf(head, sizeof head, "now ");
    else
        snprintf(head, sizeof head, " %d %c", v, vs.marked[v] ? '*' : ' ');
    for (int b = 0; b < 2; b++) {
        int row = band_top[b] + 1 + v;
        win_write_cells(vs.window, row, 0, LABEL_CELLS, head,
                        v == vs.heard ? PAL_MENU : PAL_NORMAL);
        for (int k = 0; k < BAND_PARAMS; k++) {
            int i = param_of(b, k);
            char text[8];
            snprintf(text, sizeof text, "%3d", vs.voices[v][i]);
            int changed = v > 0 && vs.voices[v][i] != vs.voices[0][i];
            win_write_cells(vs.window, row, LABEL_CELLS + k * COLUMN_CELLS, COLUMN_CELLS, text,
                            changed ? PAL_CHANGED : PAL_NORMAL);
        }
    }
}

void draw_name() {
    const char *name = vs.hover >= 0 ? param_table[vs.hover].name : "";
    win_write_cells(vs.window, NAME_ROW, 55, 21, name, PAL_NORMAL);
}

void draw_all() {
    draw_status();
    draw_heads();
    for (int v = 0; v < VOICES; v++) draw_voice(v);
    for (int line = 0; line < 2; line++) {
        char hints[80];
        help_hint_line(variations_help, line, hints, (int)sizeof hints);
        win_write_cells(vs.window, KEYS_ROW + line, 1, line ? 53 : 77, hints, PAL_NORMAL);
    }
    draw_name();
}

void say(const char *text) {
    snprintf(vs.status, sizeof vs.status, "%s", text);
    draw_status();
}

// Makes the synthesizer play `values`, as Edit Disk's audition does: all 36 while what it
// holds is not known, else only those that differ from what it was last sent (fewer bytes
// on the wire before the note: the first of eight is heard sooner). No flush.
void send_voice(const int16_t *values) {
    for (int i = 0; i < PARAM_COUNT; i++) {
        if (vs.sent_known && vs.sent[i] == values[i]) continue;
        write_parameter(param_table[i].number, values[i], param_table[i].shift);
    }
    memcpy(vs.sent, values, sizeof vs.sent);
    vs.sent_known = 1;
}

// Makes the synthesizer play voice v and sounds the test note anew on it.
void hear(int v) {
    if (vs.note_held) note_off(vs.test_key);
    send_voice(vs.voices[v]);
    note_on(vs.test_key, TEST_VELOCITY);
    midi_flush();
    vs.note_held = 1;
    int was = vs.heard;
    vs.heard = v;
    if (was >= 0) draw_voice(was);
    draw_voice(v);
}

void toggle_note() {
    if (vs.note_held) {
        note_off(vs.test_key);
        midi_flush();
        vs.note_held = 0;
    } else {
        hear(vs.heard >= 0 ? vs.heard : 0);
    }
}

// Eight new variations of `from` (36 values), the marks cleared; the first is heard.
void draw_from(const int16_t *from) {
    int16_t base[PARAM_COUNT];
    memcpy(base, from, sizeof base);
    for (int v = 1; v < VOICES; v++) {
        explore_vary(base, vs.voices[v], amount, vs.locks, &screen_random);
        vs.marked[v] = 0;
    }
    vs.heard = -1;
    for (int v = 1; v < VOICES; v++) draw_voice(v);
    hear(1);
}

// Eight children of the marked variations (two or more), which are kept as the parents.
void breed() {
    const int16_t *parents[VARIATIONS];
    int16_t kept[VARIATIONS][PARAM_COUNT];
    int count = 0;
    for (int v = 1; v < VOICES; v++)
        if (vs.marked[v]) {
            memcpy(kept[count], vs.voices[v], sizeof kept[count]);
            parents[count] = kept[count];
            count++;
        }
    if (count < 2) {
        beep();
        say("Mark two or more (M or Ins), then B.");
        return;
    }
    for (int v = 1; v < VOICES; v++) {
        explore_breed(parents, count, vs.voices[v], vs.locks, &screen_random);
        vs.marked[v] = 0;
    }
    char text[48];
    snprintf(text, sizeof text, "Eight children of %d.", count);
    say(text);
    vs.heard = -1;
    for (int v = 1; v < VOICES; v++) draw_voice(v);
    hear(1);
}

// The voice row under screen cell (c, r), or -1.
int voice_at(int c, int r) {
    (void)c;
    for (int b = 0; b < 2; b++) {
        int v = r - 1 - (band_top[b] + 1);
        if (v >= 0 && v < VOICES) return v;
    }
    return -1;
}

// The parameter whose column holds screen cell (c, r), or -1.
int param_at_cell(int c, int r) {
    for (int b = 0; b < 2; b++) {
        int line = r - 1 - band_top[b];
        int k = (c - 1 - LABEL_CELLS) / COLUMN_CELLS;
        if (line >= 0 && line <= VOICES && c - 1 >= LABEL_CELLS && k < BAND_PARAMS)
            return param_of(b, k);
    }
    return -1;
}

void set_amount(int to) {
    if (to < 0 || to >= VARY_AMOUNT_COUNT) {
        beep();
        return;
    }
    amount = to;
    say("");
    draw_from(vs.heard > 0 ? vs.voices[vs.heard] : vs.voices[0]);
}

}  // namespace

void vary_seed(uint64_t seed) {
    explore_seed(&screen_random, seed);
    random_seeded = 1;
}

int vary_screen(const int16_t *current, ParamLocks locks, int test_key, int sounding,
                int16_t *taken) {
    seed_once();
    vs = {};
    vs.sent_known = sounding;
    memcpy(vs.sent, current, sizeof vs.sent);
    vs.locks = locks;
    vs.test_key = test_key;
    vs.hover = -1;
    vs.heard = -1;
    memcpy(vs.voices[0], current, sizeof vs.voices[0]);
    set_colors(PAL_NORMAL, PAL_NORMAL);
    vs.window = win_open(0, 0, 24, 79, 1);
    win_title(vs.window, "Variations", 0);
    draw_all();
    live_begin();  // every variation heard is live sending
    draw_from(vs.voices[0]);
    mouse_events_clear();
    mouse_show();
    int result = 0;
    for (;;) {
        MousePress press;
        int ended = 0;
        while (!ended && mouse_take_press(&press)) {
            if (press.event == MOUSE_RIGHT_DOWN) {
                ended = 1;
                break;
            }
            int v = voice_at(press.x / 8, press.y / 8);
            if (v >= 0) hear(v);
        }
        if (ended) break;
        if (mouse_state.event == MOUSE_MOVED) {
            mouse_state.event = 0;
            int i = param_at_cell(mouse_state.x / 8, mouse_state.y / 8);
            if (i != vs.hover) {
                vs.hover = i;
                draw_name();
            }
        }
        int key = read_waiting_key();
        if (key == KEY_NONE) continue;
        if (key == KEY_ESC) break;
        if (help_key(key)) {
            help_show(variations_help);
            continue;
        }
        if (key >= '0' && key <= '8') {
            hear(key - '0');
            continue;
        }
        if (key == KEY_ENTER) {
            if (vs.heard > 0) {
                memcpy(taken, vs.voices[vs.heard], sizeof vs.voices[0]);
                result = 1;
            }
            break;
        }
        switch (key) {
        case 'n':
        case 'N':
            say("");
            draw_from(vs.heard > 0 ? vs.voices[vs.heard] : vs.voices[0]);
            break;
        case 'm':
        case 'M':
        case KEY_INS:
            if (vs.heard > 0) {
                vs.marked[vs.heard] = !vs.marked[vs.heard];
                draw_voice(vs.heard);
            } else {
                beep();
            }
            break;
        case 'b':
        case 'B':
            breed();
            break;
        case '[':
        case '-':
            set_amount(amount - 1);
            break;
        case ']':
        case '+':
        case '=':
            set_amount(amount + 1);
            break;
        case KEY_UP:
            hear(vs.heard <= 0 ? VARIATIONS : vs.heard - 1);
            break;
        case KEY_DOWN:
            hear(vs.heard < 0 || vs.heard >= VARIATIONS ? 0 : vs.heard + 1);
            break;
        case KEY_SPACE:
            toggle_note();
            break;
        default:
            beep();
            break;
        }
    }
    mouse_hide();
    if (vs.note_held) note_off(vs.test_key);
    vs.note_held = 0;
    // Left without taking one: the synthesizer plays the voice being edited again.
    if (!result) send_voice(current);
    midi_flush();
    win_close(vs.window);
    vs.window = -1;
    mouse_events_clear();
    return result;
}
