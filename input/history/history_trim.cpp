#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input/history/history_file.hpp"
#include "libtovx/libtovx.hpp"

// Where the last lines of a history file start, and the rewrite of one that
// has grown past its most lines: its last lines go into a new file in the
// same folder, which is renamed over it, both named in the folder that was
// checked (file->dir). The rewrite runs under the exclusive lock of the file it
// replaces, so no other shell appends meanwhile; the others find the new file the next time they
// hold the lock (input/history/history_file.cpp).

namespace {

constexpr std::size_t k_copy_block = std::size_t{64} * 1024;
constexpr char k_new_suffix[] = ".new";
constexpr mode_t k_file_mode = 0600;
char g_trim_block[k_copy_block];

// The bytes of from between start and end written to to; 0, or the error.
[[nodiscard]] int copy_lines(int from, off_t start, off_t end, int to) {
    while (start < end) {
        const auto n = static_cast<std::size_t>(
            std::min(static_cast<off_t>(sizeof g_trim_block), end - start));
        if (!tov_history_read(from, g_trim_block, n, start))
            return errno;
        if (const int error = tov_write_all(to, g_trim_block, n); error != 0)
            return error;
        start += static_cast<off_t>(n);
    }
    // The new file is to hold its lines once it has the old one's name.
    return fdatasync(to) == 0 ? 0 : errno;
}

} // namespace

bool tov_history_tail(int fd, off_t size, std::size_t keep, off_t *start, std::size_t *newlines,
                      bool *ends_line) {
    *start = 0;
    *newlines = 0;
    *ends_line = true;
    // The newline that ends the last line starts no line after it.
    std::size_t starts = 0;
    for (off_t at = size; at > 0;) {
        const auto n = static_cast<std::size_t>(std::min(static_cast<off_t>(k_copy_block), at));
        at -= static_cast<off_t>(n);
        if (!tov_history_read(fd, g_trim_block, n, at))
            return false;
        if (at + static_cast<off_t>(n) == size)
            *ends_line = g_trim_block[n - 1] == '\n';
        for (std::size_t i = n; i-- > 0;) {
            if (g_trim_block[i] != '\n')
                continue;
            ++*newlines;
            const off_t after = at + static_cast<off_t>(i) + 1;
            if (after != size && ++starts == keep)
                *start = after;
        }
    }
    return true;
}

t_history_result tov_history_trim(t_history_file *file) {
    off_t start = 0;
    std::size_t newlines = 0;
    bool ends_line = true;
    if (!tov_history_tail(file->fd, file->known, k_history_kept, &start, &newlines, &ends_line)) {
        file->trim_failed = true;
        return {t_history_outcome::failed, nullptr, errno};
    }
    char *temporary = tov_strjoin(file->leaf, k_new_suffix);
    if (temporary == nullptr) {
        file->trim_failed = true;
        return {t_history_outcome::no_memory, nullptr, 0};
    }
    // Only the holder of the lock rewrites, so the name is free but for a
    // rewrite that a killed shell left behind.
    (void)unlinkat(file->dir, temporary, 0);
    const int fd =
        openat(file->dir, temporary, O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
               k_file_mode);
    int error = fd < 0 ? errno : copy_lines(file->fd, start, file->known, fd);
    if (error == 0 && renameat(file->dir, temporary, file->dir, file->leaf) != 0)
        error = errno;
    if (error != 0) {
        if (fd >= 0) {
            close(fd);
            (void)unlinkat(file->dir, temporary, 0);
        }
        free(temporary);
        file->trim_failed = true;
        return {t_history_outcome::failed, nullptr, error};
    }
    free(temporary);
    // The old file goes with its lock: a shell that waits for it finds the
    // new one in its place.
    close(file->fd);
    file->fd = fd;
    struct stat made = {};
    if (fstat(fd, &made) == 0) {
        file->dev = made.st_dev;
        file->ino = made.st_ino;
    }
    file->known -= start;
    file->newlines = std::min(newlines, k_history_kept);
    file->ends_line = ends_line;
    return {t_history_outcome::none, nullptr, 0};
}
