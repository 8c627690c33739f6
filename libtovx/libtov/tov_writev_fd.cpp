#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>

#include "libtovx/libtovx.hpp"

namespace {

// Pieces this short all together are joined and go out as one.
constexpr std::size_t k_joined_most = 1024;

void write_pieces(const struct iovec *iov, int count, int fd) {
    // Like every write of nautil's output, one that fails is not reported:
    // the rest is dropped, since nobody reads it. One that a signal breaks
    // off, or that falls short, goes on with what is left.
    std::size_t done = 0; // of iov[0], when a write ended inside it
    while (count > 0) {
        ssize_t put;
        if (done == 0 && count > 1) {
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

} // namespace

// The system takes a write of one piece a little faster than a writev, so
// one piece, or a few short ones joined, go out by write; the bytes and the
// number of calls are the same either way.
void tov_writev_fd(const struct iovec *iov, int count, int fd) {
    std::size_t total = 0;
    for (int i = 0; i < count && total <= k_joined_most; ++i)
        total += iov[i].iov_len;
    if (count < 2 || total > k_joined_most) {
        write_pieces(iov, count, fd);
        return;
    }
    char joined[k_joined_most];
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
        std::memcpy(joined + at, iov[i].iov_base, iov[i].iov_len);
        at += iov[i].iov_len;
    }
    const struct iovec one = {joined, total};
    write_pieces(&one, 1, fd);
}
