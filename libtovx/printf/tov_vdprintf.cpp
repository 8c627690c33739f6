#include <cstdarg>

#include "libtovx/libtovx.hpp"
#include "libtovx/printf/tov_printf_private.hpp"

namespace {

int dprintseg(t_sink *sink, const char *str) {
    int count = 0;
    // The first byte is taken unconditionally: the caller only starts a
    // segment where no conversion begins, such as the '%' of "%y".
    do
        ++count;
    while (str[count] != '\0' && tov_skipflag(str + count) == 0);
    tov_sink_point(sink, str, static_cast<std::size_t>(count));
    return count;
}

} // namespace

int tov_vdprintf(int fd, const char *format, va_list ap) {
    if (format == nullptr)
        return -1;
    // The whole message is gathered first and written in one call, so that a
    // long one costs one system call, not one a byte, and output of others
    // does not cut into it.
    t_sink sink;
    sink.fd = fd;
    sink.count = 0;
    sink.used = 0;
    va_list args;
    va_copy(args, ap);
    int count = 0;
    const char *pos = format;
    while (*pos != '\0') {
        const int skip = tov_skipflag(pos);
        if (skip == 0) {
            const int written = dprintseg(&sink, pos);
            count += written;
            pos += written;
            continue;
        }
        // A '%' that ends the format, alone or with digits, has no conversion
        // character: it goes out as text, and the scan stops at the terminator
        // instead of stepping over it.
        if (skip < 0 || pos[skip - 1] == '\0') {
            count += tov_putstr_fd_p(&sink, pos);
            break;
        }
        const int written = tov_dprintflag(&sink, pos, &args);
        if (written < 0) {
            count = -1;
            break;
        }
        count += written;
        pos += skip;
    }
    va_end(args);
    tov_sink_flush(&sink);
    return count;
}
