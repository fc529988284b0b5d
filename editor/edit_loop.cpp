// The editing loop and the EDIT MENU that both voice editors run: the loop waits for
// clicks and keys on the editor's window and drags the value under a click; the menu
// dispatch moves between choosing a voice, editing it and the menu's items. What differs
// between the editors comes in as an EditVariant (the loop) and EditActions (the menu).
#include "editor/editor.h"

#include "editor/mouse.h"
#include "platform/platform.h"
#include "print/print.h"
#include "ui/ui.h"
#include "voice/voice.h"

enum {
    NAME_LINE_ROW = 22,  // the name line: window row 22, column 55
    NAME_LINE_COL = 55,
    SCREEN_MIDDLE_X = 320,  // the middle of the 640 x 200 pointer grid
    SCREEN_MIDDLE_Y = 100,
};

// Reads a waiting key in full: the character code, or for an extended key its scan code
// with *extended set. Returns -1 when no key is waiting.
static int read_waiting_key(int *extended) {
    *extended = 0;
    if (!con_kbhit()) return -1;
    int k = con_getch();
    if (k != 0) return k;
    *extended = 1;
    return con_getch();
}

// A left click at the pointer: the value under it is dragged, its name shown on the name
// line while the drag lasts.
static void click(const EditVariant &v) {
    int i = v.hit(mouse_state.x, mouse_state.y);
    if (i >= 0 && i < PARAM_COUNT) {
        const ParamDef &p = param_table[i];
        int row, col;
        v.place(i, &row, &col);
        win_puts_at(*v.window, NAME_LINE_ROW, NAME_LINE_COL, p.name);
        param_values[i] = (int16_t)drag_value(*v.window, col, row, param_values[i], p.max,
                                              p.width, p.number, p.shift);
    }
    mouse_state.event = 0;
    win_puts_at(*v.window, NAME_LINE_ROW, NAME_LINE_COL, edit_name_blank);
}

void edit_loop(const EditVariant &v) {
    if (v.begin) v.begin();
    mouse_show();
    if (v.centre_pointer) {
        mouse_state.x = SCREEN_MIDDLE_X;
        mouse_state.y = SCREEN_MIDDLE_Y;
        mouse_set_position(SCREEN_MIDDLE_X, SCREEN_MIDDLE_Y);
    }
    mouse_state.event = 0;
    while (mouse_state.event != MOUSE_RIGHT_DOWN) {
        if (mouse_state.event == MOUSE_LEFT_DOWN) click(v);
        int extended;
        int k = read_waiting_key(&extended);
        if (k >= 0) v.key(k, extended);
    }
    mouse_hide();
}

void edit_voice(const EditVariant &v, const EditActions &a) {
    int choose = 1;
    for (;;) {
        if (choose) {
            a.choose();
            choose = 0;
        }
        edit_loop(v);
        text_attr(PAL_MENU);
        set_menu_colors(PAL_MENU, PAL_MENU_HIGHLIGHT);
        int m = popup_menu(1, 2, EDIT_MENU_COUNT, edit_menu_items, "EDIT MENU", 1);
        switch (m) {
        case EDIT_SAVE_PATCH:
            switch (a.save()) {
            case -1:
                if (a.quit) a.quit();
                return;
            case 0:
                choose = 1;
                break;
            default:  // nothing saved: back to editing the same values
                break;
            }
            break;
        case EDIT_PRINT_PATCH:
            print_patch();
            break;
        case EDIT_NEW_EDIT:
            choose = 1;
            break;
        case EDIT_RESET:
            a.reset();
            break;
        case EDIT_RANDOM:
            a.randomise();
            break;
        case EDIT_QUIT:
            if (a.quit) a.quit();
            return;
        default:  // Esc: back to editing
            break;
        }
    }
}
