// The terminal backend's child programs: the user's shell (the command processor) and
// commands run on the real terminal, and standard error kept in the log file while the
// screen is up.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "folders/folders.h"

#include "terminal/terminal_state.h"

// ---------------------------------------------------------------------------------------
// Standard error while the screen is up goes to the log file, so that what print commands
// and the MIDI libraries say is kept and never written over the screen.
// ---------------------------------------------------------------------------------------
static int saved_stderr = -1;  // the terminal's standard error while it is redirected

void term_stderr_to_log() {
    if (saved_stderr >= 0) return;
    char path[PATH_SIZE];
    int fd = -1;
    if (user_file_path(FOLDER_STATE, "tonrix.log", path, sizeof path) == 0 &&
        make_parent_dirs(path, 0755) == 0)
        fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    // Only a regular file is a log: a FIFO or a device there would take what is written
    // elsewhere, or hold the program up.
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        fd = -1;
    }
    if (fd >= 0) fcntl(fd, F_SETFL, O_APPEND);                 // blocking again, as children expect
    if (fd < 0) fd = open("/dev/null", O_WRONLY | O_CLOEXEC);  // never the terminal
    if (fd < 0) return;
    fflush(stderr);
    saved_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved_stderr >= 0) dup2(fd, STDERR_FILENO);
    close(fd);
}

void term_stderr_back() {
    if (saved_stderr < 0) return;
    fflush(stderr);
    dup2(saved_stderr, STDERR_FILENO);
    close(saved_stderr);
    saved_stderr = -1;
}

// ---------------------------------------------------------------------------------------
// The command processor.
// ---------------------------------------------------------------------------------------

// Writes `text` to the file `path`. Returns 0, or -1.
static int write_file(const char *path, const char *text) {
    FILE *fp = fopen(path, "w");
    if (!fp) return -1;
    int ok = fputs(text, fp) >= 0;
    if (fclose(fp) != 0) ok = 0;
    return ok ? 0 : -1;
}

// Runs argv[0] in a child with the extra environment entries (NAME=value, nullptr ends),
// waiting for it as system() does. Returns its exit status, or -1 when it could not run
// or was killed.
static int spawn_and_wait(char *const argv[], char *const extra_env[]) {
    struct sigaction ignore = {}, old_int, old_quit;
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    pid_t pid = fork();
    if (pid == 0) {
        // SIGPIPE too: the program ignores it for itself, and ignored signals outlive exec.
        static const int defaults[] = {SIGINT,  SIGQUIT, SIGTERM, SIGHUP, SIGWINCH,
                                       SIGTSTP, SIGTTOU, SIGTTIN, SIGPIPE};
        for (int sig : defaults) signal(sig, SIG_DFL);
        for (int i = 0; extra_env && extra_env[i]; i++) putenv(extra_env[i]);
        execv(argv[0], argv);
        _exit(127);
    }
    int status = -1;
    if (pid > 0) {
        int st = 0;
        pid_t w;
        while ((w = waitpid(pid, &st, 0)) < 0 && errno == EINTR) {
        }
        if (w == pid && WIFEXITED(st)) status = WEXITSTATUS(st);
        if (status == 127) status = -1;
    }
    // An interactive shell may have left the terminal to another process group.
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(STDIN_FILENO, getpgrp());
    signal(SIGTTOU, SIG_DFL);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    return status;
}

// The user's shell: $SHELL when it names a program that can run, else /bin/sh.
static const char *user_shell() {
    const char *s = getenv("SHELL");
    if (s && s[0] == '/' && access(s, X_OK) == 0) return s;
    return "/bin/sh";
}

// Runs the user's interactive shell so that EXIT, as the DOS prompt took it, returns as
// well as exit: bash, zsh and POSIX shells get an alias from a start-up file made for the
// run (after the user's own), fish a function. Returns the shell's exit status, or -1.
static int run_interactive_shell() {
    const char *shell = user_shell();
    const char *base = strrchr(shell, '/');
    base = base ? base + 1 : shell;

    const char *tmp = getenv("TMPDIR");
    char dir[PATH_SIZE];
    snprintf(dir, sizeof dir, "%s/tonrix-shell-XXXXXX", tmp && *tmp ? tmp : "/tmp");
    int have_dir = mkdtemp(dir) != nullptr;
    char rc[PATH_SIZE + 32], rc2[PATH_SIZE + 32];
    rc[0] = rc2[0] = 0;
    static char env_a[PATH_SIZE + 64], env_b[PATH_SIZE + 64];
    char *extra_env[3] = {nullptr, nullptr, nullptr};
    char *argv[6] = {(char *)shell, nullptr, nullptr, nullptr, nullptr, nullptr};
    char interactive[] = "-i", rcfile[] = "--rcfile", init[] = "-C";
    char fish_exit[] = "function EXIT; exit $argv; end";

    if (strcmp(base, "fish") == 0) {
        argv[1] = interactive;
        argv[2] = init;
        argv[3] = fish_exit;
    } else if (have_dir && strcmp(base, "bash") == 0) {
        snprintf(rc, sizeof rc, "%s/bashrc", dir);
        if (write_file(rc, "[ -f ~/.bashrc ] && . ~/.bashrc\nalias EXIT=exit\n") == 0) {
            argv[1] = rcfile;
            argv[2] = rc;
            argv[3] = interactive;
        } else {
            argv[1] = interactive;
        }
    } else if (have_dir && strcmp(base, "zsh") == 0) {
        snprintf(rc, sizeof rc, "%s/.zshenv", dir);
        snprintf(rc2, sizeof rc2, "%s/.zshrc", dir);
        write_file(rc,
                   "_tonrix_z=\"${TONRIX_USER_ZDOTDIR:-$HOME}\"\n"
                   "[ -f \"$_tonrix_z/.zshenv\" ] && . \"$_tonrix_z/.zshenv\"\n");
        write_file(rc2,
                   "[ -f \"$_tonrix_z/.zshrc\" ] && . \"$_tonrix_z/.zshrc\"\n"
                   "if [ -n \"$TONRIX_USER_ZDOTDIR\" ]; then ZDOTDIR=\"$TONRIX_USER_ZDOTDIR\";"
                   " else unset ZDOTDIR; fi\n"
                   "unset _tonrix_z TONRIX_USER_ZDOTDIR\nalias EXIT=exit\n");
        snprintf(env_a, sizeof env_a, "ZDOTDIR=%s", dir);
        const char *z = getenv("ZDOTDIR");
        snprintf(env_b, sizeof env_b, "TONRIX_USER_ZDOTDIR=%s", z ? z : "");
        extra_env[0] = env_a;
        extra_env[1] = env_b;
        argv[1] = interactive;
    } else {
        if (have_dir) {
            snprintf(rc, sizeof rc, "%s/envrc", dir);
            if (write_file(rc,
                           "[ -n \"$TONRIX_USER_ENV\" ] && [ -f \"$TONRIX_USER_ENV\" ] &&"
                           " . \"$TONRIX_USER_ENV\"\nunset TONRIX_USER_ENV\n"
                           "alias EXIT=exit\n") == 0) {
                const char *e = getenv("ENV");
                snprintf(env_a, sizeof env_a, "ENV=%s", rc);
                snprintf(env_b, sizeof env_b, "TONRIX_USER_ENV=%s", e ? e : "");
                extra_env[0] = env_a;
                extra_env[1] = env_b;
            }
        }
        argv[1] = interactive;
    }
    int status = spawn_and_wait(argv, extra_env);
    if (rc[0]) unlink(rc);
    if (rc2[0]) unlink(rc2);
    if (have_dir) rmdir(dir);
    return status;
}

// Shows the user's shell on the program's screen: the window the program drew stays in
// view and the shell starts at the hardware cursor. Afterwards the terminal is taken
// back and the screen drawn again in full.
int term_run_shell(const char *command) {
    if (!term.open) return -1;
    term_present();
    if (term.mouse) term_out_str(mouse_off);
    if (!term.too_small) {  // the shell starts where the cursor stands, shown or not
        int row = hw_cursor.row, col = hw_cursor.col;
        if (row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS) {
            row = SCREEN_ROWS - 1;
            col = 0;
        }
        term_move_to(row, col);
    }
    term_out_cap(term.caps.sgr0);
    term_out_cap(term.caps.cnorm);
    term_restore_cursor_shape();
    term_out_flush();
    def_prog_mode();
    reset_shell_mode();
    term_stderr_back();
    term_discard_input();

    int status;
    if (command == nullptr || !*command || strcasecmp(command, "command") == 0) {
        status = run_interactive_shell();
    } else {
        char sh[] = "/bin/sh", c[] = "-c";
        char *argv[] = {sh, c, (char *)command, nullptr};
        status = spawn_and_wait(argv, nullptr);
    }

    term_discard_input();
    term_stderr_to_log();
    reset_prog_mode();
    // A program run from the shell may have left the alternate screen or the modes.
    term_out_cap(term.caps.smcup);
    term_out_mouse_modes();
    term_out_flush();
    term_read_size();
    if (term.rows != LINES || term.cols != COLS) resize_term(term.rows, term.cols);
    term_invalidate();
    return status;
}
