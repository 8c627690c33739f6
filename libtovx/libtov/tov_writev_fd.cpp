#include <sys/uio.h>

#include "libtovx/libtovx.hpp"

void tov_writev_fd(const struct iovec *iov, int count, int fd) {
    // Like every write of nautil's output, one that fails or falls short is
    // not reported; keeping the result also keeps the fortified writev quiet.
    const ssize_t written = writev(fd, iov, count);
    static_cast<void>(written);
}
