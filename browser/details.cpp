// The voice library's screen: the details pane of the voice chosen.
#include "browser/browser_internal.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "sound/curves/curves.h"
#include "ui/ui.h"

namespace libscreen {

namespace {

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

}  // namespace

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

}  // namespace libscreen
