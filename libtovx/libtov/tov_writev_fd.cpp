#include <cerrno>
#include <cstddef>
#include <sys/uio.h>
#include <unistd.h>

#include "libtovx/libtovx.hpp"

void tov_writev_fd(const struct iovec *iov, int count, int fd) {
    // Like every write of nautil's output, one that fails is not reported:
    // the rest is dropped, since nobody reads it. One that a signal breaks
    // off, or that falls short, goes on with what is left.
    std::size_t done = 0; // of iov[0], when a write ended inside it
    while (count > 0) {
        ssize_t put;
        if (done == 0) {
            put = writev(fd, iov, count);
        } else {
            const auto *rest = static_cast<const char *>(iov->iov_base) + done;
            put = write(fd, rest, iov->iov_len - done);
        }
        if (put == -1 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        auto left = static_cast<std::size_t>(put);
        while (count > 0 && left >= iov->iov_len - done) {
            left -= iov->iov_len - done;
            done = 0;
            ++iov;
            --count;
        }
        done += left;
    }
}
