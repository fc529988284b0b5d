// Bank transfer: "Save Synth" copies a range of the synthesizer's programs into a new voice
// bank file; "Load Synth" sends a range of a voice bank file's records to the synthesizer,
// to consecutive program numbers from a chosen destination.
//
// The voices go through the synth link's transfers (midi/transfer.h); the commands draw
// the progress, take Esc between two voices and tell what came of it. The module's state
// is the command under way (its window, for the progress, and the failure kept for its
// way out); beyond it each command works on its locals and on the shared current voice
// (packed_voice, voice_name) and file name (source_file_name) of the voice module.

#include "transfer/transfer.h"

#include <cstdio>
#include <cstring>

#include "midi/transfer.h"
#include "platform/platform.h"
#include "ui/ui.h"
#include "voice/voice.h"

namespace {

enum {
    VOICE_LAST = 99,
    MESSAGE_SIZE = 80,
    PROGRESS_ROW = 3,  // the progress line on the command's window; its bar under it
    BAR_WIDTH = 50,
    BAR_DONE = 0xDB,   // a full block
    BAR_TO_DO = 0xB0,  // a light shade
};

// The command under way: its full-screen window, where the progress shows, and the
// failure kept for its way out.
CommandScreen screen;

// Shows on the command's window how far a transfer has come, once a voice is through:
// "Voice v: n of N" for the voice v just done, the n-th, on row PROGRESS_ROW, and under it
// a bar of BAR_WIDTH cells, filled in proportion (a cell as soon as a voice is done).
void show_progress(const Transfer *t) {
    if (t->done == 0) return;
    int count = transfer_count(t);
    char bar[BAR_WIDTH + 1];
    int filled = (t->done * BAR_WIDTH + count - 1) / count;
    for (int i = 0; i < BAR_WIDTH; i++) bar[i] = i < filled ? BAR_DONE : BAR_TO_DO;
    bar[BAR_WIDTH] = 0;
    win_clear_line(screen.window, PROGRESS_ROW);
    win_printf_at(screen.window, PROGRESS_ROW, 2, "Voice %d: %d of %d", t->first + t->done - 1,
                  t->done, count);
    win_puts_at(screen.window, PROGRESS_ROW + 1, 2, bar);
}

// 1 when, between two voices, the next key typed is Esc (it is taken), without waiting for
// a key; any other key stays where it is, for whatever asks for keys next.
int esc_between(const Transfer *t) { return t->done > 0 && take_key(KEY_ESC); }

// A save's fetch begins: every record of the file gets a blank name, and so does the
// current voice.
int blank_current_name(const Transfer *) {
    memset(voice_name, ' ', sizeof voice_name - 1);
    voice_name[sizeof voice_name - 1] = '\0';
    return 0;
}

// Asks for the range of the file's voices to load until file_first <= first <= last <=
// file_last; a rejected range is offered again as typed. Fills *first and *last. Returns
// 0, or KEY_ESC when the user left the prompt with Esc.
int ask_load_range(int file_first, int file_last, int *first, int *last) {
    char range[MESSAGE_SIZE];
    snprintf(range, sizeof range, "Range is %d to %d\n", file_first, file_last);
    NumberField fields[] = {
        {.col = 11,
         .value = first,
         .offered = first,
         .lo = file_first,
         .hi = file_last,
         .label = "Start",
         .label_col = 5},
        {.col = 24,
         .value = last,
         .offered = last,
         .lo = file_first,
         .hi = file_last,
         .label = "End",
         .label_col = 20},
    };
    return prompt_numbers(
        {.top = 2,
         .left = 1,
         .bottom = 6,
         .right = 65,
         .lines = {"Enter the numbers of the first and last voices to be loaded", range},
         .esc_leaves = 1},
        fields, 2);
}

// Asks for the destination of the first voice until 0 <= dest <= dest_max; the field
// shows 0 every time. Returns the destination, or -1 when the user left with Esc.
int ask_destination(int dest_max) {
    static const int offered = 0;
    int dest = 0;
    char range[MESSAGE_SIZE];
    snprintf(range, sizeof range, "Range is 0 to %d\n", dest_max);
    NumberField field = {.col = 11,
                         .value = &dest,
                         .offered = &offered,
                         .lo = 0,
                         .hi = dest_max,
                         .label = "Start",
                         .label_col = 5};
    if (prompt_numbers({.top = 2,
                        .left = 1,
                        .bottom = 6,
                        .right = 65,
                        .lines = {"Enter the destination voice number of the first voice", range},
                        .esc_leaves = 1},
                       &field, 1) == KEY_ESC)
        return -1;
    return dest;
}

// Save Synth once the window is open: the range, the file name, the fetch and the write;
// a way out sooner than the end keeps its reason in screen.message.
void save_into_file() {
    static Bank bank;
    int first = 0;
    int last = VOICE_LAST;
    ask_save_range(&first, &last);
    if (ask_source_file() == KEY_ESC) return;
    Transfer t = {.first = first,
                  .last = last,
                  .program = first,
                  .begin = blank_current_name,
                  .progress = show_progress,
                  .stop = esc_between};
    TransferStatus status =
        transfer_save(source_file_name, BANK_SAVE_NEW, bank_form_for(source_file_name), &bank, &t);
    // The current voice is the last one that came, as far as any did.
    int fetched = status == TRANSFER_NO_REPLY ? t.done + 1 : t.done;
    if (fetched > 0) memcpy(packed_voice, bank.data[first + fetched - 1], BANK_DATA_SIZE);
    if (status == TRANSFER_STOPPED)
        screen.message = save_stopped_text(screen.text, sizeof screen.text);
    else if (status == TRANSFER_NO_REPLY)
        screen.message = no_reply_text(first + t.done, screen.text, sizeof screen.text);
    else if (status == TRANSFER_FILE)
        screen.message = bank_save_refusal(t.saved);
}

// Load Synth once the window is open: the file, opened into *bank, the range, the
// destination and the store; a way out sooner than the end keeps its reason in
// screen.message.
void load_from_file(BankFile *bank) {
    static Bank voices;
    if (ask_source_file() == KEY_ESC) return;
    screen.message = bank_read_refusal(bank_open(bank, source_file_name, BANK_READ), &bank->fault,
                                       screen.text, sizeof screen.text);
    if (screen.message) return;
    int file_first = bank->first;
    int file_last = bank->last;
    win_printf(screen.window, "File %s has voices from %d to %d.\n", source_file_name, file_first,
               file_last);

    int first = file_first;
    int last = file_last;
    // Esc at either prompt leaves with nothing sent.
    if (ask_load_range(file_first, file_last, &first, &last) == KEY_ESC) return;
    win_printf(screen.window, "Load range is %d to %d.\n", first, last);
    if (!bank_holds(bank, first, last)) {
        screen.message = bank_short_refusal(bank->form);
        return;
    }

    int dest = ask_destination(VOICE_LAST - (last - first));
    if (dest < 0) return;
    bank_read_all(bank, &voices);
    Transfer t = {.first = first,
                  .last = last,
                  .program = dest,
                  .begin = nullptr,
                  .progress = show_progress,
                  .stop = esc_between};
    TransferStatus status = transfer_store(&voices, &t);
    // The current voice is the last one sent.
    memcpy(voice_name, voices.names[first + t.done - 1], BANK_NAME_SIZE);
    memcpy(packed_voice, voices.data[first + t.done - 1], BANK_DATA_SIZE);
    // The voices sent so far are stored: say which was the last of them.
    if (status == TRANSFER_STOPPED)
        screen.message = load_stopped_text(first + t.done - 1, screen.text, sizeof screen.text);
}

}  // namespace

// "Save Synth": asks for a range and a new file name, then writes the synthesizer's
// programs of that range into the file. An existing file is never touched, and the name
// holds the whole bank or nothing: the voices are fetched first, with no file made
// meanwhile, then written to a file beside the name that takes it only once complete,
// and never over a file that took the name meanwhile. A voice that gets no complete
// reply, Esc between two voices, or a write that fails, ends the command with a message
// and leaves no file.
void save_synth() {
    command_open(&screen, "Save voice parameters from synth to disk");
    save_into_file();
    command_close(&screen);
}

// "Load Synth": asks for a voice bank file, a range of its voices and a destination, then
// sends those voices to consecutive program numbers from the destination. A header that
// no voice bank file has, or a file too short for the chosen range, ends the command with
// a message before anything is sent. Esc at the range or the destination prompt leaves
// with nothing sent; Esc between two voices stops it, the voices sent stored.
void load_synth() {
    command_open(&screen, "Load voice parameters from disk to synth");
    BankFile bank = {};
    load_from_file(&bank);
    bank_close(&bank);
    command_close(&screen);
}
