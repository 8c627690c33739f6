#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input/rl_load.hpp"

#include "input/history/history.hpp"
#include "input/history/history_file.hpp"
#include "input/input.hpp"
#include "libtovx/libtovx.hpp"

// Where the history file is, how it is opened and checked, and the one
// message of a session about it. The walk to its folder is in
// input/history/history_folder.cpp, the locked reads and writes in
// input/history/history_file.cpp, the rewrite in input/history/history_trim.cpp.

namespace {

// The folders under the base folder, and the file's name in the last.
constexpr char k_default_below[] = ".local/state/nautil";
constexpr char k_xdg_below[] = "nautil";
constexpr char k_leaf[] = "history";
constexpr mode_t k_file_mode = 0600;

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

// NAUTIL_HISTFILE's file into g_file: the folder it names, walked from "/",
// and its last name.
void place_own(const char *own) {
    g_file.own = true;
    g_file.path = tov_strdup(own);
    char *whole = absolute(own);
    if (whole == nullptr)
        return;
    const char *slash = strrchr(whole, '/');
    const auto folder = static_cast<std::size_t>(slash == whole ? 1 : slash - whole);
    g_file.start = tov_strndup(whole, folder);
    g_file.leaf = tov_strdup(slash + 1);
    free(whole);
}

// The file's place from the environment as the shell found it at start, into
// g_file; false with *none set when no file is to be used (with its message
// told, when there is one), false alone when memory ran short.
[[nodiscard]] bool place_file(bool *none) {
    *none = false;
    if (const char *own = getenv("NAUTIL_HISTFILE")) {
        *none = *own == '\0';
        if (!*none)
            place_own(own);
    } else if (const char *state = getenv("XDG_STATE_HOME"); state != nullptr && *state != '\0') {
        g_file.path = tov_strmerger(4, state, "/", k_xdg_below, "/history");
        g_file.start = absolute(state);
        g_file.below = k_xdg_below;
        g_file.leaf = tov_strdup(k_leaf);
    } else {
        const char *home = getenv("HOME");
        struct stat seen = {};
        *none = true;
        if (home == nullptr || *home == '\0') {
            tell("nautil: history file not used: HOME is not set");
            return false;
        }
        if (stat(home, &seen) != 0 || !S_ISDIR(seen.st_mode)) {
            tell("nautil: history file not used: HOME is missing");
            return false;
        }
        *none = false;
        g_file.path = tov_strmerger(4, home, "/", k_default_below, "/history");
        g_file.start = absolute(home);
        g_file.below = k_default_below;
        g_file.leaf = tov_strdup(k_leaf);
    }
    return !*none && g_file.path != nullptr && g_file.start != nullptr && g_file.leaf != nullptr;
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

int tov_history_reopen(const t_history_file *file, const char **reason) {
    // A name that ends with a slash names the folder itself.
    if (*file->leaf == '\0') {
        *reason = "not a regular file";
        return -1;
    }
    // Nothing is followed, and nothing waits: a named pipe or a device put
    // there opens at once and is then refused by what it is.
    const int fd = openat(
        file->dir, file->leaf,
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

int tov_history_open(t_history_file *file, const char **reason) {
    file->dir = tov_history_folder(file, reason);
    if (file->dir < 0)
        return -1;
    const int fd = tov_history_reopen(file, reason);
    if (fd < 0) {
        close(file->dir);
        file->dir = -1;
    }
    return fd;
}

void tov_history_close(t_history_file *file) {
    // The lock goes with the file's descriptor.
    if (file->fd >= 0)
        close(file->fd);
    if (file->dir >= 0)
        close(file->dir);
    file->fd = -1;
    file->dir = -1;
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
    if (!place_file(&none)) {
        if (!none)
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
    if (g_file.leaf != nullptr && strchr(line, '\n') == nullptr)
        tov_history_append(&g_file, line);
}

void tov_history_end(void) {
    tov_history_close(&g_file);
    free(g_file.start);
    free(g_file.leaf);
    free(g_file.path);
    g_file = k_no_history_file;
}
