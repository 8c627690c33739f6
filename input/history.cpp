#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "rl_load.hpp"

#include "../libtovx/libtovx.hpp"
#include "source.hpp"

// Where the history file is, how it is opened and checked, and the one
// message of a session about it. The locked reads and writes are in
// input/history_file.cpp, the rewrite in input/history_trim.cpp.

namespace {

constexpr char k_default_folder[] = "/.local/state/nautil/history";
constexpr char k_xdg_folder[] = "/nautil/history";
constexpr mode_t k_file_mode = 0600;
constexpr mode_t k_folder_mode = 0700;

t_history_file g_file = k_no_history_file;
// A session says one thing about its history file at most.
bool g_told = false;

// Whether the session may still say something about its history file: the
// first time only.
[[nodiscard]] bool first_word() {
    const bool first = !g_told;
    g_told = true;
    return first;
}

void tell(const char *message) {
    if (first_word())
        tov_eprintf("%s\n", message);
}

// The file's path from the environment as the shell found it at start: a
// new heap text, or nullptr with *none set when no file is to be used (with
// its message told, when there is one).
[[nodiscard]] char *history_path(bool *none) {
    *none = false;
    if (const char *own = getenv("NAUTIL_HISTFILE")) {
        *none = *own == '\0';
        return *none ? nullptr : tov_strdup(own);
    }
    const char *state = getenv("XDG_STATE_HOME");
    if (state != nullptr && *state != '\0')
        return tov_strjoin(state, k_xdg_folder);
    const char *home = getenv("HOME");
    struct stat seen = {};
    *none = true;
    if (home == nullptr || *home == '\0') {
        tell("nautil: history file not used: HOME is not set");
        return nullptr;
    }
    if (stat(home, &seen) != 0 || !S_ISDIR(seen.st_mode)) {
        tell("nautil: history file not used: HOME is missing");
        return nullptr;
    }
    *none = false;
    return tov_strjoin(home, k_default_folder);
}

// The folder of path, made with its missing parents: a descriptor that
// names it, or -1 with errno set. path is cut at its last slash meanwhile.
[[nodiscard]] int open_folder(char *path, char *slash) {
    if (slash == nullptr)
        return open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (slash == path)
        return open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    *slash = '\0';
    int dir = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 && errno == ENOENT) {
        for (char *cut = strchr(path + 1, '/');; cut = strchr(cut + 1, '/')) {
            if (cut != nullptr)
                *cut = '\0';
            const bool made = mkdir(path, k_folder_mode) == 0 || errno == EEXIST;
            if (cut != nullptr)
                *cut = '/';
            if (!made)
                break;
            if (cut == nullptr) {
                dir = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
                break;
            }
        }
    }
    const int error = errno;
    *slash = '/';
    errno = error;
    return dir;
}

// path from the directory the shell started in: a new heap text, or
// nullptr when it cannot be made.
[[nodiscard]] char *absolute(const char *path) {
    if (*path == '/')
        return tov_strdup(path);
    char *here = getcwd(nullptr, 0);
    if (here == nullptr)
        return nullptr;
    char *whole = tov_strmerger(3, here, "/", path);
    free(here);
    return whole;
}

} // namespace

const char *tov_history_refusal(int fd) {
    struct stat seen = {};
    if (fstat(fd, &seen) != 0)
        return strerror(errno);
    if (!S_ISREG(seen.st_mode))
        return "not a regular file";
    if (seen.st_uid != geteuid())
        return "owned by another user";
    if ((seen.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "writable by group or others";
    return nullptr;
}

int tov_history_open(const t_history_file *file, const char **reason) {
    // Nothing is followed, and nothing waits: a named pipe or a device put
    // there opens at once and is then refused by what it is.
    const int fd = openat(
        AT_FDCWD, file->name,
        O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, k_file_mode);
    if (fd < 0) {
        *reason = errno == ELOOP                      ? "a symbolic link"
                  : errno == EISDIR || errno == ENXIO ? "not a regular file"
                                                      : strerror(errno);
        return -1;
    }
    *reason = tov_history_refusal(fd);
    if (*reason == nullptr)
        return fd;
    close(fd);
    return -1;
}

void tov_history_refused(const t_history_file *file, const char *reason) {
    if (first_word())
        tov_eprintf("nautil: history file %s not used: %s\n", file->path, reason);
}

void tov_history_failed(const t_history_file *file, int error) {
    if (first_word())
        tov_eprintf("nautil: history file %s not written: %s\n", file->path, strerror(error));
}

void tov_history_short_of_memory(void) {
    tell("nautil: malloc failed");
}

void tov_history_setup(void) {
    bool none = false;
    g_file.path = history_path(&none);
    if (g_file.path == nullptr) {
        if (!none)
            tov_history_short_of_memory();
        return;
    }
    char *slash = strrchr(g_file.path, '/');
    const int dir = open_folder(g_file.path, slash);
    if (dir < 0) {
        tov_history_refused(&g_file, strerror(errno));
        tov_history_end();
        return;
    }
    close(dir);
    // Opened again for every line, from wherever cd has taken the shell.
    g_file.name = absolute(g_file.path);
    if (g_file.name == nullptr) {
        tov_history_short_of_memory();
        tov_history_end();
        return;
    }
    if (!tov_history_load(&g_file))
        tov_history_end();
}

void tov_history_add(const char *line) {
    add_history(line);
    // A line that holds a newline would read back as two: it stays in
    // memory only.
    if (g_file.name != nullptr && strchr(line, '\n') == nullptr)
        tov_history_append(&g_file, line);
}

void tov_history_end(void) {
    if (g_file.fd >= 0)
        close(g_file.fd);
    free(g_file.name);
    free(g_file.path);
    g_file = k_no_history_file;
}
