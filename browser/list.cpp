// The voice library's screen: the text in cells, the rows read for the lines on view (a
// few at a time, kept in a small cache) and the drawing of the list and its lines.
#include "browser/browser_internal.h"

#include <cstdio>
#include <cstring>

#include "platform/pc/cp437.h"
#include "platform/platform.h"
#include "ui/ui.h"

namespace libscreen {

namespace {

// A place as the list shows it: a file by its own name, not its folders.
const char *place_shown(const char *where) {
    if (where[0] != '/') return where;
    const char *voice = strstr(where, " voice ");
    const char *slash = where;
    for (const char *p = where; *p && (!voice || p < voice); p++)
        if (*p == '/') slash = p;
    return slash + 1;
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

}  // namespace

// --- Text in cells ----------------------------------------------------------------------------

// Copies text into out (size bytes) as the screen's cells, one byte a cell: a UTF-8
// character (a path, or a note or tag typed on the command line) as its code page 437
// byte ('?' for one that has none), any other byte as it stands (a record's name is code
// page 437 already), a control byte as a space. With `cells` > 0, at most that many cells,
// the last one the cut mark when the text is longer. Returns the count of cells.
int cells_of(const char *text, char *out, size_t size, int cells) {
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
    if (library_matched_name(browser.library, id, &browser.parsed.alternatives[0], r.matched) != 1)
        r.matched[0] = 0;
    return &r;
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

}  // namespace libscreen
