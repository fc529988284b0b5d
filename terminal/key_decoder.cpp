// Terminal input decoding: escape sequences, Alt, UTF-8 and mouse reports to PC codes.
#include "terminal/key_decoder.h"

#include "platform/pc/cp437.h"

enum {
    CSI_MAX_PARAMS = 16,
    CSI_MAX_BYTES = 256,  // a longer sequence is given up as noise
    SCAN_SHIFT_TAB = 15,
    SCAN_ALT_BACKSPACE = 14,
    SCAN_CTRL_2 = 3,  // Ctrl-@ / Ctrl-Space, which arrives as a NUL byte
    SCAN_F1 = 59,     // F1-F10 are 59-68
    SCAN_F11 = 133,
    SCAN_F12 = 134,
    COORD_REACH = 1 << 16,  // mouse coordinates are held within this either way
};

// Alt with a letter: the PC scan code of the letter's key, a to z.
static const unsigned char alt_letter_scan[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,
};
static_assert(sizeof alt_letter_scan == 26);

void key_decoder_init(KeyDecoder *d, ByteSource source, int utf8) {
    d->source = source;
    d->pending = -1;
    d->utf8 = utf8;
}

// The next byte: the one read ahead, else one from the source within timeout_ms, else -1.
static int next_byte(KeyDecoder *d, int timeout_ms) {
    if (d->pending >= 0) {
        int b = d->pending;
        d->pending = -1;
        return b;
    }
    return d->source.next(d->source.context, timeout_ms);
}

static void set_key(KeyEvent *out, int code) {
    out->kind = KEY_EVENT_KEY;
    out->code = code;
}

static void set_extended(KeyEvent *out, int scan) {
    out->kind = KEY_EVENT_EXTENDED;
    out->code = scan;
}

int key_alt_scan(int ch) {
    if (ch >= 'a' && ch <= 'z') return alt_letter_scan[ch - 'a'];
    if (ch >= 'A' && ch <= 'Z') return alt_letter_scan[ch - 'A'];
    if (ch >= '1' && ch <= '9') return 120 + (ch - '1');
    if (ch == '0') return 129;
    if (ch == '-') return 130;
    if (ch == '=') return 131;
    return -1;
}

// The scan code of function key n (1-12), or -1.
static int function_scan(int n) {
    if (n >= 1 && n <= 10) return SCAN_F1 + n - 1;
    if (n == 11) return SCAN_F11;
    if (n == 12) return SCAN_F12;
    return -1;
}

// The scan code of a VT220 "CSI n ~" key, or -1.
static int tilde_scan(int n) {
    switch (n) {
    case 1:
    case 7:
        return SCAN_HOME;
    case 2:
        return SCAN_INS;
    case 3:
        return SCAN_DEL;
    case 4:
    case 8:
        return SCAN_END;
    case 5:
        return SCAN_PGUP;
    case 6:
        return SCAN_PGDN;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        return function_scan(n - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        return function_scan(n - 11);
    case 23:
    case 24:
        return function_scan(n - 12);
    default:
        return -1;
    }
}

// The scan code of a cursor or editing key by its final letter (CSI or SS3), or -1.
static int letter_scan(int final) {
    switch (final) {
    case 'A':
        return SCAN_UP;
    case 'B':
        return SCAN_DOWN;
    case 'C':
        return SCAN_RIGHT;
    case 'D':
        return SCAN_LEFT;
    case 'H':
        return SCAN_HOME;
    case 'F':
        return SCAN_END;
    case 'P':
        return function_scan(1);
    case 'Q':
        return function_scan(2);
    case 'R':
        return function_scan(3);
    case 'S':
        return function_scan(4);
    default:
        return -1;
    }
}

// ESC O x: application cursor keys, the keypad in application mode, F1-F4.
static void decode_ss3(int final, KeyEvent *out) {
    int scan = letter_scan(final);
    if (scan >= 0) {
        set_extended(out, scan);
        return;
    }
    if (final == 'M') {
        set_key(out, KEY_ENTER);
        return;
    }
    static const char keypad[] = "*+,-./0123456789";  // ESC O j .. ESC O y
    if (final >= 'j' && final <= 'y') {
        set_key(out, keypad[final - 'j']);
        return;
    }
    if (final == 'X') set_key(out, '=');
}

// The parts of one control sequence: ESC [ prefix params intermediate final.
struct Csi {
    int prefix;  // '<', '=', '>', '?' or 0
    int intermediate;
    int final;
    int params[CSI_MAX_PARAMS];  // -1 where a parameter was left out
    int count;
    unsigned negative;  // bit i: parameter i had a minus sign
};

// Parameter i of a mouse report as a coordinate: signed, 1 where it was left out.
static int csi_coordinate(const Csi &c, int i) {
    if (c.params[i] < 0) return 1;
    return (c.negative >> i) & 1 ? -c.params[i] : c.params[i];
}

static void decode_csi_meaning(const Csi &c, KeyEvent *out) {
    int p0 = c.count > 0 ? c.params[0] : -1;
    if (c.prefix == '<' && (c.final == 'M' || c.final == 'm') && c.intermediate == 0 &&
        c.count >= 3) {
        out->kind = KEY_EVENT_MOUSE;
        out->mouse_button = p0 < 0 ? 0 : p0;
        out->mouse_x = csi_coordinate(c, 1);
        out->mouse_y = csi_coordinate(c, 2);
        out->mouse_release = c.final == 'm';
        return;
    }
    if (c.prefix == '?' && c.intermediate == '$' && c.final == 'y' && c.count >= 2) {
        out->kind = KEY_EVENT_MODE;
        out->code = p0;
        out->value = c.params[1];
        return;
    }
    if (c.prefix != 0 || c.intermediate != 0) return;
    if (c.final == 't' && c.count == 3 && p0 == 6 && c.params[1] > 0 && c.params[2] > 0) {
        out->kind = KEY_EVENT_CELL_SIZE;
        out->code = c.params[2];
        out->value = c.params[1];
        return;
    }
    if (c.final == 'M' && c.count == 3 && p0 >= 32) {  // urxvt's decimal mouse report
        out->kind = KEY_EVENT_MOUSE;
        out->mouse_button = p0 - 32;
        out->mouse_x = c.params[1] < 1 ? 1 : c.params[1];
        out->mouse_y = c.params[2] < 1 ? 1 : c.params[2];
        return;
    }
    if (c.final == '~') {
        int scan = tilde_scan(p0);
        if (scan >= 0) set_extended(out, scan);
        return;
    }
    if (c.final == 'Z') {
        set_extended(out, SCAN_SHIFT_TAB);
        return;
    }
    int scan = letter_scan(c.final);
    // "CSI 1;2R" is a shifted F3 but a lone "CSI row;col R" would be a cursor report,
    // which is never asked for; take both as F3 only with the key form's parameter 1.
    if (scan >= 0 && c.final >= 'P' && c.final <= 'S' && c.count > 0 && p0 != 1) return;
    if (scan >= 0) set_extended(out, scan);
}

// After ESC [. Reads the whole sequence; anything it does not know is swallowed.
static void decode_csi(KeyDecoder *d, KeyEvent *out) {
    int b = next_byte(d, KEY_SEQUENCE_TIMEOUT_MS);
    if (b < 0) return;  // Alt-[
    if (b == 'M') {     // X10 mouse: three raw bytes, each offset by 32
        int raw[3];
        for (int &r : raw) {
            r = next_byte(d, KEY_SEQUENCE_TIMEOUT_MS);
            if (r < 32) return;
        }
        out->kind = KEY_EVENT_MOUSE;
        out->mouse_button = raw[0] - 32;
        out->mouse_x = raw[1] - 32;
        out->mouse_y = raw[2] - 32;
        return;
    }
    if (b == '[') {  // the Linux console's F1-F5: ESC [ [ A .. E
        int f = next_byte(d, KEY_SEQUENCE_TIMEOUT_MS);
        if (f >= 'A' && f <= 'E') set_extended(out, function_scan(f - 'A' + 1));
        return;
    }
    Csi c = {};
    int current = -1, minus = 0;
    if (b >= '<' && b <= '?') {
        c.prefix = b;
        b = next_byte(d, KEY_SEQUENCE_TIMEOUT_MS);
    }
    for (int n = 0; n < CSI_MAX_BYTES; n++) {
        if (b < 0) return;  // cut short: swallow what came
        if (b == '-' && c.prefix == '<' && current < 0 && !minus && c.intermediate == 0) {
            // A pixel report of a pointer above or left of the window.
            minus = 1;
            if (c.count < CSI_MAX_PARAMS) c.negative |= 1u << c.count;
        } else if (b >= '0' && b <= '9') {
            if (current < 0) current = 0;
            if (current < 100000) current = current * 10 + (b - '0');
        } else if (b == ';' || b == ':') {
            if (c.count < CSI_MAX_PARAMS) c.params[c.count++] = current;
            current = -1;
            minus = 0;
        } else if (b >= 0x20 && b <= 0x2F) {
            c.intermediate = b;
        } else if (b >= 0x40 && b <= 0x7E) {
            if ((current >= 0 || c.count > 0) && c.count < CSI_MAX_PARAMS)
                c.params[c.count++] = current;
            c.final = b;
            decode_csi_meaning(c, out);
            return;
        } else {
            if (b == 0x1B) d->pending = b;  // a new sequence begins: keep its Esc
            return;
        }
        b = next_byte(d, KEY_SEQUENCE_TIMEOUT_MS);
    }
}

// After a lone ESC byte: the Esc key, Alt with a key, or a sequence.
static void decode_escape(KeyDecoder *d, KeyEvent *out) {
    int b = next_byte(d, KEY_ESC_TIMEOUT_MS);
    if (b < 0) {
        set_key(out, KEY_ESC);
        return;
    }
    if (b == 0x1B) {  // Esc pressed twice: one Esc now, the second starts afresh
        set_key(out, KEY_ESC);
        d->pending = b;
        return;
    }
    if (b == '[') {
        decode_csi(d, out);
        return;
    }
    if (b == 'O') {
        int f = next_byte(d, KEY_ESC_TIMEOUT_MS);
        if (f < 0) {
            set_extended(out, key_alt_scan('O'));
        } else if (f == 0x1B) {
            set_extended(out, key_alt_scan('O'));
            d->pending = f;
        } else {
            decode_ss3(f, out);
        }
        return;
    }
    int scan = key_alt_scan(b);
    if (scan >= 0) {
        set_extended(out, scan);
        return;
    }
    if (b == 0x7F || b == 0x08) set_extended(out, SCAN_ALT_BACKSPACE);
}

// A byte from 0x80: the first of a UTF-8 character, or a Latin-1 character.
static void decode_high(KeyDecoder *d, int b, KeyEvent *out) {
    uint32_t u;
    int more;
    if (!d->utf8) {
        u = (uint32_t)b;
        more = 0;
    } else if (b >= 0xC2 && b <= 0xDF) {
        u = b & 0x1F;
        more = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        u = b & 0x0F;
        more = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
        u = b & 0x07;
        more = 3;
    } else {
        return;  // a stray continuation byte or an invalid lead byte
    }
    for (int i = 0; i < more; i++) {
        int c = next_byte(d, KEY_SEQUENCE_TIMEOUT_MS);
        if (c < 0x80 || c > 0xBF) {
            if (c >= 0) d->pending = c;
            return;
        }
        u = (u << 6) | (uint32_t)(c & 0x3F);
    }
    int code = cp437_from_unicode(u);
    if (code >= 0) set_key(out, code);
}

int key_decode(KeyDecoder *d, int first_timeout_ms, KeyEvent *out) {
    int b = next_byte(d, first_timeout_ms);
    if (b < 0) return 0;
    *out = {};
    out->kind = KEY_EVENT_NONE;
    if (b == 0x1B)
        decode_escape(d, out);
    else if (b >= 0x80)
        decode_high(d, b, out);
    else if (b == '\r' || b == '\n')
        set_key(out, KEY_ENTER);
    else if (b == 0x7F)
        set_key(out, KEY_BACKSPACE);
    else if (b == 0x00)
        set_extended(out, SCAN_CTRL_2);
    else
        set_key(out, b);
    return 1;
}

// ---------------------------------------------------------------------------------------
// Mouse reports.
// ---------------------------------------------------------------------------------------
static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// a / b rounded down (b above 0).
static int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

int mouse_report_from_event(MouseTracker *t, const KeyEvent *e, const MouseGeometry *g,
                            MouseReport *out) {
    if (e->kind != KEY_EVENT_MOUSE) return 0;
    int b = e->mouse_button;
    if (b < 0 || (b & 128)) return 0;  // buttons 8 and beyond
    // A motion report (bit 32) only moves the pointer. Some terminals (rxvt-unicode) put
    // the last button used into their motion reports after it was let go, the wheel's
    // included, so a motion's button bits never press a button or turn the wheel.
    int which = b & 3, wheel = 0, motion = (b & 32) != 0;
    if ((b & 64) && !motion) {  // the wheel: buttons 4 (up) and 5 (down) only go down
        if (which > 1 || e->mouse_release) return 0;
        wheel = which == 0 ? -1 : 1;
    }
    int bit = which == 0 ? 1 : which == 1 ? 4 : which == 2 ? 2 : 0;
    if (wheel) {
        // the buttons stay as they were
    } else if (e->mouse_release) {
        t->buttons &= ~bit;
    } else if (which == 3) {
        t->buttons = 0;  // an X10 release, or motion with no button held
    } else if (!motion) {
        t->buttons |= bit;  // a press; a motion leaves the buttons as the presses left them
    }
    *out = {};
    out->buttons = t->buttons;
    out->wheel = wheel;
    int px = clamp(e->mouse_x - 1, -COORD_REACH, COORD_REACH);
    int py = clamp(e->mouse_y - 1, -COORD_REACH, COORD_REACH);
    int x, y;
    if (g->pixels && g->cell_w > 0 && g->cell_h > 0) {
        x = floor_div(px * 8, g->cell_w);
        y = floor_div(py * 8, g->cell_h);
        out->fine = 1;
    } else {
        x = px * 8;
        y = py * 8;
    }
    out->x = clamp(x, -SCREEN_COLS * 8, 2 * SCREEN_COLS * 8 - 1);
    out->y = clamp(y, -SCREEN_ROWS * 8, 2 * SCREEN_ROWS * 8 - 1);
    return 1;
}

int mouse_report_release(const MouseReport *last, const MouseReport *now, MouseReport *out) {
    int released = last->buttons & ~now->buttons;
    if (!released) return 0;
    *out = *last;
    out->buttons = last->buttons & ~released;
    out->wheel = 0;
    return 1;
}
