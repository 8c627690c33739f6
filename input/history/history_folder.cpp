#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input/history/history_file.hpp"
#include "input/input.hpp"

// The folder of the history file, reached from "/" one step at a time with
// openat, each folder checked before a name is looked up in it, so that no
// one but the user and root can choose where the file is. Walked again for
// every line: the shell keeps no descriptor between lines.
//
// The start (the base folder, or NAUTIL_HISTFILE's folder) may be reached
// through symbolic links, which are read and followed here, step by step:
// every folder a name is looked up in belongs to the user or to root, and
// no one else may write it, or it has the sticky bit (as /tmp has), so that
// only the owner of an entry may rename or remove it, and the entry belongs
// to the user or to root. For NAUTIL_HISTFILE no link is followed once a
// folder of the user has been entered. The start itself belongs to the user
// or to root and no one else may write it. The folders below it
// ("nautil", ".local/state/nautil") are real folders of the user that no
// one else may write.

namespace {

constexpr mode_t k_folder_mode = 0700;
constexpr int k_most_links = 40;
constexpr mode_t k_others_write = S_IWGRP | S_IWOTH;

char g_reason[PATH_MAX + 64];

// A walk: the folder reached, its status, and its name as walked.
struct t_walk {
    int dir;
    struct stat seen;
    char name[PATH_MAX];
    std::size_t len;
    bool entered; // a folder of the user has been entered
    uid_t user;   // the shell's effective user
};

[[nodiscard]] bool trusted(const t_walk *walk, uid_t owner) {
    return owner == 0 || owner == walk->user;
}

// text put at *at in g_reason, cut where g_reason ends.
void put(std::size_t *at, const char *text) {
    const std::size_t room = sizeof g_reason - 1 - *at;
    const std::size_t n = std::min(strlen(text), room);
    memcpy(g_reason + *at, text, n);
    *at += n;
    g_reason[*at] = '\0';
}

// The reason, "NAME[/entry] what" (or "NAME[/entry]: what"), in g_reason.
[[nodiscard]] const char *say(const t_walk *walk, const char *entry, const char *what,
                              bool error = false) {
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

[[nodiscard]] const char *say_error(const t_walk *walk, const char *entry, int error) {
    return say(walk, entry, strerror(error), true);
}

// The walk moved into fd, whose status is seen, named by entry; false, with
// fd still the caller's, when the name is too long to hold.
[[nodiscard]] bool enter(t_walk *walk, int fd, const struct stat *seen, const char *entry) {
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
[[nodiscard]] bool at_root(t_walk *walk) {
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
[[nodiscard]] const char *go_up(t_walk *walk) {
    const int fd = openat(walk->dir, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat seen = {};
    if (fd < 0 || fstat(fd, &seen) != 0) {
        const int error = errno;
        if (fd >= 0)
            close(fd);
        return say_error(walk, "..", error);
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
[[nodiscard]] const char *folder_refusal(const t_walk *walk, bool sticky_ok) {
    if (!trusted(walk, walk->seen.st_uid))
        return say(walk, nullptr, "is owned by another user");
    const bool others = (walk->seen.st_mode & k_others_write) != 0;
    if (others && !(sticky_ok && (walk->seen.st_mode & S_ISVTX) != 0))
        return say(walk, nullptr, "is writable by group or others");
    return nullptr;
}

// entry opened in the walk's folder, not followed, made as a folder when
// missing: its descriptor and status, or -1.
[[nodiscard]] int open_entry(const t_walk *walk, const char *entry, int flags, struct stat *seen,
                             const char **reason) {
    int fd = openat(walk->dir, entry, flags | O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        if (mkdirat(walk->dir, entry, k_folder_mode) != 0 && errno != EEXIST) {
            *reason = say_error(walk, entry, errno);
            return -1;
        }
        fd = openat(walk->dir, entry, flags | O_PATH | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        const int error = errno;
        struct stat named = {};
        // O_DIRECTORY refuses a link as it refuses a file: which one it was.
        if (error == ENOTDIR && fstatat(walk->dir, entry, &named, AT_SYMLINK_NOFOLLOW) == 0)
            *reason =
                say(walk, entry, S_ISLNK(named.st_mode) ? "is a symbolic link" : "is not a folder");
        else
            *reason = say_error(walk, entry, error);
        return -1;
    }
    if (fstat(fd, seen) != 0) {
        *reason = say_error(walk, entry, errno);
        close(fd);
        return -1;
    }
    return fd;
}

// The next name of *rest, cut off it (its slash replaced), or nullptr at
// the end.
[[nodiscard]] char *next_entry(char **rest) {
    while (**rest == '/')
        ++*rest;
    if (**rest == '\0')
        return nullptr;
    char *entry = *rest;
    char *slash = strchr(entry, '/');
    if (slash == nullptr) {
        *rest = entry + strlen(entry);
    } else {
        *slash = '\0';
        *rest = slash + 1;
    }
    return entry;
}

// The paths a walk still has to go, link targets put in front of the rest:
// held here, not on the heap, so that a walk needs no memory.
constexpr std::size_t k_rest_size = std::size_t{2} * PATH_MAX;

// text copied into buffer; false when it does not fit.
[[nodiscard]] bool hold(char (&buffer)[k_rest_size], const char *text) {
    const std::size_t n = strlen(text);
    if (n >= sizeof buffer)
        return false;
    memcpy(buffer, text, n + 1);
    return true;
}

// The link fd, met in the walk's folder, read and put in front of *rest in
// buffer, to which *rest then points; nullptr, or the reason.
[[nodiscard]] const char *follow(t_walk *walk, int fd, const char *entry,
                                 char (&buffer)[k_rest_size], char **rest) {
    char joined[k_rest_size];
    const ssize_t n = readlinkat(fd, "", joined, PATH_MAX);
    if (n < 0)
        return say_error(walk, entry, errno);
    if (n >= PATH_MAX)
        return say_error(walk, entry, ENAMETOOLONG);
    const std::size_t left = strlen(*rest);
    if (static_cast<std::size_t>(n) + 1 + left >= sizeof joined)
        return say_error(walk, entry, ENAMETOOLONG);
    joined[n] = '/';
    memcpy(joined + n + 1, *rest, left + 1);
    memcpy(buffer, joined, static_cast<std::size_t>(n) + 1 + left + 1);
    *rest = buffer;
    // entry was in buffer: it is gone.
    if (joined[0] == '/' && !at_root(walk))
        return say_error(walk, nullptr, errno);
    return nullptr;
}

// The walk from "/" to the folder of start, links followed as the rules
// above allow; nullptr, or the reason.
[[nodiscard]] const char *walk_start(t_walk *walk, const char *start, bool own) {
    char text[k_rest_size];
    if (!hold(text, start))
        return say_error(walk, nullptr, ENAMETOOLONG);
    const char *reason = nullptr;
    int links = 0;
    char *rest = text;
    for (char *entry = next_entry(&rest); entry != nullptr && reason == nullptr;
         entry = next_entry(&rest)) {
        if (strcmp(entry, ".") == 0)
            continue;
        if (strcmp(entry, "..") == 0) {
            reason = go_up(walk);
            continue;
        }
        reason = folder_refusal(walk, true);
        if (reason != nullptr)
            break;
        struct stat seen = {};
        const int fd = open_entry(walk, entry, 0, &seen, &reason);
        if (fd < 0)
            break;
        const bool sticky_open = (walk->seen.st_mode & k_others_write) != 0;
        if (sticky_open && !trusted(walk, seen.st_uid))
            reason = say(walk, entry, "is owned by another user");
        else if (S_ISLNK(seen.st_mode) && own && walk->entered)
            reason = say(walk, entry, "is a symbolic link");
        else if (S_ISLNK(seen.st_mode) && ++links > k_most_links)
            reason = say_error(walk, entry, ELOOP);
        else if (S_ISLNK(seen.st_mode))
            reason = follow(walk, fd, entry, text, &rest);
        else if (!S_ISDIR(seen.st_mode))
            reason = say(walk, entry, "is not a folder");
        else if (!enter(walk, fd, &seen, entry))
            reason = say_error(walk, nullptr, ENAMETOOLONG);
        else
            continue; // the descriptor is the walk's now
        close(fd);
    }
    return reason != nullptr ? reason : folder_refusal(walk, false);
}

// The walk on through the folders of below, each a real folder of the user
// that no one else may write; nullptr, or the reason.
[[nodiscard]] const char *walk_below(t_walk *walk, const char *below) {
    char text[k_rest_size];
    if (!hold(text, below))
        return say_error(walk, nullptr, ENAMETOOLONG);
    const char *reason = nullptr;
    char *rest = text;
    for (char *entry = next_entry(&rest); entry != nullptr; entry = next_entry(&rest)) {
        struct stat seen = {};
        const int fd = open_entry(walk, entry, O_DIRECTORY, &seen, &reason);
        if (fd < 0)
            break;
        if (!enter(walk, fd, &seen, entry)) {
            reason = say_error(walk, nullptr, ENAMETOOLONG);
            close(fd);
            break;
        }
        if (seen.st_uid != walk->user) {
            reason = say(walk, nullptr, "is owned by another user");
            break;
        }
        if ((seen.st_mode & k_others_write) != 0) {
            reason = say(walk, nullptr, "is writable by group or others");
            break;
        }
    }
    return reason;
}

} // namespace

int tov_history_folder(const t_history_file *file, const char **reason) {
    t_walk walk = {};
    walk.dir = -1;
    walk.user = geteuid();
    if (!at_root(&walk)) {
        *reason = strerror(errno);
        return -1;
    }
    *reason = walk_start(&walk, file->start, file->own);
    if (*reason == nullptr)
        *reason = walk_below(&walk, file->below);
    if (*reason == nullptr)
        return walk.dir;
    close(walk.dir);
    return -1;
}
