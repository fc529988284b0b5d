// The window toolkit's dialogs: the pop-up menu, the message box, and the entry fields for
// yes/no answers, numbers and strings. They read the console one whole key at a time
// (ui/keys.h): an extended key is its leading 0 and its scan code, taken together.
#include <climits>
#include <cstring>

#include "platform/platform.h"
#include "ui/help.h"
#include "ui/mouse.h"
#include "ui/ui.h"

namespace {

enum {
    FIELD_ATTR = PAL_FIELD,
    FIELD_MAX = 79,  // the widest field a row can hold
};

// Dialog state: the attributes of menu items and of the highlighted item.
struct Dialogs {
    int menu_normal, menu_highlight;
};

Dialogs dlg = {.menu_normal = 0x0F, .menu_highlight = 0x1F};  // the toolkit's start values

int printable(int k) { return k >= 32 && k <= 126; }

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Copies at most `width` characters of s (nullptr: none) into out.
void copy_cut(char *out, const char *s, int width) {
    int n = 0;
    if (s)
        while (n < width && s[n]) n++;
    memcpy(out, s ? s : "", (size_t)n);
    out[n] = 0;
}

// Shows a hardware cursor shaped as a half block: insert mode.
void cursor_half_block() {
    hw_cursor.start = 3;
    hw_cursor.end = 7;
    hw_cursor.visible = 1;
}

// Waits for a key or a left press on one of a menu's `count` items (the window at
// (top, left), its items `width` cells wide). Returns the item pressed, or -1 when a key
// waits (a press elsewhere, or the right button's, is dropped).
int menu_wait(int top, int left, int count, int width) {
    for (;;) {
        MousePress press;
        while (mouse_take_press(&press)) {
            int row = press.y / 8 - top - 1, col = press.x / 8 - left - 1;
            if (press.event == MOUSE_LEFT_DOWN && row >= 0 && row < count && col >= 0 &&
                col < width)
                return row;
        }
        if (con_kbhit()) return -1;
    }
}

}  // namespace

// Sets the attributes of menu items and of the highlighted item.
void set_menu_colors(int normal, int highlight) {
    dlg.menu_normal = normal & 0xFF;
    dlg.menu_highlight = highlight & 0xFF;
}

// The place of `code` (an ordinary key's, letters in either case) in keys, or nullptr.
static const char *extra_key(const char *keys, int code) {
    if (!keys || code <= ' ' || code > '~') return nullptr;
    for (const char *k = keys; *k; k++) {
        int a = *k, b = code;
        if (a >= 'A' && a <= 'Z') a += 'a' - 'A';
        if (b >= 'A' && b <= 'Z') b += 'a' - 'A';
        if (a == b) return k;
    }
    return nullptr;
}

int popup_menu(int top, int left, int count, const char *const *items, const char *title,
               int border, const HelpTable *help) {
    return popup_menu_keys(top, left, count, items, title, border, help, "");
}

// Shows `count` items in a window at (top, left) sized to them, with `title` centred in
// its top border, and lets the user choose with Up/Backspace, Down/Space and Enter, or a
// left click on an item, while the hardware cursor stands below the screen's last row (its
// visibility is left alone). F1 and ? show `help` when there is one. Returns the chosen
// index, count + k for keys[k], or -1 for Esc or when the window cannot be opened. Any
// other key rings the bell.
int popup_menu_keys(int top, int left, int count, const char *const *items, const char *title,
                    int border, const HelpTable *help, const char *keys) {
    if (count <= 0 || count > SCREEN_ROWS || !items) return -1;
    int longest = 0;
    for (int i = 0; i < count; i++) {
        int n = items[i] ? (int)strlen(items[i]) : 0;
        if (n > longest) longest = n;
    }
    int h = win_open(top, left, top + count + 1, left + longest + 1, border);
    if (h < 0) return -1;
    if (title && *title) win_title(h, title, 0);
    for (int i = 0; i < count; i++)
        win_write_cells(h, i, 0, items[i] ? (int)strlen(items[i]) : 0, items[i], dlg.menu_normal);

    mouse_events_clear();  // a press that opened the menu is no choice in it
    int current = 0, result;
    for (;;) {
        const char *item = items[current];
        win_write_cells(h, current, 0, item ? (int)strlen(item) : 0, item, dlg.menu_highlight);
        hw_cursor.row = SCREEN_ROWS;  // off the visible screen while the menu waits
        hw_cursor.col = 0;
        int clicked = menu_wait(top, left, count, longest);
        if (clicked >= 0) {
            result = clicked;
            break;
        }
        int key = read_key();
        if (help && help_key(key)) {
            help_show(*help);
            continue;
        }
        // A key is judged by its code alone, an extended key's leading 0 skipped: H and P
        // also move as Up and Down do, Alt-D as Space.
        int code = key_code(key);
        int next = current;
        if (code == key_code(KEY_UP) || code == KEY_BACKSPACE) {
            next = current == 0 ? count - 1 : current - 1;
        } else if (code == key_code(KEY_DOWN) || code == KEY_SPACE) {
            next = current == count - 1 ? 0 : current + 1;
        } else if (code == KEY_ENTER) {
            result = current;
            break;
        } else if (code == KEY_ESC) {
            result = -1;
            break;
        } else if (const char *k = extra_key(keys, code)) {
            result = count + (int)(k - keys);
            break;
        } else {
            con_bell();
        }
        if (next != current)
            win_write_cells(h, current, 0, item ? (int)strlen(item) : 0, item, dlg.menu_normal);
        current = next;
    }
    win_close(h);
    return result;
}

// Shows text in a double-bordered box on rows 10-12 centred on it, "[ Hit A Key ]" in the
// bottom border when hit_key is 1, waits for a key, closes the box and then reads that key
// and throws it away (both codes of an extended key). Texts longer than 72 characters are
// drawn in a box cut to the screen's width.
void message_box(const char *text, int hit_key) {
    if (!text) text = "";
    int n = (76 - (int)strlen(text)) / 2;
    int h =
        win_open(10, clamp(n - 2, 0, SCREEN_COLS - 1), 12, clamp(78 - n, 0, SCREEN_COLS - 1), 3);
    if (h < 0) return;
    win_puts_at(h, 0, 0, "  ");
    win_puts(h, text);
    if (hit_key == 1) win_footer(h, "[ Hit A Key ]");
    while (!con_kbhit()) {
    }
    win_close(h);
    read_key();
}

// The notice kept for the next screen, and whether there is one.
static struct {
    char text[73];
    int kept;
} notice = {.text = "", .kept = 0};

void notice_set(const char *text) {
    notice.kept = text != nullptr;
    copy_cut(notice.text, text, (int)sizeof notice.text - 1);
}

const char *notice_take() {
    if (!notice.kept) return nullptr;
    notice.kept = 0;
    return notice.text;
}

int ask_yes_no_box(const char *first, const char *second) {
    int longest = (int)strlen(first);
    if (second && (int)strlen(second) > longest) longest = (int)strlen(second);
    int n = (76 - longest) / 2;
    set_colors(PAL_MESSAGE, PAL_MESSAGE);
    int h = win_open(10, clamp(n - 2, 0, SCREEN_COLS - 1), second ? 13 : 12,
                     clamp(78 - n, 0, SCREEN_COLS - 1), 3);
    win_puts_at(h, 0, 2, first);
    if (second) win_puts_at(h, 1, 2, second);
    int answer = -1;
    while (answer < 0) {
        int k = read_key();
        if (k == 'Y' || k == 'y')
            answer = 1;
        else if (k == 'N' || k == 'n' || k == KEY_ENTER || k == KEY_ESC)
            answer = 0;
        else
            beep();
    }
    win_close(h);
    set_colors(PAL_NORMAL, PAL_NORMAL);
    return answer;
}

// Asks yes or no in a 3-cell field at (row, col) of h, showing the default's word. Y/y
// gives 1, N/n gives 0, Enter gives `default_answer`; any other key rings the error
// signal. Returns the answer; `default_answer` at once when h is not open.
int ask_yes_no(int h, int row, int col, int default_answer) {
    win_gotoxy(h, row, col);
    if (win_write_cells(h, row, col, 3, default_answer ? "Yes" : "No ", FIELD_ATTR) < 0)
        return default_answer;
    for (;;) {
        int k = read_key();
        int answer = -1;
        if (k == 'Y' || k == 'y') answer = 1;
        if (k == 'N' || k == 'n') answer = 0;
        if (k == KEY_ENTER) answer = default_answer;
        if (answer == -1) {
            beep();
            continue;
        }
        win_write_cells(h, row, col, 3, answer ? "Yes" : "No ", FIELD_ATTR);
        win_gotoxy(h, row, col);
        return answer;
    }
}

// The typing the number and string fields share, in a field of `width` cells at (row,
// col) of h, with typed[0..n-1] already typed and shown: keys that `accepts` are appended
// up to `width`, Backspace removes the last; the first of them or Backspace typed with
// nothing typed blanks the field; Enter ends; Esc ends too when `esc_cancels` is 1; every
// other key rings the error signal. typed[] (room for width + 1) holds the text; returns
// its length, or -1 for Esc.
static int type_field(int h, int row, int col, int width, char *typed, int n, int (*accepts)(int),
                      int esc_cancels) {
    typed[n] = 0;
    for (;;) {
        int k = read_key();
        if (key_is_extended(k)) {
            beep();
            continue;
        }
        if (k == KEY_ENTER) return n;
        if (k == KEY_ESC && esc_cancels) return -1;
        int ok = accepts(k);
        if ((ok || k == KEY_BACKSPACE) && n == 0)
            win_write_cells(h, row, col, width, "", FIELD_ATTR);
        if (ok && n < width)
            typed[n++] = (char)k;
        else if (k == KEY_BACKSPACE && n > 0)
            n--;
        else
            beep();
        typed[n] = 0;
        if (ok || k == KEY_BACKSPACE) win_write_cells(h, row, col, width, typed, FIELD_ATTR);
        win_gotoxy(h, row, col + n);
    }
}

static int is_digit(int k) { return k >= '0' && k <= '9'; }

// Reads a decimal number in a field of `width` cells at (row, col) of h that first shows
// `default_value`. Digits are appended (up to `width`), Backspace removes the last; the
// first digit or Backspace typed with no digit typed blanks the field; Enter ends; other
// keys ring the error signal. Stores the typed value, or `default_value` when no digit
// remains typed, into *out (when given) and returns it. A value beyond the int range is
// taken as INT_MAX. Returns `default_value` at once when h is not open.
// The number field of input_number and input_number_or_esc: Esc ends it when esc_leaves
// is 1. Returns 0 with the value in *value, or -1 for Esc (*value untouched).
static int number_field(int h, int row, int col, int width, int *value, int default_value,
                        int esc_leaves) {
    width = clamp(width, 1, FIELD_MAX);
    char digits[FIELD_MAX + 1] = "";
    char shown[24];
    snprintf(shown, sizeof shown, "%d", default_value);
    win_gotoxy(h, row, col);
    int typed = default_value;
    if (win_write_cells(h, row, col, width, shown, FIELD_ATTR) == 0) {
        int n = type_field(h, row, col, width, digits, 0, is_digit, esc_leaves);
        if (n < 0) return -1;
        if (n > 0) {
            long long v = 0;
            for (int i = 0; i < n && v <= INT_MAX; i++) v = v * 10 + (digits[i] - '0');
            typed = v > INT_MAX ? INT_MAX : (int)v;
        }
    }
    *value = typed;
    return 0;
}

int input_number(int h, int row, int col, int width, int *out, int default_value) {
    int value = default_value;
    number_field(h, row, col, width, &value, default_value, 0);
    if (out) *out = value;
    return value;
}

int input_number_or_esc(int h, int row, int col, int width, int *out, int default_value) {
    int value = default_value;
    if (number_field(h, row, col, width, &value, default_value, 1) < 0) return -1;
    if (out) *out = value;
    return 0;
}

// Reads a number typed into a field of `width` cells at (row, col) of h whose first digit,
// `first`, is already typed: it shows at once, the field blank behind it. Digits are
// appended (up to `width`), Backspace removes the last, Enter ends, Esc cancels; other
// keys ring the error signal. Returns 0 with the number in *out, or -1 (*out untouched)
// for Esc, for Enter with no digit left, when `first` is no digit or h is not open.
int input_number_typed(int h, int row, int col, int width, int first, int *out) {
    width = clamp(width, 1, FIELD_MAX);
    if (!is_digit(first)) return -1;
    char digits[FIELD_MAX + 1] = {(char)first, 0};
    if (win_write_cells(h, row, col, width, digits, FIELD_ATTR) < 0) return -1;
    win_gotoxy(h, row, col + 1);
    int n = type_field(h, row, col, width, digits, 1, is_digit, 1);
    if (n <= 0) return -1;
    long long v = 0;
    for (int i = 0; i < n && v <= INT_MAX; i++) v = v * 10 + (digits[i] - '0');
    if (out) *out = v > INT_MAX ? INT_MAX : (int)v;
    return 0;
}

// Reads a string of printable characters in a field of `width` cells at (row, col) of h
// that first shows `default_text`: characters appended up to `width`, Backspace removes
// the last, the first of them typed with nothing typed blanks the field, Enter ends, other
// keys ring the error signal. dest (room for width + 1) receives the typed text, or
// `default_text` cut to `width` when nothing remains typed (at once when h is not open).
void input_string(int h, int row, int col, int width, char *dest, const char *default_text) {
    width = clamp(width, 1, FIELD_MAX);
    char fallback[FIELD_MAX + 1], typed[FIELD_MAX + 1] = "";
    copy_cut(fallback, default_text, width);
    win_gotoxy(h, row, col);
    int n = 0;
    if (win_write_cells(h, row, col, width, fallback, FIELD_ATTR) == 0)
        n = type_field(h, row, col, width, typed, 0, printable, 0);
    if (dest) strcpy(dest, n > 0 ? typed : fallback);
}

// Edits `current` (cut to `width`) in a field of `width` cells at (row, col) of h; see
// the key list below. However the entry ends, dest (room for width + 1, may be current)
// receives the edited text. Returns 0 for Enter, 27 for Esc, or the scan code of the exit
// key (Home, Up, PgUp, End, Down, PgDn, Alt-Q, Alt-E, Alt-H); 27 at once when h is not
// open, dest then receiving `current`.
int edit_string(int h, int row, int col, int width, char *dest, const char *current) {
    width = clamp(width, 1, FIELD_MAX);
    char original[FIELD_MAX + 1], text[FIELD_MAX + 2];
    copy_cut(original, current, width);
    strcpy(text, original);
    win_gotoxy(h, row, col);
    int result = KEY_ESC;
    if (win_write_cells(h, row, col, width, text, FIELD_ATTR) == 0) {
        int len = (int)strlen(text), pos = 0, insert = 0, first = 1;
        for (;;) {
            int k = read_key();
            if (first && (printable(k) || k == KEY_BACKSPACE)) {
                // typing replaces the old value
                text[0] = 0;
                len = 0;
            }
            first = 0;
            if (!key_is_extended(k)) {
                if (k == KEY_ENTER || k == KEY_ESC) {
                    result = k == KEY_ENTER ? 0 : KEY_ESC;
                    break;
                }
                if (printable(k) && pos < len) {
                    if (insert) {
                        memmove(text + pos + 1, text + pos, (size_t)(len - pos + 1));
                        if (len < width) len++;
                        text[len] = 0;
                    }
                    text[pos++] = (char)k;
                } else if (printable(k) && len < width) {
                    text[len++] = (char)k;
                    text[len] = 0;
                    pos = len;
                } else if (k == KEY_BACKSPACE && pos == len && len > 0) {
                    text[--len] = 0;
                    pos = len;
                } else {
                    beep();
                }
            } else if (k == KEY_LEFT) {
                if (pos > 0) pos--;
            } else if (k == KEY_RIGHT) {
                if (pos < len) pos++;
            } else if (k == KEY_DEL) {
                if (pos < len) {
                    memmove(text + pos, text + pos + 1, (size_t)(len - pos));
                    len--;
                }
            } else if (k == KEY_INS) {
                insert = !insert;
                if (insert)
                    cursor_half_block();
                else
                    cursor_on();
            } else if (k == KEY_ALT_X) {
                text[0] = 0;
                len = pos = 0;
            } else if (k == KEY_ALT_D) {
                strcpy(text, original);
                len = (int)strlen(text);
                pos = 0;
            } else if (k == KEY_HOME || k == KEY_UP || k == KEY_PGUP || k == KEY_END ||
                       k == KEY_DOWN || k == KEY_PGDN || k == KEY_ALT_Q || k == KEY_ALT_E ||
                       k == KEY_ALT_H) {
                result = key_code(k);  // the exit key's scan code
                break;
            }
            win_write_cells(h, row, col, width, text, FIELD_ATTR);
            win_gotoxy(h, row, col + pos);
        }
    }
    if (dest) strcpy(dest, text);
    return result;
}

void failure_box(const char *text) {
    set_colors(PAL_MESSAGE, PAL_MESSAGE);
    message_box(text, 1);
    set_colors(PAL_NORMAL, PAL_NORMAL);
}
