#include <cstring>

#include "input/take/sources.hpp"

// Within a body, the whole lines a look holds up to the delimiter line,
// which is taken alone after them, are taken in one read: a body of many
// lines costs a read for many of them. Their bytes are the body's, so none
// is taken that anyone else may read.

ssize_t tov_stream_body_lines(int fd, const char *look, std::size_t left, char *scratch) {
    std::size_t stop_len = 0;
    const char *stop = tov_line_stop(&stop_len);
    std::size_t whole = 0;
    std::size_t lines = 0;
    while (whole < left) {
        const char *newline =
            static_cast<const char *>(std::memchr(look + whole, '\n', left - whole));
        if (newline == nullptr)
            break;
        const auto end = static_cast<std::size_t>(newline - look);
        if (tov_is_stop(stop, stop_len, look + whole, end - whole))
            break;
        whole = end + 1;
        ++lines;
    }
    if (lines < 2)
        return 0;
    const ssize_t have = tov_read_looked(fd, scratch, whole);
    if (have != static_cast<ssize_t>(whole) || std::memcmp(scratch, look, whole) != 0)
        return -1;
    return static_cast<ssize_t>(whole);
}
