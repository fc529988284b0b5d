// The one reader of whole keys: an extended key's 0 and scan code are taken together.
#include "ui/keys.h"

int read_key() {
    int k = con_getch();
    if (k != 0) return k;
    return KEY_EXTENDED | (con_getch() & 0xFF);
}

int read_waiting_key() {
    if (!con_kbhit()) return KEY_NONE;
    return read_key();
}

int take_key(int key) {
    if (key < 0 || key_is_extended(key) || con_peek_key() != key) return 0;
    con_getch();
    return 1;
}
