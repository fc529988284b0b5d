// Code page 437, the PC's character set: each byte's Unicode glyph, a printable ASCII
// stand-in for terminals without Unicode, and the way back from Unicode for typed keys.
#pragma once

#include <cstdint>

// The Unicode code point that shows byte c as the PC showed it. The control range
// 0x01-0x1F and 0x7F are the PC's graphic glyphs (smileys, arrows, the house); 0x00 and
// 0xFF show as blanks.
uint32_t cp437_to_unicode(unsigned char c);

// A printable ASCII character (0x20-0x7E) that stands for byte c: itself for printable
// ASCII, a look-alike for the rest (box drawing as + - | =, accented letters as the
// plain letter).
char cp437_to_ascii(unsigned char c);

// The code page 437 byte whose glyph is code point u, or -1 when it has none. Printable
// ASCII maps to itself; control characters map to -1.
int cp437_from_unicode(uint32_t u);

// 1 when byte c shows as an empty cell (0x00, space, 0xFF), whatever its foreground.
int cp437_is_blank(unsigned char c);
