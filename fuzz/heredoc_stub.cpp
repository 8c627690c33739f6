/*
 * Keeps two lists that tov_heredoc extends together, one entry per call, so that a target can
 * check a stage's delimiters and descriptors after running it; without a reset before each run,
 * earlier entries would remain.
 */
#include "fuzz/heredoc_stub.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "nautil.hpp"

namespace {

std::vector<std::string> g_delimiters;
std::vector<int> g_fds;

int null_device() {
    static int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    return fd;
}

} // namespace

void nautil_fuzz_heredocs_reset() {
    g_delimiters.clear();
    // Forgets the numbers without closing them; that is left to whoever received them.
    g_fds.clear();
}

std::size_t nautil_fuzz_heredocs_count() {
    return g_delimiters.size();
}

const std::vector<std::string> &nautil_fuzz_heredocs_delimiters() {
    return g_delimiters;
}

const std::vector<int> &nautil_fuzz_heredocs_fds() {
    return g_fds;
}

int nautil_fuzz_heredocs_last() {
    return g_fds.empty() ? -1 : g_fds.back();
}

int *tov_get_heredoc(void) {
    static int heredoc = 0;
    return &heredoc;
}

int tov_heredoc(const char *stop) {
    g_delimiters.push_back(stop);
    // Each call gets its own duplicate, so closing one leaves null_device open for the next; the
    // minimum of 3 keeps it off the standard descriptors.
    int fd = fcntl(null_device(), F_DUPFD_CLOEXEC, 3);
    g_fds.push_back(fd);
    return fd;
}

// No input is read past a line here, so no body is left to drop.
void tov_heredoc_drop(const char *stop) {
    (void)stop;
}

void tov_heredoc_drop_word(const char *stop, std::size_t len) {
    (void)stop;
    (void)len;
}

void tov_heredoc_creator(const char *stop, int fd) {
    (void)stop;
    (void)fd;
}
