#include <cerrno>
#include <sys/uio.h>
#include <unistd.h>

#include "source.hpp"

// The reads that take bytes from a stream. Within a here-document's reader
// each one keeps the mark: its last byte goes into the mark's cell by the
// same system call that takes it.

ssize_t tov_stream_read(char *into, std::size_t n, const char *expected) {
    char *cell = tov_mark_cell();
    if (cell == nullptr || n == 0)
        return read(tov_input_fd(), into, n);
    tov_mark_before(expected, n);
    struct iovec parts[2] = {{into, n - 1}, {cell, 1}};
    const ssize_t got = readv(tov_input_fd(), parts, 2);
    if (got == static_cast<ssize_t>(n))
        into[n - 1] = *cell;
    tov_mark_after(into, got > 0 ? static_cast<std::size_t>(got) : 0);
    return got;
}

std::size_t tov_read_piece(const char *bytes, std::size_t n) {
    std::size_t piece = n;
    while (piece > 0 && bytes[piece - 1] == '\0')
        --piece;
    return piece == 0 ? n : piece;
}

ssize_t tov_read_looked(char *into, const char *expected, std::size_t n) {
    std::size_t have = 0;
    while (have < n) {
        const std::size_t piece = tov_read_piece(expected + have, n - have);
        const ssize_t got = tov_stream_read(into + have, piece, expected + have);
        if (got < 0 && !tov_read_again(errno))
            return -1;
        if (got < 0 && errno == EINTR)
            continue;
        // Fewer bytes than were looked at, or none: someone else read the
        // input.
        if (got > 0)
            have += static_cast<std::size_t>(got);
        if (got <= 0 || static_cast<std::size_t>(got) < piece)
            break;
    }
    return static_cast<ssize_t>(have);
}

bool tov_read_again(int error) {
    return error == EINTR || error == EAGAIN || error == EWOULDBLOCK || error == ENOMEM ||
           error == ENOBUFS;
}

t_take tov_take_bytes(t_input_line *line, bool wait) {
    if (!wait)
        return t_take::later;
    for (;;) {
        char c = '\0';
        const ssize_t got = tov_stream_read(&c, 1, nullptr);
        if (got == 1) {
            line->consumed = true;
            if (c == '\n') {
                tov_line_add(line, "", 0);
                return t_take::line;
            }
            tov_line_add(line, &c, 1);
        } else if (got == 0) {
            return line->started ? t_take::line : t_take::end;
        } else if (!tov_read_again(errno)) {
            return t_take::failed;
        } else {
            // A signal came, or someone made the input non-blocking: what
            // the line holds so far stays, and its rest is waited for.
            return t_take::later;
        }
    }
}
