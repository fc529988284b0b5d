// The user's text (file names, names, tags, notes, values typed or read from a file) as a
// terminal or a message shows it, the one rule for every face of the program: every byte
// that is not printable text (the C0 control bytes, DEL, a byte of no well-formed UTF-8
// character, and the C1 controls U+0080 to U+009F) written as \xNN, so that nothing in it
// acts on the user's terminal; printable UTF-8 is kept as it is. At the ground, so that
// every folder's messages share it; on nothing else.
#pragma once

#include <cstddef>

enum {
    TEXT_SHOWN_BUFFERS = 4,         // the results of text_shown that stand at once
    TEXT_SHOWN_SIZE = 4 * 4352 + 1  // each one's room: 4352 bytes of text, each as \xNN
};

// The length of the well-formed UTF-8 character of a printable code point (U+00A0 up) at
// p, or 0 (p[0] is at least 0x80).
int text_printable_utf8(const unsigned char *p);

// 1 when every byte of text belongs to a well-formed UTF-8 character (ASCII included),
// else 0.
int text_is_utf8(const char *text);

// Writes text as it is shown (the rule above) into out, NUL-terminated, at most size - 1
// bytes and never half an \xNN or half a character. Returns out.
char *text_shown_into(const char *text, char *out, size_t size);

// text as it is shown, in one of TEXT_SHOWN_BUFFERS buffers used in turn (so one message
// may show that many texts); text longer than TEXT_SHOWN_SIZE allows is cut. nullptr is
// shown as "".
const char *text_shown(const char *text);
