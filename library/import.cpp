// The voice library's import: bank files and folders read in (every file below a folder,
// in name order), and the one bank file the program read or wrote recorded.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// A folder's files and subfolders' files, in name order; links to folders are not
// followed, so no folder is walked twice. Returns 0, or -1 when memory ran out.
int walk(FileList *list, const char *path) {
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return add_file(list, path);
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
        struct stat cs;
        int is_dir = lstat(here.names[i], &cs) == 0 && S_ISDIR(cs.st_mode);
        if (result == 0)
            result = is_dir ? walk(list, here.names[i]) : add_file(list, here.names[i]);
        free(here.names[i]);
    }
    free(here.names);
    return result;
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
    int result = 0;
    static Bank bank;
    for (int i = 0; i < count && result == 0; i++) result = walk(&list, paths[i]);
    if (result != 0) {
        fail(lib, "%s", "too many files to import at once");
        goto done;
    }
    if (im->progress) im->progress(0, list.count, "", im->ctx);
    for (int i = 0; i < list.count; i++) {
        // The import's own reads, recorded below, not sightings of their own.
        BankStatus status = bank_load_unseen(list.names[i], &bank);
        if (status != BANK_OK) {
            im->refused++;
            if (im->refused_file)
                im->refused_file(list.names[i], bank_source_refusal(status), im->ctx);
        } else if (library_record_bank(lib, &bank, list.names[i], im) != 0) {
            result = -1;
            break;
        }
        if (im->progress) im->progress(i + 1, list.count, list.names[i], im->ctx);
    }
done:
    for (int i = 0; i < list.count; i++) free(list.names[i]);
    free(list.names);
    return result;
}
