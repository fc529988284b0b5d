// The voice library's import: bank files and folders read in (every file below a folder,
// in name order), and the one bank file the program read or wrote recorded.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "library/library.h"
#include "library/library_internal.h"

using namespace libstore;

namespace {

enum { IMPORT_FILES_MAX = 1 << 20 };

// Collects the files below path (or path itself) into a list. Returns 0, or -1 when the
// list is full.
struct FileList {
    char **names;
    int count, room;
};

int add_file(FileList *list, const char *path) {
    if (list->count == IMPORT_FILES_MAX) return -1;
    if (list->count == list->room) {
        int room = list->room ? list->room * 2 : 64;
        char **grown = (char **)realloc(list->names, sizeof(char *) * (size_t)room);
        if (!grown) return -1;
        list->names = grown;
        list->room = room;
    }
    list->names[list->count] = strdup(path);
    return list->names[list->count] ? (list->count++, 0) : -1;
}

int by_name(const void *a, const void *b) { return strcmp(*(char *const *)a, *(char *const *)b); }

// A folder being walked, and the one it lies in (nullptr at the top): a link that leads
// back to one of them is a loop.
struct Walked {
    dev_t dev;
    ino_t ino;
    const Walked *up;
};

// A folder's files and subfolders' files, in name order, into *list; a link to a folder is
// followed, but one that leads back into a folder being walked is a loop, put in *loops
// and not followed. A name that cannot be looked at goes into the list, to be refused
// with its reason. Returns 0, or -1 when memory ran out.
int walk(FileList *list, FileList *loops, const char *path, const Walked *up) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return add_file(list, path);
    for (const Walked *w = up; w; w = w->up)
        if (w->dev == st.st_dev && w->ino == st.st_ino) return add_file(loops, path);
    Walked here_walked = {.dev = st.st_dev, .ino = st.st_ino, .up = up};
    DIR *d = opendir(path);
    if (!d) return add_file(list, path);
    FileList here = {.names = nullptr, .count = 0, .room = 0};
    int result = 0;
    while (dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        char child[BANK_PATH_SIZE];
        size_t n = strlen(path);
        snprintf(child, sizeof child, "%s%s%s", path, n && path[n - 1] == '/' ? "" : "/",
                 e->d_name);
        if (add_file(&here, child) != 0) {
            result = -1;
            break;
        }
    }
    closedir(d);
    if (here.count) qsort(here.names, (size_t)here.count, sizeof(char *), by_name);
    for (int i = 0; i < here.count; i++) {
        if (result == 0) result = walk(list, loops, here.names[i], &here_walked);
        free(here.names[i]);
    }
    free(here.names);
    return result;
}

// Records a new import of paths, now. Returns its id, or -1.
int64_t begin_import(Library *lib, const char *const *paths, int count) {
    char text[LIBRARY_TEXT_SIZE] = "";
    size_t at = 0;
    for (int i = 0; i < count && at + 1 < sizeof text; i++)
        at += (size_t)snprintf(text + at, sizeof text - at, "%s%s", i ? " " : "", paths[i]);
    Transaction tx = {.lib = lib, .open = 0};
    if (tx.begin() != 0) return -1;
    sqlite3_stmt *q = nullptr;
    if (sqlite3_prepare_v2(lib->db, "INSERT INTO imports(taken, paths) VALUES(?1, ?2)", -1, &q,
                           nullptr) != SQLITE_OK)
        return db_fail(lib);
    sqlite3_bind_int64(q, 1, (int64_t)time(nullptr));
    sqlite3_bind_text(q, 2, text, -1, SQLITE_STATIC);
    int r = run(lib, q);
    sqlite3_finalize(q);
    int64_t id = sqlite3_last_insert_rowid(lib->db);
    if (r != 0 || tx.commit() != 0) return -1;
    return id;
}

// Keeps what import id came to. Returns 0, or -1.
int end_import(Library *lib, int64_t id, const LibraryImport *im) {
    Transaction tx = {.lib = lib, .open = 0};
    if (tx.begin() != 0) return -1;
    sqlite3_stmt *q = nullptr;
    if (sqlite3_prepare_v2(lib->db,
                           "UPDATE imports SET files = ?2, voices_new = ?3, voices_known = ?4"
                           " WHERE id = ?1",
                           -1, &q, nullptr) != SQLITE_OK)
        return db_fail(lib);
    sqlite3_bind_int64(q, 1, id);
    sqlite3_bind_int(q, 2, im->files);
    sqlite3_bind_int(q, 3, im->voices_new);
    sqlite3_bind_int(q, 4, im->voices_known);
    int r = run(lib, q);
    sqlite3_finalize(q);
    return r != 0 ? -1 : tx.commit();
}

}  // namespace

int library_record_file(Library *lib, const char *path) {
    static Bank bank;
    BankStatus status = bank_load_unseen(path, &bank);
    if (status != BANK_OK) return fail(lib, "%s is no bank", path);
    return library_record_bank(lib, &bank, path, nullptr);
}

int library_import(Library *lib, const char *const *paths, int count, LibraryImport *im) {
    if (library_use(lib) != 0) return -1;
    if (!lib->writable) return fail(lib, "the library %s cannot be written", lib->path);
    FileList list = {.names = nullptr, .count = 0, .room = 0};
    FileList loops = {.names = nullptr, .count = 0, .room = 0};
    int result = 0;
    int64_t import = 0;
    static Bank bank;
    for (int i = 0; i < count && result == 0; i++) result = walk(&list, &loops, paths[i], nullptr);
    if (result != 0) {
        fail(lib, "%s", "too many files to import at once");
        goto done;
    }
    for (int i = 0; i < loops.count; i++) {
        im->refused++;
        if (im->refused_file)
            im->refused_file(loops.names[i], "That link leads back to a folder above it: a loop.",
                             im->ctx);
    }
    import = begin_import(lib, paths, count);
    if (import < 0) {
        result = -1;
        goto done;
    }
    // A large import touches the index of the values all over: a cache that holds it
    // spares rereading its pages (set back as the import ends).
    exec_text(lib, "PRAGMA cache_size = -262144");
    if (im->progress) im->progress(0, list.count, "", im->ctx);
    for (int i = 0; i < list.count; i++) {
        // The import's own reads, recorded below, not sightings of their own.
        BankFault fault;
        BankStatus status = bank_load_unseen(list.names[i], &bank, &fault);
        struct stat st;
        // A file is seen at its own time, the time it was last written.
        int64_t seen =
            stat(list.names[i], &st) == 0 ? (int64_t)st.st_mtime : (int64_t)time(nullptr);
        if (status != BANK_OK) {
            im->refused++;
            char why[160];
            if (im->refused_file)
                im->refused_file(list.names[i], bank_read_refusal(status, &fault, why, sizeof why),
                                 im->ctx);
        } else if (record_bank(lib, &bank, list.names[i], im, seen, import) != 0) {
            result = -1;
            break;
        }
        if (im->progress) im->progress(i + 1, list.count, list.names[i], im->ctx);
    }
    if (end_import(lib, import, im) != 0) result = -1;
    exec_text(lib, "PRAGMA cache_size = -32768");
    // Nothing read of all that was named, and something refused: the import failed.
    if (result == 0 && im->files == 0 && im->refused > 0)
        result = fail(lib, "%s", "nothing was imported: every file was refused");
done:
    for (int i = 0; i < list.count; i++) free(list.names[i]);
    free(list.names);
    for (int i = 0; i < loops.count; i++) free(loops.names[i]);
    free(loops.names);
    return result;
}
