#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input/history/walk.hpp"

// The steps of a walk to the history file's folder: into a folder, up, and
// to "/", each folder checked, and the reason a step is refused.

namespace {

constexpr mode_t k_folder_mode = 0700;
constexpr mode_t k_others_write = S_IWGRP | S_IWOTH;

char g_reason[PATH_MAX + 64];

// text put at *at in g_reason, cut where g_reason ends.
void put(std::size_t *at, const char *text) {
    const std::size_t room = sizeof g_reason - 1 - *at;
    const std::size_t n = std::min(strlen(text), room);
    memcpy(g_reason + *at, text, n);
    *at += n;
    g_reason[*at] = '\0';
}

} // namespace

bool tov_walk_trusted(const t_walk *walk, uid_t owner) {
    return owner == 0 || owner == walk->user;
}

// The reason, "NAME[/entry] what" (or "NAME[/entry]: what"), in g_reason.
const char *tov_walk_say(const t_walk *walk, const char *entry, const char *what, bool error) {
    std::size_t at = 0;
    put(&at, walk->name);
    if (entry != nullptr) {
        put(&at, walk->len == 1 ? "" : "/");
        put(&at, entry);
    }
    put(&at, error ? ": " : " ");
    put(&at, what);
    return g_reason;
}

const char *tov_walk_say_error(const t_walk *walk, const char *entry, int error) {
    return tov_walk_say(walk, entry, strerror(error), true);
}

// The walk moved into fd, whose status is seen, named by entry; false, with
// fd still the caller's, when the name is too long to hold.
bool tov_walk_enter(t_walk *walk, int fd, const struct stat *seen, const char *entry) {
    const std::size_t n = strlen(entry);
    const std::size_t slash = walk->len == 1 ? 0 : 1;
    if (walk->len + slash + n >= sizeof walk->name)
        return false;
    if (slash != 0)
        walk->name[walk->len++] = '/';
    memcpy(walk->name + walk->len, entry, n + 1);
    walk->len += n;
    close(walk->dir);
    walk->dir = fd;
    walk->seen = *seen;
    if (seen->st_uid == walk->user)
        walk->entered = true;
    return true;
}

// The walk at "/"; false with errno when it cannot be opened.
bool tov_walk_at_root(t_walk *walk) {
    const int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (fstat(fd, &walk->seen) != 0) {
        close(fd);
        return false;
    }
    if (walk->dir >= 0)
        close(walk->dir);
    walk->dir = fd;
    walk->name[0] = '/';
    walk->name[1] = '\0';
    walk->len = 1;
    if (walk->seen.st_uid == walk->user)
        walk->entered = true;
    return true;
}

// The walk up to the folder above, whose name ends one step shorter.
const char *tov_walk_go_up(t_walk *walk) {
    const int fd = openat(walk->dir, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat seen = {};
    if (fd < 0 || fstat(fd, &seen) != 0) {
        const int error = errno;
        if (fd >= 0)
            close(fd);
        return tov_walk_say_error(walk, "..", error);
    }
    close(walk->dir);
    walk->dir = fd;
    walk->seen = seen;
    while (walk->len > 1 && walk->name[walk->len - 1] != '/')
        --walk->len;
    if (walk->len > 1)
        --walk->len;
    walk->name[walk->len] = '\0';
    return nullptr;
}

// Why the walk's folder may not be used as the folder a name is looked up
// in, or nullptr. sticky_ok: a folder that others may write passes when it
// has the sticky bit (the entry is checked once it is opened).
const char *tov_walk_folder_refusal(const t_walk *walk, bool sticky_ok) {
    if (!tov_walk_trusted(walk, walk->seen.st_uid))
        return tov_walk_say(walk, nullptr, "is owned by another user");
    const bool others = (walk->seen.st_mode & k_others_write) != 0;
    if (others && !(sticky_ok && (walk->seen.st_mode & S_ISVTX) != 0))
        return tov_walk_say(walk, nullptr, "is writable by group or others");
    return nullptr;
}

// entry opened in the walk's folder, not followed, made as a folder when
// missing: its descriptor and status, or -1.
int tov_walk_open_entry(const t_walk *walk, const char *entry, int flags, struct stat *seen,
                        const char **reason) {
    int fd = openat(walk->dir, entry, flags | O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        if (mkdirat(walk->dir, entry, k_folder_mode) != 0 && errno != EEXIST) {
            *reason = tov_walk_say_error(walk, entry, errno);
            return -1;
        }
        fd = openat(walk->dir, entry, flags | O_PATH | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        const int error = errno;
        struct stat named = {};
        // O_DIRECTORY refuses a link as it refuses a file: which one it was.
        if (error == ENOTDIR && fstatat(walk->dir, entry, &named, AT_SYMLINK_NOFOLLOW) == 0)
            *reason = tov_walk_say(
                walk, entry, S_ISLNK(named.st_mode) ? "is a symbolic link" : "is not a folder");
        else
            *reason = tov_walk_say_error(walk, entry, error);
        return -1;
    }
    if (fstat(fd, seen) != 0) {
        *reason = tov_walk_say_error(walk, entry, errno);
        close(fd);
        return -1;
    }
    return fd;
}
