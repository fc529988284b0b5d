// The user's folders (folders.h).
#include "folders/folders.h"

#include <limits.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

struct FolderKind {
    const char *variable;    // the XDG variable naming the folder
    const char *under_home;  // the folder under $HOME when the variable is not set
};

const FolderKind folder_kinds[] = {
    {"XDG_STATE_HOME", ".local/state"},
    {"XDG_DATA_HOME", ".local/share"},
    {"XDG_CONFIG_HOME", ".config"},
};
static_assert(sizeof folder_kinds / sizeof folder_kinds[0] == USER_FOLDER_COUNT);

}  // namespace

int user_file_path(UserFolder folder, const char *name, char *out, size_t size) {
    if (folder < 0 || folder >= USER_FOLDER_COUNT || size == 0) return -1;
    const FolderKind *k = &folder_kinds[folder];
    const char *base = getenv(k->variable);
    int n;
    if (base != nullptr && base[0] == '/') {
        n = snprintf(out, size, "%s/tonrix/%s", base, name);
    } else {
        const char *home = getenv("HOME");
        if (home == nullptr || home[0] == 0) return -1;
        n = snprintf(out, size, "%s/%s/tonrix/%s", home, k->under_home, name);
    }
    return (n < 0 || (size_t)n >= size) ? -1 : 0;
}

int make_parent_dirs(const char *path, mode_t mode) {
    char dir[PATH_MAX];
    if (snprintf(dir, sizeof dir, "%s", path) >= (int)sizeof dir) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (char *p = dir + 1; *p; p++) {
        if (*p != '/') continue;
        *p = 0;
        if (mkdir(dir, mode) != 0 && errno != EEXIST) return -1;
        *p = '/';
    }
    return 0;
}
