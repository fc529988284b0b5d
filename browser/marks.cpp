// The voice library's screen: the marks, and the keys that act on the voices marked (or
// the one chosen): the store into programs with its question and undo, tag, favourite,
// rename, note, the export into a new bank, hide and delete.
#include "browser/browser_internal.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "midi/midi.h"
#include "ui/keys.h"
#include "ui/ui.h"

namespace libscreen {

namespace {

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

}  // namespace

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

}  // namespace libscreen
