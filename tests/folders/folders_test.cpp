// The user's folders: each kind's XDG variable when it names an absolute path, else its
// folder under HOME; the folders above a file made with the mode asked for.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "folders/folders.h"

namespace {

// Sets (or, for nullptr, unsets) an environment variable.
void set_env(const char *name, const char *value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

struct PathCase {
    UserFolder folder;
    const char *xdg;       // the kind's XDG variable, nullptr for unset
    const char *home;      // HOME, nullptr for unset
    const char *expected;  // nullptr: no path (-1)
};

TEST(Folders, EachKindFromItsVariableThenHome) {
    const char *vars[USER_FOLDER_COUNT] = {"XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"};
    const PathCase cases[] = {
        {FOLDER_STATE, "/x/state", "/h", "/x/state/tonrix/f"},
        {FOLDER_STATE, nullptr, "/h", "/h/.local/state/tonrix/f"},
        {FOLDER_STATE, "relative", "/h", "/h/.local/state/tonrix/f"},
        {FOLDER_DATA, "/x/data", "/h", "/x/data/tonrix/f"},
        {FOLDER_DATA, "", "/h", "/h/.local/share/tonrix/f"},
        {FOLDER_CONFIG, "/x/config", nullptr, "/x/config/tonrix/f"},
        {FOLDER_CONFIG, nullptr, "/h", "/h/.config/tonrix/f"},
        {FOLDER_CONFIG, nullptr, "", nullptr},
        {FOLDER_DATA, nullptr, nullptr, nullptr},
    };
    for (const PathCase &c : cases) {
        for (const char *v : vars) unsetenv(v);
        set_env(vars[c.folder], c.xdg);
        set_env("HOME", c.home);
        char out[64] = "";
        int r = user_file_path(c.folder, "f", out, sizeof out);
        SCOPED_TRACE(std::string(vars[c.folder]) + "=" + (c.xdg ? c.xdg : "(unset)") +
                     " HOME=" + (c.home ? c.home : "(unset)"));
        if (c.expected) {
            EXPECT_EQ(r, 0);
            EXPECT_STREQ(out, c.expected);
        } else {
            EXPECT_EQ(r, -1);
        }
    }
    set_env("HOME", "/h");
    char small[8];
    EXPECT_EQ(user_file_path(FOLDER_DATA, "library.sqlite", small, sizeof small), -1)
        << "a path that does not fit";
    EXPECT_EQ(user_file_path(USER_FOLDER_COUNT, "f", small, sizeof small), -1);
}

TEST(Folders, MakesTheMissingFoldersAboveAFile) {
    char top[] = "/tmp/tonrix-folders-XXXXXX";
    ASSERT_NE(mkdtemp(top), nullptr);
    std::string file = std::string(top) + "/a/b/c.txt";
    mode_t old = umask(0);
    EXPECT_EQ(make_parent_dirs(file.c_str(), 0700), 0);
    EXPECT_EQ(make_parent_dirs(file.c_str(), 0700), 0) << "folders already there";
    umask(old);
    struct stat st;
    ASSERT_EQ(stat((std::string(top) + "/a/b").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_NE(stat(file.c_str(), &st), 0) << "the file itself is not made";

    // A file where a folder should be: the error is told.
    std::string blocked = std::string(top) + "/a/b/plain";
    FILE *fp = fopen(blocked.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    fclose(fp);
    errno = 0;
    EXPECT_EQ(make_parent_dirs((blocked + "/x/y").c_str(), 0755), -1);
    EXPECT_EQ(errno, ENOTDIR);
    std::string cmd = std::string("rm -rf ") + top;
    EXPECT_EQ(system(cmd.c_str()), 0);
}

}  // namespace
