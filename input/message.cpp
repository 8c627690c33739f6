#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include "source.hpp"

// A socket of messages (SOCK_SEQPACKET, SOCK_DGRAM): a read takes a message
// whole, or loses what of it does not fit, so the shell takes whole messages
// and cuts lines out of them. What a message holds after a line is the
// shell's alone; no one else can read it any more.
//
// The bytes taken and not yet used stay in a look that the shell shares with
// its here-document reader, and a line leaves the look only once it is taken
// whole: however the reader ends, the shell goes on from the first line the
// reader did not take whole. Where the look ends moves in the very system
// call that receives a message (recvmmsg writes the message's length into
// the shared page), and where it starts and ends moves in one store.

namespace {

constexpr std::size_t k_room = std::size_t{1} << 20;

struct t_message_look {
    // Where the unused bytes start (high half) and end (low half).
    std::atomic<std::uint64_t> span;
    // The message being received lands at bytes + landing; msg_len, which
    // the receiving call itself writes, says that it did.
    std::size_t landing;
    struct mmsghdr receiving;
    struct iovec part;
    // An empty message ends a sequenced-packet stream, whose peer is gone; a
    // datagram may be empty.
    bool empty_ends;
    char bytes[k_room];
};

t_message_look *g_look = nullptr;

[[nodiscard]] std::uint64_t span_of(std::size_t pos, std::size_t len) {
    return (static_cast<std::uint64_t>(pos) << 32) | len;
}

void look_at(std::size_t *pos, std::size_t *len) {
    const std::uint64_t span = g_look->span.load();
    *pos = static_cast<std::size_t>(span >> 32);
    *len = static_cast<std::size_t>(span & 0xffffffffU);
}

// A message that a reader received and did not live to count is counted.
void settle() {
    const unsigned got = g_look->receiving.msg_len;
    if (got == 0)
        return;
    std::size_t pos = 0;
    std::size_t len = 0;
    look_at(&pos, &len);
    g_look->span.store(span_of(pos, g_look->landing + got));
    g_look->receiving.msg_len = 0;
}

// The next message, appended to the look: its length, 0 at the end of the
// input, -1 with errno when none can be taken now or the read failed.
[[nodiscard]] ssize_t receive(std::size_t pos, std::size_t len) {
    g_look->landing = len;
    g_look->part = {g_look->bytes + len, k_room - len};
    g_look->receiving = {};
    g_look->receiving.msg_hdr.msg_iov = &g_look->part;
    g_look->receiving.msg_hdr.msg_iovlen = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const int got = recvmmsg(tov_input_fd(), &g_look->receiving, 1, MSG_DONTWAIT, nullptr);
    if (got != 1)
        return got == 0 ? 0 : -1;
    const unsigned size = g_look->receiving.msg_len;
    g_look->span.store(span_of(pos, len + size));
    g_look->receiving.msg_len = 0;
    return size;
}

} // namespace

bool tov_message_setup(int type) {
    void *page = mmap(nullptr, sizeof(t_message_look), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return false;
    g_look = new (page) t_message_look{};
    g_look->empty_ends = type == SOCK_SEQPACKET;
    return true;
}

t_take tov_message_take(t_input_line *line) {
    settle();
    for (;;) {
        std::size_t pos = 0;
        std::size_t len = 0;
        look_at(&pos, &len);
        const char *start = g_look->bytes + pos;
        const char *newline = static_cast<const char *>(std::memchr(start, '\n', len - pos));
        if (newline != nullptr) {
            const auto n = static_cast<std::size_t>(newline - start);
            const bool stays = !line->started && tov_input_leaves(start, n);
            tov_line_add(line, start, n);
            if (!stays)
                g_look->span.store(pos + n + 1 == len ? 0 : span_of(pos + n + 1, len));
            return t_take::line;
        }
        // Room for the next message: the unused bytes move to the start when
        // they do not cover their old place, which stays whole until the
        // one store that moves the look. A line longer than the look is
        // taken in parts.
        if (pos > 0 && len - pos <= pos) {
            std::memcpy(g_look->bytes, start, len - pos);
            g_look->span.store(span_of(0, len - pos));
            continue;
        }
        // The next message does not fit after them: they go into the line,
        // which is then this process's alone.
        const ssize_t next = recv(tov_input_fd(), nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (len > pos && next > 0 && static_cast<std::size_t>(next) > k_room - len) {
            tov_line_add(line, start, len - pos);
            g_look->span.store(0);
            continue;
        }
        const ssize_t got = receive(pos, len);
        if (got > 0 || (got == 0 && !g_look->empty_ends))
            continue;
        if (got == 0) {
            if (len > pos)
                tov_line_add(line, start, len - pos);
            g_look->span.store(0);
            return line->started ? t_take::line : t_take::end;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOMEM && errno != ENOBUFS)
            return t_take::failed;
        return t_take::later;
    }
}
