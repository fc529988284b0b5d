// The files the program holds as its own, which no output may take: by their names, by a
// link to one, or by another name of the same file (a hard link), and for a file with a
// journal the names its journal files would have.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "voice/bank_internal.h"

enum { OWN_MAX = 8, OWN_LINKS_MAX = 16, JOURNAL_KIND_COUNT = 3 };

// What a journal file's name adds to its file's.
static const char *const journal_suffixes[JOURNAL_KIND_COUNT] = {"-wal", "-shm", "-journal"};

// One file of the program's own: its name, the sentence that says what it is, and the
// sentence for its journal files (nullptr: it has none).
struct OwnFile {
    char path[BANK_PATH_SIZE];
    char what[96];
    char journal[96];
};

// The files added so far.
static struct {
    OwnFile files[OWN_MAX];
    int count;
} own = {.files = {}, .count = 0};

int bank_own_add(const char *path, const char *what, const char *journal) {
    if (!path || !path[0]) return 0;
    if (own.count == OWN_MAX || strlen(path) >= BANK_PATH_SIZE) return -1;
    OwnFile *f = &own.files[own.count++];
    snprintf(f->path, sizeof f->path, "%s", path);
    snprintf(f->what, sizeof f->what, "%s", what);
    snprintf(f->journal, sizeof f->journal, "%s", journal ? journal : "");
    return 0;
}

void bank_own_clear() { own.count = 0; }

// The name `path` stands for with every link followed and its folder made absolute, for
// a name that may not be there yet: written into out (size bytes). Returns 0, or -1 when
// its folder cannot be found.
static int canonical_name(const char *path, char *out, size_t size) {
    char name[BANK_PATH_SIZE];
    snprintf(name, sizeof name, "%s", path);
    for (int hops = 0; hops < OWN_LINKS_MAX; hops++) {
        char *real = realpath(name, nullptr);
        if (real) {
            snprintf(out, size, "%s", real);
            free(real);
            return 0;
        }
        // Not there (yet): its folder made absolute, and a dangling link's target followed.
        char target[BANK_PATH_SIZE];
        ssize_t n = readlink(name, target, sizeof target - 1);
        const char *slash = strrchr(name, '/');
        if (n > 0) {
            target[n] = 0;
            char next[BANK_PATH_SIZE * 2 + 2];
            if (target[0] == '/' || !slash)
                snprintf(next, sizeof next, "%s", target);
            else
                snprintf(next, sizeof next, "%.*s/%s", (int)(slash - name), name, target);
            if (strlen(next) >= sizeof name) return -1;
            memcpy(name, next, strlen(next) + 1);
            continue;
        }
        char folder[BANK_PATH_SIZE];
        if (!slash)
            snprintf(folder, sizeof folder, ".");
        else if (slash == name)
            snprintf(folder, sizeof folder, "/");
        else
            snprintf(folder, sizeof folder, "%.*s", (int)(slash - name), name);
        char *dir = realpath(folder, nullptr);
        if (!dir) return -1;
        int n_out = snprintf(out, size, "%s/%s", strcmp(dir, "/") == 0 ? "" : dir,
                             slash ? slash + 1 : name);
        free(dir);
        return n_out < 0 || (size_t)n_out >= size ? -1 : 0;
    }
    return -1;
}

// 1 when the output `path` (its stat in *st when `there`, its canonical name in `name`,
// "" when none) would take the file `file`, else 0.
static int takes(const char *file, const struct stat *st, int there, const char *name) {
    struct stat fs;
    if (there && stat(file, &fs) == 0 && fs.st_dev == st->st_dev && fs.st_ino == st->st_ino)
        return 1;
    char other[BANK_PATH_SIZE];
    return name[0] && canonical_name(file, other, sizeof other) == 0 && strcmp(name, other) == 0;
}

// The sentence for the file of the program's own that an output (its stat in *st when
// `there`, its canonical name in `name`, "" when none) would take, or nullptr.
static const char *own_match(const struct stat *st, int there, const char *name) {
    static char said[128];
    for (int i = 0; i < own.count; i++) {
        const OwnFile *f = &own.files[i];
        if (takes(f->path, st, there, name)) {
            snprintf(said, sizeof said, "That file is %s.", f->what);
            return said;
        }
        for (const char *suffix : journal_suffixes) {
            char journal[BANK_PATH_SIZE + 16];
            snprintf(journal, sizeof journal, "%s%s", f->path, suffix);
            if (f->journal[0] && takes(journal, st, there, name)) {
                snprintf(said, sizeof said, "That file is %s.", f->journal);
                return said;
            }
        }
    }
    return nullptr;
}

const char *bank_own_file(const char *path) {
    struct stat st;
    int there = stat(path, &st) == 0;
    char name[BANK_PATH_SIZE];
    if (canonical_name(path, name, sizeof name) != 0) name[0] = 0;
    return own_match(&st, there, name);
}

const char *bank_own_stream(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    return own_match(&st, 1, "");
}
