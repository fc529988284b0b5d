// Transfers of ranges of programs between the synthesizer and a bank in memory, and the
// save of a fetched range into a bank file. Each transfer walks its range in ascending
// order with the same steps: the progress hook, the stop hook, one voice; and the
// progress hook once more after the last. Everything a run needs is in its Transfer; the
// module itself only notes an ending signal while a bank is written.
#include "midi/transfer.h"

#include <signal.h>

#include <cstdio>
#include <cstring>

#include "midi/midi.h"

void (*transfer_fetched)(Bank *bank, const Transfer *t, const char *path) = nullptr;

int transfer_count(const Transfer *t) { return t->last - t->first + 1; }

// The step before voice first + t->done: the progress hook, then the stop hook. Returns
// 1 when the transfer is to stop there.
static int step(Transfer *t) {
    if (t->progress) t->progress(t);
    return t->stop && t->stop(t) ? 1 : 0;
}

// Clears what a run fills in, for a new one. Returns 0, or -1 when the range or its
// programs do not lie within 0 to 99.
static int start(Transfer *t) {
    t->done = 0;
    t->differ = 0;
    t->last_differ = 0;
    t->last_no_reply = 0;
    if (t->first < 0 || t->first > t->last || t->last >= BANK_SLOTS) return -1;
    return t->program < 0 || t->program + (t->last - t->first) >= BANK_SLOTS ? -1 : 0;
}

TransferStatus transfer_fetch(Bank *bank, Transfer *t) {
    if (start(t) != 0) return TRANSFER_BAD_RANGE;
    bank->first = t->first;
    bank->last = t->last;
    midi_flush();
    for (; t->done < transfer_count(t); t->done++) {
        if (step(t)) return TRANSFER_STOPPED;
        int v = t->first + t->done;
        memset(bank->names[v], ' ', BANK_NAME_SIZE - 1);
        bank->names[v][BANK_NAME_SIZE - 1] = '\0';
        bank->whole[v] = fetch_program(t->program + t->done, bank->data[v]) != nullptr;
        if (!bank->whole[v]) return TRANSFER_NO_REPLY;
    }
    if (t->progress) t->progress(t);
    return TRANSFER_DONE;
}

// The stop hook of the Transfer at ctx, asked during the pause after a store.
static int stop_in_pause(const void *ctx) {
    const Transfer *t = (const Transfer *)ctx;
    return t->stop(t) ? 1 : 0;
}

// Each voice counts as through once its message is sent, so the stop hook asked during
// the pause after it sees it done; a stop there ends the transfer after that voice, as a
// stop before the next one would, and one after the last voice only cuts the pause short.
TransferStatus transfer_store(const Bank *bank, Transfer *t) {
    if (start(t) != 0) return TRANSFER_BAD_RANGE;
    while (t->done < transfer_count(t)) {
        if (step(t)) return TRANSFER_STOPPED;
        send_program(t->program + t->done, bank->data[t->first + t->done]);
        t->done++;
        if (store_pace(t->stop ? stop_in_pause : nullptr, t) && t->done < transfer_count(t)) {
            if (t->progress) t->progress(t);
            return TRANSFER_STOPPED;
        }
    }
    if (t->progress) t->progress(t);
    return TRANSFER_DONE;
}

const int restore_paces_ms[RESTORE_PACES] = {25, 50, 100, 200, 500, 1000};

// Asks for program n back and compares it with `sent` by the low four bits, setting
// t->last_differ and t->last_no_reply as a verify does. Returns 1 when it matches, 0 when
// it differs, -1 when no complete reply came.
static int holds(Transfer *t, int n, const char *sent) {
    char got[VOICE_DATA_SIZE];
    midi_flush();
    t->last_differ = 0;
    t->last_no_reply = fetch_program(n, got) == nullptr;
    if (t->last_no_reply) return -1;
    for (int i = 0; i < VOICE_DATA_SIZE; i++)
        if ((got[i] ^ sent[i]) & 0x0F) t->last_differ |= 1u << i;
    return t->last_differ ? 0 : 1;
}

TransferStatus transfer_restore(const Bank *bank, Transfer *t) {
    if (start(t) != 0) return TRANSFER_BAD_RANGE;
    t->stored_again = 0;
    memset(t->differs, 0, sizeof t->differs);
    int keep_pace = midi_link.pace_ms;
    int rung = -1;  // auto_pace: the step of restore_paces_ms in use, -1 none
    if (t->check && t->auto_pace) midi_link.pace_ms = 0;
    TransferStatus status = TRANSFER_DONE;
    while (t->done < transfer_count(t)) {
        if (step(t)) {
            status = TRANSFER_STOPPED;
            break;
        }
        int n = t->program + t->done;
        const char *data = bank->data[t->first + t->done];
        t->last_differ = 0;
        t->last_no_reply = 0;
        send_program(n, data);
        t->done++;
        int stopped = store_pace(t->stop ? stop_in_pause : nullptr, t);
        if (stopped && t->done < transfer_count(t)) {
            if (t->progress) t->progress(t);
            status = TRANSFER_STOPPED;
            break;
        }
        if (!t->check) continue;
        int held = holds(t, n, data);
        // Stored again: once, or with auto_pace after each longer pause in turn.
        for (int again = 0; held == 0; again++) {
            int longer = t->auto_pace && rung + 1 < RESTORE_PACES;
            if (!longer && again > 0) break;
            if (longer) midi_link.pace_ms = restore_paces_ms[++rung];
            t->stored_again++;
            send_program(n, data);
            store_pace(nullptr, nullptr);
            held = holds(t, n, data);
        }
        if (held < 0) {
            status = TRANSFER_NO_REPLY;
            break;
        }
        if (!held) {
            t->differs[n] = 1;
            t->differ++;
        }
    }
    if (t->auto_pace) t->pace_ms = midi_link.pace_ms;
    midi_link.pace_ms = keep_pace;
    if (status == TRANSFER_DONE && t->progress) t->progress(t);
    if (status != TRANSFER_DONE) return status;
    return t->differ ? TRANSFER_DIFFER : TRANSFER_DONE;
}

TransferStatus transfer_verify(const Bank *bank, Transfer *t) {
    if (start(t) != 0) return TRANSFER_BAD_RANGE;
    midi_flush();
    for (; t->done < transfer_count(t); t->done++) {
        if (step(t)) return TRANSFER_STOPPED;
        char got[VOICE_DATA_SIZE];
        const char *sent = bank->data[t->first + t->done];
        t->last_differ = 0;
        t->last_no_reply = fetch_program(t->program + t->done, got) == nullptr;
        for (int i = 0; i < VOICE_DATA_SIZE && !t->last_no_reply; i++)
            if ((got[i] ^ sent[i]) & 0x0F) t->last_differ |= 1u << i;
        if (t->last_no_reply || t->last_differ) t->differ++;
    }
    if (t->progress) t->progress(t);
    return t->differ ? TRANSFER_DIFFER : TRANSFER_DONE;
}

// The signals that end the program, held off while a file is made beside a bank's name.
static const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
enum { ENDING_SIGNAL_COUNT = sizeof ending_signals / sizeof ending_signals[0] };

// The module's state: the ending signal that came while a file beside a bank's name
// existed, 0 when none.
static struct { volatile sig_atomic_t held; } writing = {.held = 0};

static void hold_signal(int sig) { writing.held = sig; }

// Begins a save of `form` at `path` in `mode`, then finishes it with voices first..last of
// *bank, or abandons it when bank is nullptr. While the temporary file exists an ending
// signal is only noted (by whichever thread takes it), then given again to the handler
// that was in place, once the file is gone: the screens' notes it and ends the program at
// its next look at the keys, the command line's default ends it at once. Returns BANK_SAVED
// or the refusal.
static BankSaveResult save_held(const char *path, BankSaveMode mode, BankForm form,
                                const Bank *bank, int first, int last) {
    struct sigaction hold = {};
    hold.sa_handler = hold_signal;
    sigemptyset(&hold.sa_mask);
    hold.sa_flags = SA_RESTART;  // the writes go on
    struct sigaction saved[ENDING_SIGNAL_COUNT];
    writing.held = 0;
    for (int i = 0; i < ENDING_SIGNAL_COUNT; i++) sigaction(ending_signals[i], &hold, &saved[i]);
    BankWriter writer;
    BankSaveResult result = bank_save_begin(&writer, path, mode, form);
    if (result == BANK_SAVED && bank) result = bank_save_finish(&writer, bank, first, last);
    if (result == BANK_SAVED && !bank) bank_save_abandon(&writer);
    for (int i = 0; i < ENDING_SIGNAL_COUNT; i++) sigaction(ending_signals[i], &saved[i], nullptr);
    if (writing.held) raise(writing.held);
    return result;
}

BankSaveResult transfer_try_name(const char *path, BankSaveMode mode, BankForm form) {
    return save_held(path, mode, form, nullptr, 0, 0);
}

BankSaveResult transfer_write(const char *path, const Bank *bank, int first, int last,
                              BankSaveMode mode, BankForm form) {
    return save_held(path, mode, form, bank, first, last);
}

TransferStatus transfer_fetch_out(Bank *bank, Transfer *t, const char *where) {
    TransferStatus fetched = transfer_fetch(bank, t);
    if (fetched == TRANSFER_DONE && transfer_fetched) transfer_fetched(bank, t, where);
    return fetched;
}

TransferStatus transfer_save(const char *path, BankSaveMode mode, BankForm form, Bank *bank,
                             Transfer *t) {
    if (start(t) != 0) return TRANSFER_BAD_RANGE;
    t->saved = transfer_try_name(path, mode, form);
    if (t->saved != BANK_SAVED) return TRANSFER_FILE;
    if (t->begin && t->begin(t) != 0) return TRANSFER_NOT_BEGUN;
    TransferStatus fetched = transfer_fetch_out(bank, t, path);
    if (fetched != TRANSFER_DONE) return fetched;
    t->saved = transfer_write(path, bank, t->first, t->last, mode, form);
    return t->saved == BANK_SAVED ? TRANSFER_DONE : TRANSFER_FILE;
}

const char *no_reply_text(int v, char *out, size_t size) {
    snprintf(out, size, "No reply from the synth for voice %d.", v);
    return out;
}

const char *save_stopped_text(char *out, size_t size) {
    snprintf(out, size, "Save stopped; no file written.");
    return out;
}

const char *load_stopped_text(int v, char *out, size_t size) {
    snprintf(out, size, "Load stopped after voice %d.", v);
    return out;
}
