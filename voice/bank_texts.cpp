// What the commands tell the user about bank files, the same on every screen and on the
// command line, and a record name as it is drawn.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "voice/bank_file.h"

const char bank_syx_names_note[] = ".syx files keep no names.";

const char *const bank_texts[BANK_TEXT_COUNT] = {
    "That file does not exist.",
    "That file cannot be opened.",
    "That file is not a voice bank file.",
    "That file is shorter than its header says.",
    "That file already exists.",
    "That file cannot be written.",
    "A voice of that range is missing from the file.",
    "That file is one the program keeps for itself.",
};
static_assert(sizeof bank_texts / sizeof bank_texts[0] == BANK_TEXT_COUNT);

const char *bank_source_refusal(BankStatus status) {
    if (status == BANK_OK) return nullptr;
    return bank_texts[status == BANK_CANNOT_OPEN ? BANK_TEXT_DOES_NOT_EXIST : BANK_TEXT_NOT_BANK];
}

// The sentence for an open that failed with `error` (an errno), into out (size bytes).
static void open_reason(int error, char *out, size_t size) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        snprintf(out, size, "%s", bank_texts[BANK_TEXT_DOES_NOT_EXIST]);
        break;
    case EACCES:
    case EPERM:
        snprintf(out, size, "That file cannot be opened: permission denied.");
        break;
    case ELOOP:
        snprintf(out, size, "That name is a loop of symbolic links.");
        break;
    case EISDIR:
        snprintf(out, size, "That is a folder, not a voice bank file.");
        break;
    default: {
        // The system's words, in lower case as the rest of the sentence.
        char why[96];
        snprintf(why, sizeof why, "%s", strerror(error));
        if (why[0] >= 'A' && why[0] <= 'Z' && !(why[1] >= 'A' && why[1] <= 'Z'))
            why[0] = (char)(why[0] - 'A' + 'a');
        snprintf(out, size, "That file cannot be opened: %s.", why);
    }
    }
}

const char *bank_read_refusal(BankStatus status, const BankFault *fault, char *out, size_t size) {
    if (status == BANK_NOT_BANK && fault && fault->kind == BANK_FAULT_TWICE) {
        snprintf(out, size, "Program %d appears twice in the file.", fault->program);
        return out;
    }
    int error = fault ? fault->error : 0;
    if ((status == BANK_CANNOT_OPEN && error) || (status == BANK_NOT_REGULAR && error == EISDIR)) {
        open_reason(error, out, size);
        return out;
    }
    if (status == BANK_NOT_BANK && error == EFBIG) {
        snprintf(out, size, "That is larger than the %d MiB a bank can be.", BANK_STREAM_MAX >> 20);
        return out;
    }
    const char *text = bank_source_refusal(status);
    if (!text) return nullptr;
    snprintf(out, size, "%s", text);
    return out;
}

const char *bank_fault_text(const BankFault *fault, char *out, size_t size) {
    static const char *const what[BANK_FAULT_COUNT] = {
        "",
        "is outside any message",
        "cuts a message short",
        "ends a program dump that is not 37 bytes long",
        "is no program number 0 to 99",
        "is no nibble in a program dump",
        "starts a second dump of program %d",
        "no program dump is whole in it",
    };
    static_assert(sizeof what / sizeof what[0] == BANK_FAULT_COUNT);
    out[0] = 0;
    if (!fault || fault->kind <= BANK_FAULT_NONE || fault->kind >= BANK_FAULT_COUNT) return out;
    if (fault->kind == BANK_FAULT_NO_DUMP) {
        snprintf(out, size, "%s", what[fault->kind]);
        return out;
    }
    int n = snprintf(out, size, "byte %ld (0x%02X) ", fault->at, fault->byte & 0xFF);
    if (n > 0 && (size_t)n < size)
        snprintf(out + n, size - (size_t)n, what[fault->kind], fault->program);
    return out;
}

const char *bank_short_refusal(BankForm form) {
    return bank_texts[form == BANK_FORM_SYX ? BANK_TEXT_LACKS : BANK_TEXT_SHORT];
}

const char *bank_save_refusal(BankSaveResult result) {
    switch (result) {
    case BANK_SAVED:
        return nullptr;
    case BANK_SAVE_EXISTS:
        return bank_texts[BANK_TEXT_EXISTS];
    case BANK_SAVE_CANNOT_CREATE:
        return bank_texts[BANK_TEXT_CANNOT_OPEN];
    case BANK_SAVE_OWN:
        return bank_texts[BANK_TEXT_OWN];
    default:
        return bank_texts[BANK_TEXT_CANNOT_WRITE];
    }
}

void bank_name_shown(const char *name, char *shown) {
    int i = 0;
    for (; i < BANK_NAME_SIZE && name[i]; i++) {
        unsigned char c = (unsigned char)name[i];
        shown[i] = c < 0x20 || c == 0x7F ? ' ' : (char)c;
    }
    shown[i] = 0;
}
