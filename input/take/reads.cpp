#include <cerrno>
#include <unistd.h>

#include "input/take/sources.hpp"
#include "input/take/take.hpp"

// The reads that take bytes from a stream: the bytes a look has seen, or one
// byte at a time from a stream that cannot be looked at.

ssize_t tov_read_looked(int fd, char *into, std::size_t n) {
    std::size_t have = 0;
    while (have < n) {
        const std::size_t want = n - have;
        const ssize_t got = read(fd, into + have, want);
        if (got < 0 && !tov_read_again(errno))
            return -1;
        if (got < 0 && errno == EINTR)
            continue;
        // Fewer bytes than were looked at, or none: someone else read the
        // input.
        if (got > 0)
            have += static_cast<std::size_t>(got);
        if (got <= 0 || static_cast<std::size_t>(got) < want)
            break;
    }
    return static_cast<ssize_t>(have);
}

bool tov_read_again(int error) {
    return error == EINTR || error == EAGAIN || error == EWOULDBLOCK || error == ENOMEM ||
           error == ENOBUFS;
}

t_take tov_take_bytes(int fd, t_input_line *line, bool wait) {
    if (!wait)
        return t_take::later;
    for (;;) {
        char c = '\0';
        const ssize_t got = read(fd, &c, 1);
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
