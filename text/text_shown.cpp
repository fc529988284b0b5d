// The user's text as a terminal or a message shows it (text/text_shown.h).
#include "text/text_shown.h"

#include <cstdio>

// The length of the well-formed UTF-8 character at p (p[0] at least 0x80): no overlong
// form, no surrogate, nothing above U+10FFFF. Else 0.
static int utf8_length(const unsigned char *p) {
    int n = p[0] >= 0xC2 && p[0] <= 0xDF   ? 2
            : p[0] >= 0xE0 && p[0] <= 0xEF ? 3
            : p[0] >= 0xF0 && p[0] <= 0xF4 ? 4
                                           : 0;
    for (int i = 1; i < n; i++)
        if ((p[i] & 0xC0) != 0x80) return 0;
    if (n == 3 && p[0] == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (n == 3 && p[0] == 0xED && p[1] >= 0xA0) return 0;  // a surrogate
    if (n == 4 && p[0] == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (n == 4 && p[0] == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
    return n;
}

int text_printable_utf8(const unsigned char *p) {
    int n = utf8_length(p);
    return n == 2 && p[0] == 0xC2 && p[1] < 0xA0 ? 0 : n;  // the C1 controls
}

int text_is_utf8(const char *text) {
    for (const unsigned char *p = (const unsigned char *)text; *p;) {
        int n = *p < 0x80 ? 1 : utf8_length(p);
        if (n == 0) return 0;
        p += n;
    }
    return 1;
}

char *text_shown_into(const char *text, char *out, size_t size) {
    size_t n = 0;
    if (size == 0) return out;
    for (const unsigned char *p = (const unsigned char *)(text ? text : ""); *p;) {
        int len = *p >= 0x80 ? text_printable_utf8(p) : (*p >= 0x20 && *p != 0x7F);
        if (len == 0) {
            if (n + 4 > size - 1) break;  // no room for "\xNN" and the NUL
            n += (size_t)snprintf(out + n, size - n, "\\x%02x", *p);
            p++;
            continue;
        }
        if (n + (size_t)len > size - 1) break;
        for (; len > 0; len--) out[n++] = (char)*p++;
    }
    out[n] = 0;
    return out;
}

const char *text_shown(const char *text) {
    static char buffers[TEXT_SHOWN_BUFFERS][TEXT_SHOWN_SIZE];
    static int next;
    char *out = buffers[next];
    next = (next + 1) % TEXT_SHOWN_BUFFERS;
    return text_shown_into(text, out, TEXT_SHOWN_SIZE);
}
