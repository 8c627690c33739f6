#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input/history/history_file.hpp"
#include "input/history/walk.hpp"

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

constexpr int k_most_links = 40;
constexpr mode_t k_others_write = S_IWGRP | S_IWOTH;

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
        return tov_walk_say_error(walk, entry, errno);
    if (n >= PATH_MAX)
        return tov_walk_say_error(walk, entry, ENAMETOOLONG);
    const std::size_t left = strlen(*rest);
    if (static_cast<std::size_t>(n) + 1 + left >= sizeof joined)
        return tov_walk_say_error(walk, entry, ENAMETOOLONG);
    joined[n] = '/';
    memcpy(joined + n + 1, *rest, left + 1);
    memcpy(buffer, joined, static_cast<std::size_t>(n) + 1 + left + 1);
    *rest = buffer;
    // entry was in buffer: it is gone.
    if (joined[0] == '/' && !tov_walk_at_root(walk))
        return tov_walk_say_error(walk, nullptr, errno);
    return nullptr;
}

// The walk from "/" to the folder of start, links followed as the rules
// above allow; nullptr, or the reason.
[[nodiscard]] const char *walk_start(t_walk *walk, const char *start, bool own) {
    char text[k_rest_size];
    if (!hold(text, start))
        return tov_walk_say_error(walk, nullptr, ENAMETOOLONG);
    const char *reason = nullptr;
    int links = 0;
    char *rest = text;
    for (char *entry = next_entry(&rest); entry != nullptr && reason == nullptr;
         entry = next_entry(&rest)) {
        if (strcmp(entry, ".") == 0)
            continue;
        if (strcmp(entry, "..") == 0) {
            reason = tov_walk_go_up(walk);
            continue;
        }
        reason = tov_walk_folder_refusal(walk, true);
        if (reason != nullptr)
            break;
        struct stat seen = {};
        const int fd = tov_walk_open_entry(walk, entry, 0, &seen, &reason);
        if (fd < 0)
            break;
        const bool sticky_open = (walk->seen.st_mode & k_others_write) != 0;
        if (sticky_open && !tov_walk_trusted(walk, seen.st_uid))
            reason = tov_walk_say(walk, entry, "is owned by another user");
        else if (S_ISLNK(seen.st_mode) && own && walk->entered)
            reason = tov_walk_say(walk, entry, "is a symbolic link");
        else if (S_ISLNK(seen.st_mode) && ++links > k_most_links)
            reason = tov_walk_say_error(walk, entry, ELOOP);
        else if (S_ISLNK(seen.st_mode))
            reason = follow(walk, fd, entry, text, &rest);
        else if (!S_ISDIR(seen.st_mode))
            reason = tov_walk_say(walk, entry, "is not a folder");
        else if (!tov_walk_enter(walk, fd, &seen, entry))
            reason = tov_walk_say_error(walk, nullptr, ENAMETOOLONG);
        else
            continue; // the descriptor is the walk's now
        close(fd);
    }
    return reason != nullptr ? reason : tov_walk_folder_refusal(walk, false);
}

// The walk on through the folders of below, each a real folder of the user
// that no one else may write; nullptr, or the reason.
[[nodiscard]] const char *walk_below(t_walk *walk, const char *below) {
    char text[k_rest_size];
    if (!hold(text, below))
        return tov_walk_say_error(walk, nullptr, ENAMETOOLONG);
    const char *reason = nullptr;
    char *rest = text;
    for (char *entry = next_entry(&rest); entry != nullptr; entry = next_entry(&rest)) {
        struct stat seen = {};
        const int fd = tov_walk_open_entry(walk, entry, O_DIRECTORY, &seen, &reason);
        if (fd < 0)
            break;
        if (!tov_walk_enter(walk, fd, &seen, entry)) {
            reason = tov_walk_say_error(walk, nullptr, ENAMETOOLONG);
            close(fd);
            break;
        }
        if (seen.st_uid != walk->user) {
            reason = tov_walk_say(walk, nullptr, "is owned by another user");
            break;
        }
        if ((seen.st_mode & k_others_write) != 0) {
            reason = tov_walk_say(walk, nullptr, "is writable by group or others");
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
    if (!tov_walk_at_root(&walk)) {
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
