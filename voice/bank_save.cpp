// Writing a whole bank: into a temporary file beside the name that takes the name only
// once every byte is on disk, or, where none can be made, over the file in place with its
// old bytes put back on a failure; an update of a .syx file keeps the other messages it
// held. Files are always opened in binary mode.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio_ext.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "voice/bank_internal.h"

int (*bank_save_checkpoint)(long written) = nullptr;

// Passes a step of a save through the test checkpoint. Returns 0, or -1 when it is to fail.
static int checkpoint(long written) {
    return bank_save_checkpoint && bank_save_checkpoint(written) == -1 ? -1 : 0;
}

// Makes a rename or link in the folder of `path` durable. Returns 0, or -1.
static int sync_folder_of(const char *path) {
    char dir[BANK_PATH_SIZE];
    snprintf(dir, sizeof dir, "%s", path);
    char *slash = strrchr(dir, '/');
    if (!slash)
        snprintf(dir, sizeof dir, ".");
    else if (slash == dir)
        dir[1] = 0;
    else
        *slash = 0;
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    int r = fsync(fd);
    close(fd);
    return r == 0 ? 0 : -1;
}

BankSaveResult bank_save_begin(BankWriter *w, const char *path, BankSaveMode mode, BankForm form) {
    w->fp = nullptr;
    w->mode = mode;
    w->form = form;
    w->in_place = 0;
    w->tmp[0] = 0;
    if (snprintf(w->target, sizeof w->target, "%s", path) >= (int)sizeof w->target)
        return BANK_SAVE_CANNOT_CREATE;
    if (bank_own_file(path)) return BANK_SAVE_OWN;

    struct stat st;
    int exists = lstat(path, &st) == 0;
    if (mode == BANK_SAVE_NEW && exists) return BANK_SAVE_EXISTS;
    if (exists && S_ISLNK(st.st_mode)) {
        // Through a link the link stays: the new file takes its target's place.
        char *real = realpath(path, nullptr);
        if (!real) return BANK_SAVE_CANNOT_CREATE;
        snprintf(w->target, sizeof w->target, "%s", real);
        free(real);
        if (stat(w->target, &st) != 0) return BANK_SAVE_CANNOT_CREATE;
    }
    if (exists && !S_ISREG(st.st_mode)) return BANK_SAVE_CANNOT_CREATE;

    mode_t perms;
    if (exists) {
        perms = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        perms = 0666 & ~mask;
    }
    int fd = -1;
    if (snprintf(w->tmp, sizeof w->tmp, "%s.XXXXXX", w->target) < (int)sizeof w->tmp)
        fd = mkstemp(w->tmp);
    if (fd >= 0 && fchmod(fd, perms) != 0) {
        close(fd);
        unlink(w->tmp);
        fd = -1;
    }
    if (fd < 0) {
        w->tmp[0] = 0;
        if (!exists) return BANK_SAVE_CANNOT_CREATE;
        // No file can be made beside it, but the file itself may take new contents.
        // For reading too: its old bytes are put back when the new ones cannot all go in.
        fd = open(w->target, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return BANK_SAVE_CANNOT_CREATE;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            return BANK_SAVE_CANNOT_CREATE;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        w->in_place = 1;
    }
    w->fp = fdopen(fd, w->in_place ? "r+b" : "wb");
    if (!w->fp) {
        close(fd);
        bank_save_abandon(w);
        return BANK_SAVE_CANNOT_CREATE;
    }
    return BANK_SAVED;
}

void bank_save_abandon(BankWriter *w) {
    if (w->fp) fclose(w->fp);
    w->fp = nullptr;
    if (w->tmp[0]) unlink(w->tmp);
    w->tmp[0] = 0;
}

// Writes voices first..last of *bank to fp in `form`, each step through the checkpoint:
// the header and the records, or the dumps. Returns the number of bytes written, or -1
// when a write failed.
static long write_voices(FILE *fp, BankForm form, const Bank *bank, int first, int last) {
    long written = 0;
    if (form == BANK_FORM_SYX) {
        for (int n = first; n <= last; n++) {
            if (checkpoint(written) != 0 || bank_write_dump(fp, n, bank->data[n]) != 0) return -1;
            written += SYX_DUMP_SIZE;
        }
        return ferror(fp) ? -1 : written;
    }
    if (checkpoint(written) != 0 || write_voice_header(fp, first, last) != 0) return -1;
    written += VOICE_HEADER_SIZE;
    for (int n = first; n <= last; n++) {
        if (checkpoint(written) != 0) return -1;
        if (bank_write_record(fp, bank->names[n], bank->data[n]) != 0) return -1;
        written += VOICE_RECORD_SIZE;
    }
    return ferror(fp) ? -1 : written;
}

int bank_write_bank(FILE *fp, BankForm form, const Bank *bank, int first, int last) {
    if (!fp || first < 0 || first > last || last >= BANK_SLOTS) return -1;
    return write_voices(fp, form, bank, first, last) < 0 ? -1 : 0;
}

// Puts the finished temporary file at the target's name: for a new name without ever
// replacing a file that took the name meanwhile. Returns the result.
static BankSaveResult put_in_place(BankWriter *w) {
    if (w->mode != BANK_SAVE_NEW)
        return rename(w->tmp, w->target) == 0 ? BANK_SAVED : BANK_SAVE_FAILED;
    if (link(w->tmp, w->target) == 0) return BANK_SAVED;
    if (errno == EEXIST) return BANK_SAVE_EXISTS;
    // A file system without hard links may still rename without replacing.
    if (renameat2(AT_FDCWD, w->tmp, AT_FDCWD, w->target, RENAME_NOREPLACE) == 0) {
        w->tmp[0] = 0;
        return BANK_SAVED;
    }
    return errno == EEXIST ? BANK_SAVE_EXISTS : BANK_SAVE_FAILED;
}

// Reads the whole regular file open as fd from its start into a new buffer *out (free()
// it), its length in *n. Returns 0, or -1.
static int read_whole(int fd, unsigned char **out, long *n) {
    struct stat st;
    *out = nullptr;
    *n = 0;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    unsigned char *buf = static_cast<unsigned char *>(malloc((size_t)st.st_size + 1));
    if (!buf) return -1;
    long got = 0;
    while (got < (long)st.st_size) {
        ssize_t r = pread(fd, buf + got, (size_t)(st.st_size - got), got);
        if (r <= 0) {
            free(buf);
            return -1;
        }
        got += r;
    }
    *out = buf;
    *n = got;
    return 0;
}

// The messages of an old .syx file that an update keeps: where they are, and where they go.
struct KeptMessages {
    const unsigned char *old;  // the old file's bytes
    FILE *out;                 // nullptr: only count them
    long bytes;                // their bytes so far
    int failed;                // a write failed
};

static void keep_message(long start, long end, void *ctx) {
    KeptMessages *k = static_cast<KeptMessages *>(ctx);
    size_t n = (size_t)(end - start);
    if (k->out && !k->failed && fwrite(k->old + start, 1, n, k->out) != n) k->failed = 1;
    k->bytes += (long)n;
}

// Passes every message of the .syx bytes old[0..n-1] that is not a program dump to k,
// in order (none when the bytes are no .syx file).
static void scan_kept(const unsigned char *old, long n, KeptMessages *k) {
    if (n <= 0 || old[0] != SYX_START) return;
    FILE *fp = fmemopen(const_cast<unsigned char *>(old), (size_t)n, "rb");
    if (!fp) {
        k->failed = 1;
        return;
    }
    BankFile bf;
    bank_clear(&bf, fp);
    bank_scan_syx(&bf, keep_message, k);
    fclose(fp);
}

// Puts old[0..n-1] back as the whole of the file open in fp, after a failed rewrite.
static void put_back(FILE *fp, const unsigned char *old, long n) {
    __fpurge(fp);  // nothing the stream still holds may reach the file later
    clearerr(fp);
    int fd = fileno(fp);
    for (long at = 0; at < n;) {
        ssize_t r = pwrite(fd, old + at, (size_t)(n - at), at);
        if (r <= 0) break;
        at += r;
    }
    if (ftruncate(fd, n) == 0) fdatasync(fd);
}

// Tells bank_seen of the bank a save put in place: voices first..last of *bank, as a read
// of the file gives them (a .syx file keeps blank names, and each nibble's low four bits
// as a received voice holds them, ORed with 0x40).
static void tell_written(const BankWriter *w, const Bank *bank, int first, int last) {
    static Bank written;
    memset(&written, 0, sizeof written);
    written.first = first;
    written.last = last;
    written.form = w->form;
    for (int v = first; v <= last; v++) {
        written.whole[v] = 1;
        for (int i = 0; i < BANK_DATA_SIZE; i++)
            written.data[v][i] = w->form == BANK_FORM_SYX ? (char)(0x40 | (bank->data[v][i] & 0x0F))
                                                          : bank->data[v][i];
        if (w->form == BANK_FORM_SYX)
            bank_blank_name(written.names[v]);
        else
            memcpy(written.names[v], bank->names[v], BANK_NAME_SIZE);
    }
    bank_seen(w->target, &written);
}

BankSaveResult bank_save_finish(BankWriter *w, const Bank *bank, int first, int last) {
    BankSaveResult result = BANK_SAVE_FAILED;
    unsigned char *old = nullptr;
    long old_n = 0, written = -1;
    KeptMessages kept = {.old = nullptr, .out = nullptr, .bytes = 0, .failed = 0};
    int keeps = w->mode == BANK_SAVE_UPDATE && w->form == BANK_FORM_SYX;
    int ok = w->fp && first >= 0 && first <= last && last < BANK_SLOTS;
    // The file as it is: the messages an update keeps are in it, and an in-place rewrite
    // that fails puts it back.
    if (ok && (w->in_place || keeps)) {
        int fd = w->in_place ? fileno(w->fp) : open(w->target, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ok = read_whole(fd, &old, &old_n) == 0;
        else
            ok = errno == ENOENT;  // nothing there yet: nothing to keep
        if (fd >= 0 && !w->in_place) close(fd);
        kept.old = old;
        if (ok && keeps) scan_kept(old, old_n, &kept);
    }
    if (ok && w->in_place) {
        // The room for the new contents is taken first, so that a full disk or a file
        // size limit refuses the save before a byte of the old contents is touched.
        long count = last - first + 1;
        long size = w->form == BANK_FORM_SYX ? count * SYX_DUMP_SIZE + kept.bytes
                                             : VOICE_HEADER_SIZE + count * VOICE_RECORD_SIZE;
        int e = posix_fallocate(fileno(w->fp), 0, size);
        if (e != 0) errno = e;
        ok = e == 0 && fseek(w->fp, 0, SEEK_SET) == 0;
    }
    if (ok) written = write_voices(w->fp, w->form, bank, first, last);
    if (ok && written >= 0 && keeps && kept.bytes > 0) {
        kept = {.old = old, .out = w->fp, .bytes = 0, .failed = 0};
        if (checkpoint(written) != 0) kept.failed = 1;
        if (!kept.failed) scan_kept(old, old_n, &kept);
        written = kept.failed || ferror(w->fp) ? -1 : written + kept.bytes;
    }
    ok = ok && written >= 0 && fflush(w->fp) == 0 && fdatasync(fileno(w->fp)) == 0 &&
         checkpoint(written) == 0;
    // In place, the old contents beyond the new are cut only once the new are all in.
    if (ok && w->in_place && old_n > written)
        ok = ftruncate(fileno(w->fp), written) == 0 && fdatasync(fileno(w->fp)) == 0;
    if (!ok && w->in_place && w->fp && old) put_back(w->fp, old, old_n);
    if (w->fp && fclose(w->fp) != 0) ok = 0;
    w->fp = nullptr;
    if (ok) result = w->in_place ? BANK_SAVED : put_in_place(w);
    if (result == BANK_SAVED && !w->in_place) {
        if (w->mode == BANK_SAVE_NEW && w->tmp[0]) unlink(w->tmp);  // the name holds it now
        w->tmp[0] = 0;
        sync_folder_of(w->target);  // the new contents are in place whatever it says
        if (bank_seen) tell_written(w, bank, first, last);
    }
    bank_save_abandon(w);
    free(old);
    return result;
}

BankSaveResult bank_save(const char *path, const Bank *bank, int first, int last,
                         BankSaveMode mode) {
    BankWriter w;
    BankSaveResult result = bank_save_begin(&w, path, mode, bank_form_for(path));
    if (result != BANK_SAVED) return result;
    return bank_save_finish(&w, bank, first, last);
}
