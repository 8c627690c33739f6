#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input/rl_load.hpp"

#include "input/history/history_file.hpp"

// The history file under its lock: read at start, appended to a line at a
// time. Other shells append to the same file and may rewrite it meanwhile,
// so each look at it starts from the lock and from what its folder's entry
// names.

namespace {

constexpr std::size_t k_block = std::size_t{64} * 1024;
constexpr std::size_t k_short_record = 1024;
char g_file_block[k_block];

enum class t_locked { held, refused, failed };

[[nodiscard]] bool lock(int fd, int how) {
    while (flock(fd, how) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

// The file that the folder's entry names now, locked, in file->fd: a
// rewrite by another shell may have put a new file in the place of the one
// held, whose descriptor then names the old one, unlinked. *size: its size,
// under the lock. A refused file is closed.
[[nodiscard]] t_locked lock_current(t_history_file *file, int how, off_t *size,
                                    const char **reason) {
    for (;;) {
        if (!lock(file->fd, how))
            return t_locked::failed;
        struct stat held = {};
        struct stat named = {};
        if (fstat(file->fd, &held) != 0)
            return t_locked::failed;
        if (fstatat(file->dir, file->leaf, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
            // Another file than the one counted, or one cut shorter by
            // someone else: counted again from the start.
            if (held.st_dev != file->dev || held.st_ino != file->ino ||
                held.st_size < file->known) {
                file->dev = held.st_dev;
                file->ino = held.st_ino;
                file->known = 0;
                file->newlines = 0;
                file->ends_line = true;
            }
            *size = held.st_size;
            return t_locked::held;
        }
        const int fd = tov_history_reopen(file, reason);
        close(file->fd);
        file->fd = fd;
        if (fd < 0)
            return t_locked::refused;
    }
}

// The bytes of the file from file->known to size counted in.
[[nodiscard]] bool count_to(t_history_file *file, off_t size) {
    while (file->known < size) {
        const auto n =
            static_cast<std::size_t>(std::min(static_cast<off_t>(k_block), size - file->known));
        if (!tov_history_read(file->fd, g_file_block, n, file->known))
            return false;
        file->newlines +=
            static_cast<std::size_t>(std::count(g_file_block, g_file_block + n, '\n'));
        file->ends_line = g_file_block[n - 1] == '\n';
        file->known += static_cast<off_t>(n);
    }
    return true;
}

[[nodiscard]] std::size_t lines_of(const t_history_file *file) {
    return file->newlines + (file->ends_line ? 0 : 1);
}

// The lines of the file from start to size into Readline's history; the
// empty ones, which the shell never adds, left out. False with errno when a
// read fails; *short_of_memory when no room could be had for them, and the
// file is used all the same.
[[nodiscard]] bool recall(const t_history_file *file, off_t start, off_t size,
                          bool *short_of_memory) {
    const auto n = static_cast<std::size_t>(size - start);
    auto *text = static_cast<char *>(malloc(n + 1));
    if (text == nullptr) {
        *short_of_memory = true;
        return true;
    }
    if (!tov_history_read(file->fd, text, n, start)) {
        free(text);
        return false;
    }
    text[n] = '\0';
    for (char *line = text; line < text + n;) {
        char *end =
            static_cast<char *>(memchr(line, '\n', static_cast<std::size_t>(text + n - line)));
        if (end == nullptr)
            end = text + n;
        *end = '\0';
        if (*line != '\0')
            add_history(line);
        line = end + 1;
    }
    free(text);
    return true;
}

// Whether a record of n bytes written at size would pass the largest file
// the shell may write: the write would be cut short, or end the shell by
// SIGXFSZ.
[[nodiscard]] bool past_size_limit(off_t size, std::size_t n) {
    struct rlimit limit = {};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    return static_cast<rlim_t>(size) + n > limit.rlim_cur;
}

// The record in one write at size, the end of the file under the exclusive
// lock: a write cut short (a full disk) is taken back, so that no part of a
// line stays for the next one to be glued to. 0, or the error.
[[nodiscard]] int write_record(const t_history_file *file, const char *record, std::size_t n,
                               off_t size) {
    if (past_size_limit(size, n))
        return EFBIG;
    ssize_t put = -1;
    do
        put = write(file->fd, record, n);
    while (put < 0 && errno == EINTR);
    if (put == static_cast<ssize_t>(n))
        return 0;
    const int error = put < 0 ? errno : ENOSPC;
    if (put > 0 && ftruncate(file->fd, size) != 0)
        return errno;
    return error;
}

} // namespace

t_history_result tov_history_load(t_history_file *file) {
    const char *reason = nullptr;
    file->fd = tov_history_open(file, &reason);
    if (file->fd < 0)
        return {t_history_outcome::refused, reason, 0};
    off_t size = 0;
    off_t start = 0;
    const t_locked locked = lock_current(file, LOCK_SH, &size, &reason);
    if (locked == t_locked::refused)
        return {t_history_outcome::refused, reason, 0};
    bool short_of_memory = false;
    const bool read = locked == t_locked::held &&
                      tov_history_tail(file->fd, size, k_history_kept, &start, &file->newlines,
                                       &file->ends_line) &&
                      recall(file, start, size, &short_of_memory);
    if (!read)
        return {t_history_outcome::refused, strerror(errno), 0};
    file->known = size;
    tov_history_close(file);
    return {short_of_memory ? t_history_outcome::no_memory : t_history_outcome::none, nullptr, 0};
}

t_history_result tov_history_append(t_history_file *file, const char *line) {
    const std::size_t len = strlen(line);
    char short_record[k_short_record];
    char *record = short_record;
    // Room for a newline that ends a last line left without one by someone
    // else, the line and its newline.
    if (len + 2 > sizeof short_record) {
        record = static_cast<char *>(malloc(len + 2));
        if (record == nullptr)
            return {t_history_outcome::no_memory, nullptr, 0};
    }
    off_t size = 0;
    const char *reason = nullptr;
    file->fd = tov_history_open(file, &reason);
    const t_locked locked =
        file->fd < 0 ? t_locked::refused : lock_current(file, LOCK_EX, &size, &reason);
    int error = locked == t_locked::failed ? errno : 0;
    t_history_result trimmed = {t_history_outcome::none, nullptr, 0};
    if (locked == t_locked::held && !count_to(file, size))
        error = errno;
    if (locked == t_locked::held && error == 0) {
        const std::size_t gap = file->ends_line ? 0 : 1;
        record[0] = '\n';
        // The line's NUL comes too, and its newline takes its place.
        memcpy(record + gap, line, len + 1);
        record[gap + len] = '\n';
        error = write_record(file, record, gap + len + 1, size);
        if (error == 0) {
            file->known = size + static_cast<off_t>(gap + len + 1);
            file->newlines += gap + 1;
            file->ends_line = true;
            if (lines_of(file) > k_history_most && !file->trim_failed)
                trimmed = tov_history_trim(file);
        }
    }
    if (record != short_record)
        free(record);
    if (locked == t_locked::refused)
        return {t_history_outcome::refused, reason, 0};
    tov_history_close(file);
    if (error != 0)
        return {t_history_outcome::failed, nullptr, error};
    return trimmed;
}
