#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "nautil.hpp"

// Every descriptor opened here is close-on-exec: the runner puts the ones a
// command needs on 0 and 1 with dup2, so no program inherits the others.

namespace {

constexpr mode_t k_new_file_mode = 0644;
constexpr mode_t k_no_mode = 0;

// Opens path with Ctrl-C able to break the wait off: a named pipe without its
// other end, or a slow device, would otherwise hold the shell for good. The
// interrupt handler is installed without SA_RESTART, so an interrupt breaks
// the open off; finding the cell waiting, the handler only marks it. An
// interrupt that comes after the open succeeded abandons the line all the
// same. One that comes between the last look at the cell and the start of the
// open cannot break it: the next one does.
int open_breakable(const char *path, int flags, mode_t mode) {
    volatile sig_atomic_t *wait = tov_get_open_wait();
    *wait = k_open_waiting;
    int fd = -1;
    // Another signal that breaks the open off (a quit) has its effect, and
    // the open starts again.
    while (*wait == k_open_waiting) {
        fd = open(path, flags, mode);
        if (fd != -1 || errno != EINTR)
            break;
        tov_signals_act();
    }
    const bool interrupted = *wait == k_open_interrupted;
    *wait = k_open_idle;
    if (!interrupted)
        return fd;
    if (fd != -1)
        close(fd);
    return k_fd_abandoned;
}

// open succeeded but the 0-byte probe did not (a directory opened for reading
// fails here).
int close_after_probe(int fd, const char *path) {
    close(fd);
    tov_eprintf("nautil: %s: Permission denied\n", path);
    return k_fd_failed;
}

int open_for_writing(const char *path, int mode_flag) {
    int fd = open_breakable(path, O_WRONLY | O_CREAT | O_CLOEXEC | mode_flag, k_new_file_mode);
    if (fd == k_fd_abandoned)
        return fd;
    if (fd == -1) {
        tov_eprintf("nautil: %s: Permission denied\n", path);
        return k_fd_failed;
    }
    if (write(fd, "", 0) == -1)
        return close_after_probe(fd, path);
    return fd;
}

} // namespace

void tov_close_above_std(int fd) {
    if (fd > 2)
        close(fd);
}

volatile sig_atomic_t *tov_get_open_wait(void) {
    static volatile sig_atomic_t open_wait = k_open_idle;
    return &open_wait;
}

int tov_file_is_readable(const char *path) {
    const int flags = O_RDONLY | O_CLOEXEC;
    int fd = open_breakable(path, flags, k_no_mode);
    if (fd == k_fd_abandoned)
        return fd;
    if (fd == -1) {
        tov_eprintf("nautil: %s: No such file or directory\n", path);
        return k_fd_failed;
    }
    char probe;
    if (read(fd, &probe, 0) == -1)
        return close_after_probe(fd, path);
    return fd;
}

int tov_file_is_writable(const char *path) {
    return open_for_writing(path, O_TRUNC);
}

int tov_file_is_appendable(const char *path) {
    return open_for_writing(path, O_APPEND);
}

int tov_file_is_executable(const char *path) {
    return access(path, X_OK) == 0 ? 1 : 0;
}
