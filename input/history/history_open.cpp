#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input/history/history_file.hpp"

// The history file opened in its folder and checked on its descriptor, let
// go, and read: the lowest layer of the history, which says nothing.

namespace {

constexpr mode_t k_file_mode = 0600;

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

bool tov_history_read(int fd, char *into, std::size_t n, off_t at) {
    while (n > 0) {
        const ssize_t got = pread(fd, into, n, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = EIO;
            return false;
        }
        into += got;
        n -= static_cast<std::size_t>(got);
        at += got;
    }
    return true;
}
