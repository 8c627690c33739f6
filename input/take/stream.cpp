#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "input/take/sources.hpp"
#include "input/take/take.hpp"

// An input the shell cannot seek in. Whatever the shell takes from it, no
// one else gets, so it takes exactly its line and never a byte after it:
// - from a pipe or a FIFO, tee(2) copies what waits in it into a pipe of the
//   shell's own without consuming it; from a stream socket, recv(2) with
//   MSG_PEEK does the same. The shell finds the newline in that copy, the
//   look, then reads exactly the line. Lines that the look holds whole cost
//   one read each.
// - from anything else, one byte per read.
//
// The look starts small after each hand-over, since a command may take all
// that waits, and grows while no newline is in it. When a line outgrows the
// largest look, or the input holds no more of it for now, what the look
// holds of it is taken, so that the writer can go on or the shell can wait
// for more.

namespace {

constexpr std::size_t k_look_first = 256;

enum class t_kind { pipe, socket, message, bytes };

struct t_stream {
    t_kind kind;
    int fd; // the pipe, the socket or whatever else the input is
    // look[pos, len) are the next bytes of the input: look[pos, eaten) taken
    // from it already, whole lines of a body, and the rest still in it.
    std::size_t pos;
    std::size_t eaten;
    std::size_t len;
    std::size_t window;
    bool handed_over;
    char *look; // tov_look()
    // Where a line's bytes are read when no room can be had for them.
    char scratch[k_look_most];
};

t_stream g_stream = {};
// The look emptied, its window kept.
void forget_look_bytes() {
    g_stream.pos = 0;
    g_stream.eaten = 0;
    g_stream.len = 0;
}

void forget_look() {
    g_stream.pos = 0;
    g_stream.eaten = 0;
    g_stream.len = 0;
    g_stream.window = k_look_first;
}

// Consumes the next n bytes of the input, which the look holds from pos on,
// into the line; the last one is left out of it when it is the newline. A
// line that cannot be held is read on all the same, and dropped whole.
// When the input does not give those very bytes (someone else read it), the
// line is dropped and the look forgotten. true when the line ends with them.
[[nodiscard]] t_take consume(t_input_line *line, std::size_t n, bool *ends) {
    const char *expected = g_stream.look + g_stream.pos;
    const bool has_newline = expected[n - 1] == '\n';
    char *room = tov_line_room(line, n);
    line->consumed = true;
    char *into = room != nullptr ? room : g_stream.scratch;
    const ssize_t taken = tov_read_looked(g_stream.fd, into, n);
    if (taken < 0)
        return t_take::failed;
    const auto have = static_cast<std::size_t>(taken);
    if (have != n || std::memcmp(into, expected, n) != 0) {
        line->dropped = true;
        forget_look();
        *ends = have == 0 || into[have - 1] == '\n';
        return t_take::line;
    }
    const std::size_t kept = has_newline ? n - 1 : n;
    if (room != nullptr)
        tov_line_commit(line, kept);
    else
        tov_line_skip(line, into, kept);
    g_stream.pos += n;
    g_stream.eaten = g_stream.pos;
    if (g_stream.pos == g_stream.len)
        forget_look_bytes();
    *ends = has_newline;
    return t_take::line;
}

// Within a body, the whole lines the look holds from pos on before the
// delimiter line, taken in one read: their length, or 0.
[[nodiscard]] std::size_t eat_body_lines() {
    const ssize_t whole = tov_stream_body_lines(g_stream.fd, g_stream.look + g_stream.pos,
                                                g_stream.len - g_stream.pos, g_stream.scratch);
    if (whole < 0) {
        // Someone else read the input: what was taken is body all the same,
        // and the look starts again.
        forget_look();
        return 0;
    }
    if (whole > 0)
        g_stream.eaten = g_stream.pos + static_cast<std::size_t>(whole);
    return static_cast<std::size_t>(whole);
}

// What a step of tov_stream_take leads to: its result, another look at the
// look, or a peek at the input.
enum class t_next { result, again, peek };

// consume as a step: a read that failed and a line that ends are results.
[[nodiscard]] t_next consumed(t_input_line *line, std::size_t n, t_take *result) {
    bool ends = false;
    const t_take got = consume(line, n, &ends);
    if (got == t_take::failed || ends) {
        *result = got;
        return t_next::result;
    }
    return t_next::again;
}

// The line, or its part, that the look holds: a peek when it holds none of
// it, or when its part of the line is still to grow.
[[nodiscard]] t_next take_from_look(t_input_line *line, t_take *result) {
    const std::size_t left = g_stream.len - g_stream.pos;
    if (left == 0)
        return t_next::peek;
    const char *start = g_stream.look + g_stream.pos;
    const char *newline = static_cast<const char *>(std::memchr(start, '\n', left));
    if (newline != nullptr) {
        const auto len = static_cast<std::size_t>(newline - start);
        // A line taken already, as one of several.
        if (g_stream.pos < g_stream.eaten) {
            tov_line_add(line, start, len);
            g_stream.pos += len + 1;
            if (g_stream.pos == g_stream.len)
                forget_look_bytes();
            *result = t_take::line;
            return t_next::result;
        }
        // After lines taken at once, or a look given up because someone
        // else read the input, the look is looked at again.
        if (!line->started && tov_line_in_body() && (eat_body_lines() > 0 || g_stream.len == 0))
            return t_next::again;
        return consumed(line, len + 1, result);
    }
    // The look is as large as it gets: its part of the line is taken, and
    // the look starts again after it.
    if (left == k_look_most)
        return consumed(line, left, result);
    return t_next::peek;
}

// The input's next bytes looked at again, in a window that grows.
[[nodiscard]] t_next peek_again(t_input_line *line, bool wait, t_take *result) {
    const std::size_t left = g_stream.len - g_stream.pos;
    if (g_stream.window <= left)
        g_stream.window = left * 2 < k_look_most ? left * 2 : k_look_most;
    const ssize_t got = tov_peek(g_stream.fd, g_stream.kind == t_kind::pipe, g_stream.window);
    // The look now holds the input's next bytes from its start, even when no
    // new one came.
    if (got > 0) {
        g_stream.pos = 0;
        g_stream.eaten = 0;
        g_stream.len = static_cast<std::size_t>(got);
    }
    if (got > 0 && static_cast<std::size_t>(got) != left) {
        // Fewer bytes than the look held: someone else read the input.
        if (static_cast<std::size_t>(got) < left && line->started)
            line->dropped = true;
        if (g_stream.window < k_look_most)
            g_stream.window *= 2;
        return t_next::again;
    }
    const int error = got == -1 ? errno : 0;
    if (got == -1 && error != EAGAIN && g_stream.kind == t_kind::pipe) {
        // No pipe for the copy (no descriptor left, say): this line is read
        // one byte at a time, from where the look began.
        forget_look();
        *result = tov_take_bytes(g_stream.fd, line, wait);
        return t_next::result;
    }
    if (got == 0 || (got == -1 && !tov_read_again(error))) {
        *result = got == -1 ? t_take::failed : line->started ? t_take::line : t_take::end;
        return t_next::result;
    }
    // Nothing new waits: what the look holds of the line is taken, so that a
    // wait is for new bytes.
    if (left > 0)
        return consumed(line, left, result);
    *result = t_take::later;
    return t_next::result;
}

} // namespace

void tov_stream_setup(int fd, mode_t kind) {
    g_stream.fd = fd;
    g_stream.look = tov_look();
    const int type = S_ISSOCK(kind) ? tov_socket_type(fd) : -1;
    if (S_ISFIFO(kind))
        g_stream.kind = t_kind::pipe;
    else if (type == SOCK_STREAM)
        g_stream.kind = t_kind::socket;
    else if ((type == SOCK_SEQPACKET || type == SOCK_DGRAM) && tov_message_setup(fd, type))
        g_stream.kind = t_kind::message;
    else
        g_stream.kind = t_kind::bytes;
    forget_look();
    if (g_stream.kind == t_kind::socket)
        tov_peek_from_start(g_stream.fd);
}

t_take tov_stream_take(t_input_line *line, bool wait) {
    if (g_stream.kind == t_kind::message)
        return tov_message_take(line);
    if (g_stream.handed_over) {
        g_stream.handed_over = false;
        forget_look();
        if (g_stream.kind == t_kind::socket)
            tov_peek_from_start(g_stream.fd);
    }
    if (g_stream.kind == t_kind::bytes)
        return tov_take_bytes(g_stream.fd, line, wait);
    t_take result = t_take::later;
    for (;;) {
        t_next next = take_from_look(line, &result);
        if (next == t_next::peek)
            next = peek_again(line, wait, &result);
        if (next == t_next::result)
            return result;
    }
}

void tov_stream_hand_over(void) {
    g_stream.handed_over = true;
}
