#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "input/take/sources.hpp"

// Looks at what waits in a stream without taking it: in a pipe, tee(2)
// copies it into a pipe of the shell's own made for that copy and closed
// right after; in a stream socket, recv(2) with MSG_PEEK.

namespace {

// The look, its size known where it is read into.
char g_peeked[k_look_most];

[[nodiscard]] ssize_t tee_into(int fd, std::size_t want) {
    int copy[2];
    if (pipe2(copy, O_CLOEXEC | O_NONBLOCK) == -1)
        return -1;
    ssize_t got = tee(fd, copy[1], want, SPLICE_F_NONBLOCK);
    const int tee_error = errno;
    std::size_t have = 0;
    while (got > 0 && have < static_cast<std::size_t>(got)) {
        const ssize_t read_now =
            read(copy[0], g_peeked + have, static_cast<std::size_t>(got) - have);
        if (read_now <= 0)
            break;
        have += static_cast<std::size_t>(read_now);
    }
    close(copy[0]);
    close(copy[1]);
    if (got <= 0) {
        errno = tee_error;
        return got;
    }
    return static_cast<ssize_t>(have);
}

} // namespace

char *tov_look(void) {
    return g_peeked;
}

ssize_t tov_peek(int fd, bool pipe, std::size_t want) {
    for (;;) {
        const ssize_t got =
            pipe ? tee_into(fd, want) : recv(fd, g_peeked, want, MSG_PEEK | MSG_DONTWAIT);
        if (got != -1 || errno != EINTR)
            return got;
    }
}

int tov_socket_type(int fd) {
    int type = 0;
    socklen_t size = sizeof(type);
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 ? type : -1;
}

void tov_peek_from_start(int fd) {
    const int from_start = -1;
    (void)setsockopt(fd, SOL_SOCKET, SO_PEEK_OFF, &from_start, sizeof from_start);
}
