#include <cstdarg>

#include "libtovx/libtovx.hpp"
#include "libtovx/printf/tov_printf_private.hpp"

namespace {

int tov_dprintseg(int fd, const char *str) {
    int count = 0;
    // The first byte is written unconditionally: the caller only starts a
    // segment where no conversion begins, such as the '%' of "%y".
    do {
        tov_putchar_fd_p(fd, str[count]);
        ++count;
    } while (str[count] != '\0' && tov_skipflag(str + count) == 0);
    return count;
}

} // namespace

int tov_vdprintf(int fd, const char *format, va_list ap) {
    if (format == nullptr)
        return -1;
    va_list args;
    va_copy(args, ap);
    int count = 0;
    const char *pos = format;
    while (*pos != '\0') {
        const int skip = tov_skipflag(pos);
        if (skip == 0) {
            const int written = tov_dprintseg(fd, pos);
            count += written;
            pos += written;
            continue;
        }
        // A '%' that ends the format, alone or with digits, has no conversion
        // character: it goes out as text, and the scan stops at the terminator
        // instead of stepping over it.
        if (skip < 0 || pos[skip - 1] == '\0') {
            count += tov_putstr_fd_p(fd, pos);
            break;
        }
        const int written = tov_dprintflag(fd, pos, &args);
        if (written < 0) {
            count = -1;
            break;
        }
        count += written;
        pos += skip;
    }
    va_end(args);
    return count;
}
