// The voice library's screen: the search line's query and the search through it, in steps
// of a bounded number of voices (library_scan_step) with the keys looked at between them.
#include "browser/browser_internal.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace libscreen {

namespace {

// Reads the search line into browser.parsed as the command line reads a query
// (library_parse_query: words, #tag, fav, kind:KIND, comparisons, or). Returns 0, or -1
// with browser.refusal saying why it is no query.
int parse_query() {
    browser.refusal[0] = 0;
    if (library_parse_query(browser.query, nullptr, &browser.parsed, browser.refusal,
                            sizeof browser.refusal) != 0)
        return -1;
    browser.parsed.alternatives[0].hidden = browser.show_hidden;
    return 0;
}

}  // namespace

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
    if (library_scan_begin(browser.library, &browser.parsed.alternatives[0], browser.order,
                           &browser.scan) != 0) {
        say(browser.library->error);
        library_scan_end(&browser.scan);
        return;
    }
    search_some();
}

// Searches again after voices changed, the cursor kept at its place in the list.
void search_again() {
    int at = browser.selected;
    search();
    while (!browser.scan.done && browser.count <= at) search_some();
    select(at);
}

}  // namespace libscreen
