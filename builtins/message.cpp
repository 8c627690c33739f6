#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include "builtins/message.hpp"
#include "libtovx/libtovx.hpp"
#include "nautil.hpp"

namespace {

// More pieces than any message or line of the builtins has.
constexpr std::size_t k_most_pieces = 8;
// Pieces this short all together are joined and go out as one.
constexpr std::size_t k_joined_most = 1024;

struct t_watch {
    volatile const sig_atomic_t *interrupts;
    void (*interrupted)(void);
};

t_watch g_watch = {nullptr, nullptr};

sig_atomic_t interrupts_now() {
    return g_watch.interrupts != nullptr ? *g_watch.interrupts : 0;
}

// Waits until fd can take bytes, as the input waits until it has some: 0
// then, EINTR when an interrupt came first, or the errno of the wait that
// failed. A descriptor that is closed or in error on its far side is ready:
// the write after the wait says why. The interrupt is blocked but during the
// wait itself, so one that comes just before it is seen, not missed.
int wait_for_room(int fd, sig_atomic_t interrupts) {
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &interrupt, &before);
    struct pollfd room = {fd, POLLOUT, 0};
    int error = 0;
    while (error == 0 && interrupts_now() == interrupts &&
           ppoll(&room, 1, nullptr, &before) == -1) {
        if (errno != EINTR)
            error = errno;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return error == 0 && interrupts_now() != interrupts ? EINTR : error;
}

// The interrupt handler is installed without SA_RESTART, so a write that an
// interrupt catches blocked returns, with EINTR or with the bytes it wrote
// before; either way the count of interrupts tells that one came. One that
// comes between the look at the count and the start of a write cannot break
// that write off: the next one does.
int output_all(int fd, const struct iovec *pieces, std::size_t count) {
    const sig_atomic_t interrupts = interrupts_now();
    std::size_t done = 0; // of pieces[0], when a write ended inside it
    while (count > 0 && pieces->iov_len == 0) {
        ++pieces;
        --count;
    }
    while (count > 0) {
        if (interrupts_now() != interrupts)
            return EINTR;
        ssize_t put;
        if (done == 0 && count > 1) {
            put = writev(fd, pieces, static_cast<int>(count));
        } else {
            const auto *rest = static_cast<const char *>(pieces->iov_base) + done;
            put = write(fd, rest, pieces->iov_len - done);
        }
        if (put == -1 && errno == EINTR)
            continue;
        if (put == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (const int error = wait_for_room(fd, interrupts); error != 0)
                return error;
            continue;
        }
        if (put == -1)
            return errno;
        if (put == 0)
            return ENOSPC;
        auto left = static_cast<std::size_t>(put);
        while (count > 0 && left >= pieces->iov_len - done) {
            left -= pieces->iov_len - done;
            done = 0;
            ++pieces;
            --count;
        }
        done += left;
    }
    return 0;
}

} // namespace

void tov_output_watch(volatile const sig_atomic_t *interrupts, void (*interrupted)(void)) {
    g_watch = {interrupts, interrupted};
}

void tov_say(int fd, const char *const *texts, std::size_t count) {
    struct iovec pieces[k_most_pieces];
    if (count > k_most_pieces)
        count = k_most_pieces;
    for (std::size_t i = 0; i < count; ++i)
        pieces[i] = {const_cast<char *>(texts[i]), tov_strlen(texts[i])};
    tov_writev_fd(pieces, static_cast<int>(count), fd);
}

// The system takes a write of one piece a little faster than a writev, so a
// few short pieces go out joined; the bytes are the same either way.
int tov_output(int fd, const struct iovec *pieces, std::size_t count) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < count && total <= k_joined_most; ++i)
        total += pieces[i].iov_len;
    if (count < 2 || total > k_joined_most)
        return output_all(fd, pieces, count);
    char joined[k_joined_most];
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        memcpy(joined + at, pieces[i].iov_base, pieces[i].iov_len);
        at += pieces[i].iov_len;
    }
    const struct iovec one = {joined, total};
    return output_all(fd, &one, 1);
}

int tov_output_texts(int fd, const char *const *texts, std::size_t count) {
    struct iovec pieces[k_most_pieces];
    if (count > k_most_pieces)
        count = k_most_pieces;
    for (std::size_t i = 0; i < count; ++i)
        pieces[i] = {const_cast<char *>(texts[i]), tov_strlen(texts[i])};
    return tov_output(fd, pieces, count);
}

int tov_output_status(const char *name, int error) {
    if (error == 0)
        return 0;
    if (error == EINTR) {
        if (g_watch.interrupted != nullptr)
            g_watch.interrupted();
        return k_status_interrupted;
    }
    const char *const message[] = {"nautil: ", name, ": write error: ", strerror(error), "\n"};
    tov_say(STDERR_FILENO, message, std::size(message));
    return k_status_failure;
}
