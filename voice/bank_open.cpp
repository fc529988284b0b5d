// Bank files opened, checked and positioned, in either form: a voice read from its
// record or its dump, a whole bank read into memory, from a file or from a stream the
// command line names, and the form a bank written to a name takes. Files are always
// opened in binary mode.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "voice/bank_internal.h"

void bank_clear(BankFile *bf, FILE *fp) {
    bf->fp = fp;
    bf->path[0] = 0;
    bf->form = BANK_FORM_RECORDS;
    bf->first = bf->last = 0;
    bf->length = 0;
    bf->syx_end = 0;
    bf->fault = {.kind = BANK_FAULT_NONE, .at = -1, .byte = -1, .program = -1, .error = 0};
}

BankStatus bank_attach(BankFile *bf, FILE *fp) {
    bank_clear(bf, fp);
    struct stat st;
    int fd = fileno(fp);
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) return BANK_NOT_REGULAR;
    if (fseek(fp, 0, SEEK_END) != 0 || (bf->length = ftell(fp)) < 0) return BANK_NOT_REGULAR;
    rewind(fp);
    if (bf->length == 0) return BANK_EMPTY;
    // A .syx file starts with F0, real-time bytes before it aside.
    int c;
    while ((c = getc(fp)) != EOF && bank_real_time(c)) {
    }
    rewind(fp);
    if (c == SYX_START) {
        bf->form = BANK_FORM_SYX;
        return bank_scan_syx(bf, nullptr, nullptr);
    }
    unsigned char header[VOICE_HEADER_SIZE];
    if (fread(header, 1, sizeof header, fp) != sizeof header) return BANK_NOT_BANK;
    int first = bank_header_line(header);
    int last = bank_header_line(header + 3);
    // A header names at least one record, so a bank has bytes after it.
    if (first < 0 || last < first || bf->length <= VOICE_HEADER_SIZE) return BANK_NOT_BANK;
    bf->first = first;
    bf->last = last;
    return BANK_OK;
}

void (*bank_seen)(const char *path, const Bank *bank) = nullptr;

// bank_open without telling bank_seen.
static BankStatus open_unseen(BankFile *bf, const char *path, BankMode mode) {
    bank_clear(bf, nullptr);
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        bf->fault.error = S_ISDIR(st.st_mode) ? EISDIR : 0;
        return BANK_NOT_REGULAR;
    }
    // Without waiting: a name that turned into a FIFO since the check must not block.
    int flags = (mode == BANK_UPDATE ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = open(path, flags);
    if (fd < 0) {
        bf->fault.error = errno;
        return BANK_CANNOT_OPEN;
    }
    FILE *fp = nullptr;
    BankStatus status = BANK_NOT_REGULAR;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) goto fail;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    status = BANK_CANNOT_OPEN;
    fp = fdopen(fd, mode == BANK_UPDATE ? "rb+" : "rb");
    if (!fp) {
        bf->fault.error = errno;
        goto fail;
    }
    status = bank_attach(bf, fp);
    if (status != BANK_OK && status != BANK_EMPTY) goto fail;
    snprintf(bf->path, sizeof bf->path, "%s", path);
    return status;
fail:
    if (fp)
        fclose(fp);
    else
        close(fd);
    bf->fp = nullptr;
    return status;
}

BankStatus bank_create(BankFile *bf, const char *path) {
    bank_clear(bf, nullptr);
    bf->fp = fopen(path, "wbx");
    snprintf(bf->path, sizeof bf->path, "%s", bf->fp ? path : "");
    return bf->fp ? BANK_EMPTY : BANK_CANNOT_OPEN;
}

int bank_close(BankFile *bf) {
    int r = 0;
    if (bf->fp && fclose(bf->fp) != 0) r = -1;
    bf->fp = nullptr;
    return r;
}

long bank_record_offset(const BankFile *bf, long v) {
    return VOICE_HEADER_SIZE + VOICE_RECORD_SIZE * (v - bf->first);
}

int bank_holds(const BankFile *bf, long from, long to) {
    if (from > to) return 1;
    if (from < bf->first || to > bf->last) return 0;
    if (bf->form == BANK_FORM_RECORDS) return bank_record_offset(bf, to + 1) <= bf->length;
    for (long v = from; v <= to; v++)
        if (bf->dump_at[v] < 0) return 0;
    return 1;
}

int bank_holds_any(const BankFile *bf) {
    if (bf->form == BANK_FORM_RECORDS) return bank_holds(bf, bf->first, bf->first);
    for (int v = bf->first; v <= bf->last; v++)
        if (bank_holds(bf, v, v)) return 1;
    return 0;
}

int bank_seek(BankFile *bf, long v) {
    if (!bf->fp) return -1;
    rewind(bf->fp);
    return fseek(bf->fp, bank_record_offset(bf, v), SEEK_SET) == 0 ? 0 : -1;
}

int bank_read_voice(BankFile *bf, int v, char *name, char *data) {
    if (!bf->fp || v < bf->first || v > bf->last) return -1;
    if (bf->form == BANK_FORM_RECORDS) {
        if (bank_seek(bf, v) != 0) return -1;
        bank_read_record(bf->fp, name, data);
        return 0;
    }
    return bank_read_dump(bf, v, name, data);
}

void bank_read_all(BankFile *bf, Bank *bank) {
    memset(bank, 0, sizeof *bank);
    bank->form = bf->form;
    bank->first = bf->first;
    bank->last = bf->last;
    if (bank->first > bank->last) return;
    if (bf->form == BANK_FORM_SYX) {
        for (int n = bank->first; n <= bank->last; n++)
            bank->whole[n] = bank_read_voice(bf, n, bank->names[n], bank->data[n]) == 0;
        return;
    }
    if (bank_seek(bf, bank->first) != 0) return;
    for (int n = bank->first; n <= bank->last; n++) {
        if (!bank_holds(bf, n, n)) break;  // this record and every one after it are cut
        bank_read_record(bf->fp, bank->names[n], bank->data[n]);
        bank->whole[n] = 1;
    }
}

// bank_load, telling bank_seen of what it read when `seen`.
static BankStatus load(const char *path, Bank *bank, BankForm *form, BankFault *fault, int seen) {
    BankFile bf;
    BankStatus status = open_unseen(&bf, path, BANK_READ);
    if (status == BANK_OK) bank_read_all(&bf, bank);
    if (form) *form = bf.form;
    if (fault) *fault = bf.fault;
    bank_close(&bf);
    if (status == BANK_OK && seen && bank_seen) bank_seen(path, bank);
    return status;
}

BankStatus bank_load(const char *path, Bank *bank, BankForm *form, BankFault *fault) {
    return load(path, bank, form, fault, 1);
}

BankStatus bank_load_unseen(const char *path, Bank *bank, BankFault *fault) {
    return load(path, bank, nullptr, fault, 0);
}

BankStatus bank_open(BankFile *bf, const char *path, BankMode mode) {
    BankStatus status = open_unseen(bf, path, mode);
    if (status == BANK_OK && bank_seen) bank_seen(path, nullptr);
    return status;
}

// Reads what fd gives, to its end, into buf (size bytes). Returns the number of bytes
// read, size when there were more, or -1 when a read failed.
static long read_whole(int fd, char *buf, long size) {
    long got = 0;
    while (got < size) {
        ssize_t n = read(fd, buf + got, (size_t)(size - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += n;
    }
    return got;
}

BankStatus bank_load_named(const char *path, Bank *bank, BankForm *form, BankFault *fault) {
    static char bytes[BANK_STREAM_MAX + 1];
    struct stat st;
    int is_stdin = strcmp(path, "-") == 0;
    if (form) *form = BANK_FORM_RECORDS;
    BankFault none = {.kind = BANK_FAULT_NONE, .at = -1, .byte = -1, .program = -1, .error = 0};
    if (!fault) fault = &none;
    *fault = none;
    if (!is_stdin && (stat(path, &st) != 0 || S_ISREG(st.st_mode)))
        return bank_load(path, bank, form, fault);
    if (!is_stdin && S_ISDIR(st.st_mode)) {
        fault->error = EISDIR;
        return BANK_NOT_REGULAR;
    }
    BankStatus status = BANK_CANNOT_OPEN;
    BankFile bf = {};
    FILE *fp = nullptr;
    int fd = is_stdin ? STDIN_FILENO : open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    long n = fd < 0 ? -1 : read_whole(fd, bytes, (long)sizeof bytes);
    if (n < 0) {
        fault->error = errno;
        goto done;
    }
    status = BANK_NOT_BANK;
    if (n > BANK_STREAM_MAX) {
        fault->error = EFBIG;
        goto done;
    }
    status = BANK_EMPTY;
    if (n == 0) goto done;
    status = BANK_CANNOT_OPEN;
    fp = fmemopen(bytes, (size_t)n, "rb");
    if (!fp) goto done;
    status = bank_attach(&bf, fp);
    if (status == BANK_OK) bank_read_all(&bf, bank);
    if (form) *form = bf.form;
    *fault = bf.fault;
done:
    if (fp) fclose(fp);
    if (fd >= 0 && !is_stdin) close(fd);
    return status;
}

BankForm bank_form_for(const char *path) {
    // Only a regular file with bytes has a form to keep: a name with nothing there yet is
    // never opened, so a new bank's file is opened once, for writing.
    struct stat st;
    int fd = stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0
                 ? open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                 : -1;
    if (fd >= 0) {
        unsigned char head[64];
        ssize_t n = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? read(fd, head, sizeof head) : 0;
        close(fd);
        ssize_t k = 0;
        while (k < n && bank_real_time(head[k])) k++;  // as the reader skips them
        if (n > 0) return k < n && head[k] == SYX_START ? BANK_FORM_SYX : BANK_FORM_RECORDS;
    }
    size_t len = strlen(path);
    return len >= 4 && strcasecmp(path + len - 4, ".syx") == 0 ? BANK_FORM_SYX : BANK_FORM_RECORDS;
}
