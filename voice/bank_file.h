// Bank files: the one place that opens, checks, positions, reads and writes them, in both
// of their forms. The commands decide only what to tell the user and whether to refuse or
// go on.
//
// A bank is a range first..last of voices (0 to 99), each a 32-byte name and 32 nibbles.
//
// A voice bank file holds it with names: a two-line text header with the first and last
// voice numbers, then one 64-byte record per voice of that range. The record of voice v
// lies at offset VOICE_HEADER_SIZE + (v - first) * VOICE_RECORD_SIZE and holds the name
// and the 32 data bytes of a packed voice (one nibble in the low 4 bits of each). Each
// header line is one or two decimal digits, right-aligned in two characters, and a line
// feed.
//
// A .syx file holds it as the instrument's own program dumps, F0 01 05 pp, 32 bytes each
// 00 to 0F, F7, one per program in any order, without names; the programs between the
// lowest and the highest that have no dump are missing. Other complete system-exclusive
// messages between the dumps are skipped, MIDI real-time bytes (F8 to FF) anywhere too,
// and so are padding after the last message (NUL, CR, LF, space, tab) and a message cut
// short by the end of the file. A voice read from a dump holds its data as received from
// the instrument (each byte ORed with 0x40). The two forms are told apart by content: a
// .syx file starts with F0.
#pragma once

#include <cstddef>
#include <cstdio>

enum {
    BANK_SLOTS = 100,       // voice numbers 0 to 99
    BANK_NAME_SIZE = 32,    // a record's name bytes
    BANK_DATA_SIZE = 32,    // a record's data bytes
    BANK_PATH_SIZE = 4096,  // room for a file's path and the name of a file made beside it
    SYX_DUMP_SIZE = 37,     // F0 01 05 pp, 32 nibbles, F7
};

enum { VOICE_HEADER_SIZE = 6, VOICE_RECORD_SIZE = 64 };  // a voice bank file's header and record

// The two forms of a bank file.
enum BankForm { BANK_FORM_RECORDS, BANK_FORM_SYX, BANK_FORM_COUNT };

// What opening a bank file found.
enum BankStatus {
    BANK_OK,           // a bank: open, header read (its records may be cut short)
    BANK_CANNOT_OPEN,  // the name could not be opened in the mode asked (errno tells why)
    BANK_NOT_REGULAR,  // the name is a folder, a device, a FIFO or another non-regular file
    BANK_NOT_BANK,     // a regular file whose bytes are no bank: a header no bank has, or
                       // a header without a single record byte after it
    BANK_EMPTY,        // a regular file of no bytes at all (open: a new bank may go in it)
    BANK_STATUS_COUNT
};

// Why a file that starts like a .syx file is no bank.
enum BankFaultKind {
    BANK_FAULT_NONE,
    BANK_FAULT_OUTSIDE,      // a byte outside any message
    BANK_FAULT_CUT,          // a status byte inside a message
    BANK_FAULT_DUMP_LENGTH,  // the end byte of a program dump that is not 37 bytes long
    BANK_FAULT_PROGRAM,      // a program dump's program number above 99
    BANK_FAULT_NOT_NIBBLE,   // a program dump's data byte above 0F
    BANK_FAULT_TWICE,        // the start of a second dump of one program
    BANK_FAULT_NO_DUMP,      // the end of a file without a whole program dump
    BANK_FAULT_COUNT
};

// The first fault of a .syx file: its kind, the offset and value of the byte (-1 for
// none), and for BANK_FAULT_TWICE the program. And why a name held no bank at all, for
// the reason told: the errno of an open that failed (BANK_CANNOT_OPEN), EISDIR for a
// folder (BANK_NOT_REGULAR), EFBIG for a stream beyond BANK_STREAM_MAX (BANK_NOT_BANK);
// 0 when there is none to tell.
struct BankFault {
    BankFaultKind kind;
    long at;
    int byte;
    int program;
    int error;
};

// An open bank file.
struct BankFile {
    FILE *fp;  // the stream, nullptr when closed
    BankForm form;
    int first;                 // the voice range: 0 <= first <= last <= 99 once open (the header's,
    int last;                  // or the dumps')
    long length;               // the file's length in bytes, kept up to date by the writes below
    long dump_at[BANK_SLOTS];  // .syx: the offset of program v's dump, -1 when the file lacks it
    long dump_span[BANK_SLOTS];  // .syx: its bytes from F0 to F7, real-time bytes among them
    long syx_end;                // .syx: the offset after the last whole message
    BankFault fault;             // what made the file no bank (BANK_NOT_BANK)
    char path[BANK_PATH_SIZE];   // the name it was opened by, "" for a stream attached
};

// How a bank file is opened: for reading, or for update (reading and writing in place).
enum BankMode { BANK_READ, BANK_UPDATE, BANK_MODE_COUNT };

// Opens `path` in `mode` and checks its header. Only a regular file (or a link to one)
// is opened, and without waiting on it, so a FIFO or a device can never hold the program.
// Returns BANK_OK or BANK_EMPTY with the file open in *bf; any other status with
// bf->fp nullptr.
BankStatus bank_open(BankFile *bf, const char *path, BankMode mode);

// Takes the already open stream fp (positioned at its start) as a bank: measures it and
// checks its header, or every message of a .syx file. Returns BANK_OK (a voice bank
// file's stream just after its header), BANK_EMPTY,
// BANK_NOT_BANK, or BANK_NOT_REGULAR when fp is not a regular file or cannot be measured.
// bf->fp is fp in every case; closing it stays the caller's.
BankStatus bank_attach(BankFile *bf, FILE *fp);

// Creates `path` as a new, empty file (never one that exists) and holds it open in *bf as
// a bank of no voices. Returns BANK_EMPTY, or BANK_CANNOT_OPEN with bf->fp nullptr.
BankStatus bank_create(BankFile *bf, const char *path);

// Closes the stream if open. Returns 0, or -1 when the close reported a failure.
int bank_close(BankFile *bf);

// The byte offset of the record of voice v (voice bank files).
long bank_record_offset(const BankFile *bf, long v);

// 1 when the records of voices from..to are all named by the header and lie whole within
// the file (an empty range, from above to, needs none), else 0. A .syx file holds every
// voice of its range.
int bank_holds(const BankFile *bf, long from, long to);

// 1 when at least one voice of the header's range has its whole record in the file.
int bank_holds_any(const BankFile *bf);

// Puts the stream at the record of voice v (voice bank files). Returns 0, or -1 when it
// cannot be put there.
int bank_seek(BankFile *bf, long v);

// Reads voice v (first <= v <= last) of either form: 32 name bytes into name and 32 data
// bytes into data (either may be nullptr). A record byte past the end of the file is
// stored as 0xFF; a voice of a .syx file has a blank name (31 spaces and a NUL). Returns
// 0, or -1 when v is outside the range or cannot be reached.
int bank_read_voice(BankFile *bf, int v, char *name, char *data);

// Reads the record at the stream's position: 32 name bytes into name and 32 data bytes
// into data (either may be nullptr to skip its bytes). A byte past the end of the file is
// stored as 0xFF.
void bank_read_record(FILE *fp, char *name, char *data);

// Writes a record at the stream's position: the 32 bytes of name, then the 32 of data.
// Returns 0, or -1 when the stream did not take them (a buffered stream may report a
// failure only when flushed, which the caller checks).
int bank_write_record(FILE *fp, const char *name, const char *data);

// Reads one header line (at most 9 characters, up to its line feed) as a decimal number;
// a line without digits, or none at all, gives 0.
int read_number(FILE *fp);

// Writes the two header lines with "%2s\n". Returns 0, or -1 when a number is outside
// 0..99 (nothing is written) or the write failed.
int write_voice_header(FILE *fp, int first, int last);

// 1 when voice v (first <= v <= last + 1, v at most 99) can be stored without leaving a
// gap: its record would begin within the file, or the file is .syx. Else 0.
int bank_can_store(const BankFile *bf, int v);

// Writes voice v in place (as bank_can_store allows), flushed; a voice just after the last
// is appended, and a voice bank file's header then rewritten to count it. A .syx file
// takes the voice's dump (nibbles ANDed with 0x0F) and not its name (which may be
// nullptr): over its old dump, real-time bytes among it kept, or for a program the file
// lacks after its last whole message, in the place of what followed it. Returns 0, or -1
// when refused or when the file did not take the bytes: the file is then as it was (what
// a failed write covered put back, what it added cut off).
int bank_store(BankFile *bf, int v, const char *name, const char *data);

// Writes program p's dump of data (each byte ANDed with 0x0F) at the stream's position.
// Returns 0, or -1 when the stream did not take it.
int bank_write_dump(FILE *fp, int p, const char *data);

// The form a bank written to `path` takes: that of the file there when it has bytes
// (.syx when its first is F0), else .syx for a name ending in ".syx" in any case, else
// the voice bank form.
BankForm bank_form_for(const char *path);

// A bank in memory: the voices first..last (within 0 to 99; first > last when it holds
// none), each a 32-byte name and 32 data bytes, indexed by voice number.
struct Bank {
    int first, last;
    char names[BANK_SLOTS][BANK_NAME_SIZE];
    char data[BANK_SLOTS][BANK_DATA_SIZE];
    unsigned char whole[BANK_SLOTS];  // 1 when the voice's record is whole in its file
    BankForm form;                    // the form of the file it was read from
};

// Reads every voice of the open file's range into *bank, each from its record's offset;
// every other slot is left all zero. A record cut short or missing is left all zero and
// marked not whole.
void bank_read_all(BankFile *bf, Bank *bank);

// Reads the bank file `path` whole into *bank, in either form (*form, when not nullptr,
// tells which; *fault, when not nullptr, what made it no bank). Returns BANK_OK, or the
// status of a file that bank_open refuses (BANK_EMPTY too: a file of no bytes holds no
// bank).
BankStatus bank_load(const char *path, Bank *bank, BankForm *form = nullptr,
                     BankFault *fault = nullptr);
// Reads the bank file `path` as bank_load does, without telling bank_seen: for the hook
// itself, and for a reader that records what it reads in its own way.
BankStatus bank_load_unseen(const char *path, Bank *bank, BankFault *fault = nullptr);

enum { BANK_STREAM_MAX = 1 << 20 };  // the most bytes read from a pipe or a terminal

// Reads a bank that the command line names, as bank_load does, but for what the screens
// refuse: "-" is standard input, and a pipe, a FIFO, a terminal or a device is read whole
// (a FIFO waits for its writer, as cat does), up to BANK_STREAM_MAX bytes, and judged by
// its content. Returns as bank_load does; BANK_NOT_BANK for a stream longer than
// BANK_STREAM_MAX, BANK_NOT_REGULAR for a folder, BANK_CANNOT_OPEN for a stream that cannot
// be read.
BankStatus bank_load_named(const char *path, Bank *bank, BankForm *form = nullptr,
                           BankFault *fault = nullptr);

// Writes voices first..last (0 <= first <= last <= 99) of *bank to the stream fp in
// `form`, as a saved file holds them: the header and the records, or one dump per voice.
// Returns 0, or -1 when fp did not take them (a buffered stream may tell it only when
// flushed, which the caller checks).
int bank_write_bank(FILE *fp, BankForm form, const Bank *bank, int first, int last);

// How a whole bank is written: as a new file that must not exist (nor come to exist
// while it is written); over a file whose old contents it replaces; or over a file whose
// voices it replaces, a .syx file keeping the other messages it held (other devices',
// after the dumps, in their order).
enum BankSaveMode { BANK_SAVE_NEW, BANK_SAVE_REPLACE, BANK_SAVE_UPDATE, BANK_SAVE_MODE_COUNT };

// What writing a whole bank came to.
enum BankSaveResult {
    BANK_SAVED,
    BANK_SAVE_EXISTS,         // new: the name is taken (or was taken while writing)
    BANK_SAVE_CANNOT_CREATE,  // no file can be made there (nothing was written)
    BANK_SAVE_FAILED,         // a write failed; the name holds what it held before
    BANK_SAVE_OWN,            // the name is a file of the program's own (bank_own_file)
    BANK_SAVE_RESULT_COUNT
};

// A whole bank on its way to disk. The bytes go to a temporary file beside the file
// named (beside a link's target, for a name that is a symbolic link), which takes the
// name only once every byte is on disk: a new name with link(2), which never replaces a
// file; an old one with rename(2). So the name holds the old file or the whole new one,
// whenever the program is stopped. Where no temporary file can be made but a file to be
// replaced can be written, it is rewritten in place: the room for the new contents taken
// first, the new bytes written over the old and synced, the old ones after them cut off
// only then; on any failure the old bytes are put back, so the file holds the old
// contents or the new ones, byte for byte.
struct BankWriter {
    FILE *fp;  // the file being written, nullptr when none
    BankSaveMode mode;
    BankForm form;
    int in_place;                 // 1 when the file itself is rewritten
    char target[BANK_PATH_SIZE];  // the file that takes the bytes in the end
    char tmp[BANK_PATH_SIZE];     // the temporary file, "" when none
};

// Makes the file to write a bank of `form` into. Returns BANK_SAVED when ready;
// BANK_SAVE_EXISTS for a new name that is taken; BANK_SAVE_CANNOT_CREATE when nothing can
// be written there (or, to replace, when the name is not a regular file or a link to one);
// BANK_SAVE_OWN, new or not, for one of the program's own files (bank_own_file).
BankSaveResult bank_save_begin(BankWriter *w, const char *path, BankSaveMode mode, BankForm form);
// Writes voices first..last (0 <= first <= last <= 99) of *bank in the writer's form: the
// header and the records, or one dump per voice. Then puts the file in place. Returns BANK_SAVED,
// BANK_SAVE_EXISTS (a new name taken meanwhile) or BANK_SAVE_FAILED; the temporary file is gone in
// every case.
BankSaveResult bank_save_finish(BankWriter *w, const Bank *bank, int first, int last);
// Gives up a save that was begun: the temporary file is removed, nothing is put in place.
void bank_save_abandon(BankWriter *w);
// bank_save_begin in the form bank_form_for gives, then bank_save_finish.
BankSaveResult bank_save(const char *path, const Bank *bank, int first, int last,
                         BankSaveMode mode);

// Checkpoint of bank_save_finish, for tests; nullptr in the program. When set, it is called
// before each write with the number of bytes written so far, and once more with the total
// after every byte is flushed to disk, just before the file is put in place. A result of
// -1 makes that step fail as a write error would.
extern int (*bank_save_checkpoint)(long written);

// The files the program holds as its own (the voice library, the instrument's memory, the
// settings file, the file a command reads from), which no output may take: not by their
// names, nor through a link, nor as a hard link of one (the same device and inode); for a
// file with a journal, not the names its journal files have ("-wal", "-shm", "-journal"
// after its own), there or not. `what` says what it is ("the voice library"), `journal`
// what its journal files are (nullptr: it has none). Returns 0 (nothing done for an empty
// path), or -1 when no more can be held.
int bank_own_add(const char *path, const char *what, const char *journal);
// Forgets every file added.
void bank_own_clear();
// The sentence an output to `path` is refused with when it would take one of them
// ("That file is the voice library."), or nullptr when it takes none.
const char *bank_own_file(const char *path);
// The same for the stream open as `fd` (standard output sent into a file): the sentence
// when it is a regular file that is one of them (not a journal file not there), or
// nullptr.
const char *bank_own_stream(int fd);

// nullptr, or told of each bank file the program has read or written, by the name it was
// opened or written by, with the bank the file holds when the teller has it in memory:
// after bank_load read a bank there (`bank` what it read), after bank_save_finish put a
// whole bank in place (`bank` what the file now holds, as a read of it would give); after
// bank_open found a bank there (BANK_OK) and after bank_store stored a voice in it, with
// `bank` nullptr. The voice library hangs here (the program's entry wires it); for a
// nullptr bank it may read the file with bank_load_unseen.
extern void (*bank_seen)(const char *path, const Bank *bank);

// The sentences the commands tell the user about a bank file, the same on every screen
// and on the command line.
enum BankText {
    BANK_TEXT_DOES_NOT_EXIST,  // "That file does not exist."
    BANK_TEXT_CANNOT_OPEN,     // "That file cannot be opened."
    BANK_TEXT_NOT_BANK,        // "That file is not a voice bank file."
    BANK_TEXT_SHORT,           // "That file is shorter than its header says."
    BANK_TEXT_EXISTS,          // "That file already exists."
    BANK_TEXT_CANNOT_WRITE,    // "That file cannot be written."
    BANK_TEXT_LACKS,           // "A voice of that range is missing from the file."
    BANK_TEXT_OWN,             // "That file is one the program keeps for itself."
    BANK_TEXT_COUNT
};
extern const char *const bank_texts[BANK_TEXT_COUNT];

// What a command tells the user when the file it is to read a bank from opened with
// `status`: "That file does not exist." when it could not be opened, "That file is not a
// voice bank file." for anything that is no bank (a folder, a device, an empty file, bytes
// of another kind); nullptr for BANK_OK.
const char *bank_source_refusal(BankStatus status);

// The same for a file opened with `status` whose fault is *fault (nullptr: none), written
// into out (size bytes), with the real reason where the fault holds one: "That file
// cannot be opened: permission denied.", "That is a folder, not a voice bank file.", "That
// name is a loop of symbolic links.", "That is larger than the 1 MiB a bank can be.",
// "That file cannot be opened: ..." for another failure of the system ("That file does
// not exist." stays for a name that is not there); "Program n appears twice in the file."
// for a .syx file that holds a program twice. Returns out, or nullptr for BANK_OK.
const char *bank_read_refusal(BankStatus status, const BankFault *fault, char *out, size_t size);

// Where and why a .syx file is no bank, for the command line: "byte 3701 (0x41) is outside
// any message", or "" when *fault tells nothing. Writes into out (size bytes); returns out.
const char *bank_fault_text(const BankFault *fault, char *out, size_t size);

// What a command tells the user when writing a whole bank (bank_save_begin or
// bank_save_finish) came to `result`: "That file already exists." for a name taken,
// "That file cannot be opened." when nothing could be made there, "That file cannot be
// written." for a write that failed, "That file is one the program keeps for itself." for
// one of its own; nullptr for BANK_SAVED.
const char *bank_save_refusal(BankSaveResult result);

// What a command tells the user when a range it needs reaches a voice that a file of
// `form` lacks: "That file is shorter than its header says." for a voice bank file, "A
// voice of that range is missing from the file." for a .syx file (which has no header).
const char *bank_short_refusal(BankForm form);

// What the window says, once, where named voices go into a .syx file.
extern const char bank_syx_names_note[];

// Copies a record name (up to its first NUL, at most 32 bytes) into shown[33] as it is
// drawn: NUL-terminated, every control byte (below 0x20, and 0x7F) as a space, so that no
// name can move the lines around it.
void bank_name_shown(const char *name, char *shown);
