// Transfers of ranges of programs between the synthesizer and a bank in memory: the one
// fetch, store and verify loop beneath the screens' Save Synth, Load Synth and Edit
// Synth and the command line's backup, restore and --verify, and the one way a fetched
// range becomes a bank file (fetch first, then write the bank whole).
//
// A face (a screen, the command line) takes part through two hooks of its Transfer: the
// progress hook, called before the first voice and after each one, and the stop hook,
// asked before each voice and during the pause after each store. Retries are
// fetch_program's; the pause after each store is store_program's (store_pace).
#pragma once

#include <cstddef>
#include <cstdint>

#include "voice/bank_file.h"

// How a transfer ended.
enum TransferStatus {
    TRANSFER_DONE,       // every voice of the range went through
    TRANSFER_STOPPED,    // the stop hook ended it before voice first + done
    TRANSFER_NO_REPLY,   // fetch: program first + done gave no complete reply
    TRANSFER_DIFFER,     // verify: `differ` programs do not hold what was sent
    TRANSFER_FILE,       // save: the file refused the bank (`saved` says how)
    TRANSFER_NOT_BEGUN,  // save: the begin hook gave it up
    TRANSFER_BAD_RANGE,  // the range or its programs lie outside 0 to 99: nothing was done
    TRANSFER_STATUS_COUNT
};

// One transfer of the bank's voices first..last to or from the synthesizer's programs
// program..program + (last - first). The caller fills the request and the hooks by
// field name (the hooks may be left out); the transfer fills the rest as it goes, so the
// hooks see how far it is. Every transfer below returns TRANSFER_BAD_RANGE, doing nothing,
// for a range or programs outside 0 to 99.
struct Transfer {
    int first, last;  // the bank's voices, 0 <= first <= last <= 99
    int program;      // the synthesizer's program of voice first, last - first + program <= 99
    // nullptr, or called once before the first MIDI byte of a save, once its file's name
    // was found able to take the bank; a result of -1 gives the save up.
    int (*begin)(const Transfer *t) = nullptr;
    // nullptr, or called before the first voice (done 0) and after each voice (done 1 to
    // the count); after a verified voice, last_differ and last_no_reply say how it was.
    void (*progress)(const Transfer *t) = nullptr;
    // nullptr, or asked before each voice (done 0 to the count - 1); 1 stops the transfer
    // there, 0 goes on. A store also asks it every MIDI_PACE_SLICE_MS of the pause after
    // each voice (done already counting that voice): 1 ends the pause, and the transfer
    // with it after that voice.
    int (*stop)(const Transfer *t) = nullptr;
    // save: 1 when the voices fetched are to be named by transfer_fetched (the names it
    // knows for them), 0 to keep them blank.
    int name_voices = 0;
    // nullptr, or the face's own state, for its hooks; the transfer never looks at it.
    void *ctx = nullptr;
    // restore: 1 when each stored voice is asked for back at once and stored again when
    // it differs; 1 with auto_pace too: the pause is found as the run goes (transfer_restore).
    int check = 0;
    int auto_pace = 0;

    int done = 0;              // voices through so far
    int differ = 0;            // verify: programs so far that differ or gave no reply
    uint32_t last_differ = 0;  // verify: bit i set when nibble i of the voice just done differs
    int last_no_reply = 0;     // verify: 1 when the voice just done gave no complete reply
    BankSaveResult saved = BANK_SAVED;  // save: what the file came to
    int stored_again = 0;  // restore: voices stored a second time (or more, with auto_pace)
    int pace_ms = 0;       // restore with auto_pace: the pause that held (the latest tried)
    unsigned char differs[BANK_SLOTS] = {};  // restore: 1 at each program that still differs
};

// The number of voices of the transfer's range.
int transfer_count(const Transfer *t);

// Fetches programs program.. into bank->data[first..last] after one flush of the input,
// each with fetch_program's retries, each under a blank name (31 spaces and a NUL) and
// marked whole; bank->first and last become the range, every other slot is left as it
// was. Returns TRANSFER_DONE, TRANSFER_STOPPED, or TRANSFER_NO_REPLY (the fetch ends at
// that voice, whose slot holds what the last parse left).
TransferStatus transfer_fetch(Bank *bank, Transfer *t);

// Stores bank->data[first..last] as programs program.. as store_program does (paced), no
// flush before. A stop during the pause after a voice ends it there, and the transfer
// after that voice as a stop before the next voice does (the progress hook called first);
// one during the pause after the last voice only ends that pause. Returns TRANSFER_DONE
// or TRANSFER_STOPPED.
TransferStatus transfer_store(const Bank *bank, Transfer *t);

// The pauses transfer_restore tries, one after another, when a store does not hold with
// the pause before (after none at first).
enum { RESTORE_PACES = 6 };
extern const int restore_paces_ms[RESTORE_PACES];

// Stores bank->data[first..last] as programs program.. as transfer_store does. With
// t->check, each voice is asked for back after its pause and compared by the low four
// bits; one that differs is stored once more and asked for again, and one that still
// differs counts in t->differ and is marked in t->differs (at its program); after each
// voice checked, t->last_differ and t->last_no_reply say how it was, as in a verify. With
// t->auto_pace too, the run starts with no pause, and each voice that differs is stored
// again after the next longer pause of restore_paces_ms until it holds or they run out
// (once they have run out, once more after the longest); the pause that held stays for
// the rest of the run (t->pace_ms). A voice asked for that
// gives no complete reply ends the run there (t->done counts it). Returns TRANSFER_DONE,
// TRANSFER_DIFFER (some still differ), TRANSFER_NO_REPLY or TRANSFER_STOPPED.
TransferStatus transfer_restore(const Bank *bank, Transfer *t);

// Asks for programs program.. back after one flush of the input and compares each with
// bank->data[first..last], by the low four bits. Returns TRANSFER_DONE when all match,
// TRANSFER_DIFFER when some do not (or gave no reply), TRANSFER_STOPPED.
TransferStatus transfer_verify(const Bank *bank, Transfer *t);

// transfer_fetch, then, once every voice of the range has come, the fetched hook with
// `where`, the name of the way out the bank is to take (a file, or a stream the caller
// writes). Returns what transfer_fetch ended with.
TransferStatus transfer_fetch_out(Bank *bank, Transfer *t, const char *where);

// Makes `path` take a bank of `form` written in `mode`, for a moment (a temporary file
// beside it made and removed again), so that a name that can take no bank is told before
// anything is fetched. Returns BANK_SAVED, or what bank_save_begin refused with.
BankSaveResult transfer_try_name(const char *path, BankSaveMode mode, BankForm form);

// Writes voices first..last of *bank into `path` whole (bank_save_begin and _finish), with
// the signals that end the program held off meanwhile: the temporary file exists only
// for the write, and a signal that comes during it acts once it is done. Returns
// BANK_SAVED or the refusal.
BankSaveResult transfer_write(const char *path, const Bank *bank, int first, int last,
                              BankSaveMode mode, BankForm form);

// The save of a range into a bank file: transfer_try_name, the begin hook, then
// transfer_fetch_out into *bank for `path`, then transfer_write. No file is made while the voices
// come, so nothing is left beside the name when the program is ended meanwhile. Returns
// TRANSFER_DONE, TRANSFER_FILE (t->saved), TRANSFER_NOT_BEGUN, or what transfer_fetch
// ended with.
TransferStatus transfer_save(const char *path, BankSaveMode mode, BankForm form, Bank *bank,
                             Transfer *t);

// nullptr, or called by transfer_fetch_out (for transfer_save too) once every voice of the
// range has come and before the bank is written to `path`: what each program held at that moment
// (the voice library's snapshot hangs here; the program's entry wires it). When t->name_voices, it
// may give the voices of bank->names[first..last] their names.
extern void (*transfer_fetched)(Bank *bank, const Transfer *t, const char *path);

// What the transfers tell the user, the same on the screens and on the command line. Each
// writes its sentence into out (size bytes) and returns out: "No reply from the synth for
// voice v." when fetch_program gave up on program v; "Save stopped; no file written." when
// a fetch of voices was stopped; "Load stopped after voice v." when a run of stores was
// stopped after voice v.
const char *no_reply_text(int v, char *out, size_t size);
const char *save_stopped_text(char *out, size_t size);
const char *load_stopped_text(int v, char *out, size_t size);
