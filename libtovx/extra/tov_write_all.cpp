/*
 * Repeats write until all n bytes are out or one call fails for good.
 */
#include <cerrno>
#include <cstddef>
#include <unistd.h>

#include "libtovx/libtovx.hpp"

int tov_write_all(int fd, const char *bytes, std::size_t n) {
    while (n > 0) {
        const ssize_t put = write(fd, bytes, n);
        if (put < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno, so a value is chosen for it here instead of looping
        // for ever.
        if (put <= 0)
            return put < 0 ? errno : ENOSPC;
        bytes += put;
        n -= static_cast<std::size_t>(put);
    }
    return 0;
}
