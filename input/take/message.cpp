#include <cerrno>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include "input/take/sources.hpp"
#include "input/take/take.hpp"

// A socket of messages (SOCK_SEQPACKET, SOCK_DGRAM): a read takes a message
// whole, or loses what of it does not fit, so the shell takes whole messages
// and cuts lines out of them. What a message holds after a line is the
// shell's alone; no one else can read it any more, so it stays in the look
// for the next line, a body's or a command line's.

namespace {

constexpr std::size_t k_room = std::size_t{1} << 20;

struct t_message_look {
    // The unused bytes: bytes[pos, len).
    std::size_t pos;
    std::size_t len;
    // An empty message ends a sequenced-packet stream, whose peer is gone; a
    // datagram may be empty.
    bool empty_ends;
    int fd; // the socket
    char bytes[k_room];
};

// Mapped at setup, so that a shell on any other input holds no room for it.
t_message_look *g_messages = nullptr;

// The next message, appended to the look: its length, 0 at the end of the
// input, -1 with errno when none can be taken now or the read failed.
[[nodiscard]] ssize_t receive() {
    const ssize_t got = recv(g_messages->fd, g_messages->bytes + g_messages->len,
                             k_room - g_messages->len, MSG_DONTWAIT);
    if (got > 0)
        g_messages->len += static_cast<std::size_t>(got);
    return got;
}

void look_empty() {
    g_messages->pos = 0;
    g_messages->len = 0;
}

} // namespace

bool tov_message_setup(int fd, int type) {
    void *page = mmap(nullptr, sizeof(t_message_look), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return false;
    g_messages = new (page) t_message_look{};
    g_messages->empty_ends = type == SOCK_SEQPACKET;
    g_messages->fd = fd;
    return true;
}

t_take tov_message_take(t_input_line *line) {
    for (;;) {
        const std::size_t pos = g_messages->pos;
        const std::size_t len = g_messages->len;
        const char *start = g_messages->bytes + pos;
        const char *newline = static_cast<const char *>(std::memchr(start, '\n', len - pos));
        if (newline != nullptr) {
            const auto n = static_cast<std::size_t>(newline - start);
            tov_line_add(line, start, n);
            if (pos + n + 1 == len)
                look_empty();
            else
                g_messages->pos = pos + n + 1;
            return t_take::line;
        }
        // Room for the next message: the unused bytes move to the start. A
        // line longer than the look is taken in parts.
        if (pos > 0) {
            std::memmove(g_messages->bytes, start, len - pos);
            g_messages->pos = 0;
            g_messages->len = len - pos;
            continue;
        }
        // The next message does not fit after them: they go into the line.
        const ssize_t next = recv(g_messages->fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (len > 0 && next > 0 && static_cast<std::size_t>(next) > k_room - len) {
            tov_line_add(line, start, len);
            look_empty();
            continue;
        }
        const ssize_t got = receive();
        if (got > 0 || (got == 0 && !g_messages->empty_ends))
            continue;
        if (got == 0) {
            if (len > 0)
                tov_line_add(line, start, len);
            look_empty();
            return line->started ? t_take::line : t_take::end;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOMEM && errno != ENOBUFS)
            return t_take::failed;
        // The rest of the line is still to come: what the look holds of it
        // goes into the line, which has begun, so that an interrupt in the
        // wait catches it half read, as on any other stream.
        if (len > 0) {
            tov_line_add(line, start, len);
            look_empty();
        }
        return t_take::later;
    }
}
