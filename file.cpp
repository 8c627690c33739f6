#include <fcntl.h>
#include <unistd.h>

#include "nautil.hpp"

// Every descriptor opened here is close-on-exec: the runner puts the ones a
// command needs on 0 and 1 with dup2, so no program inherits the others.

namespace {

constexpr mode_t k_new_file_mode = 0644;

// open succeeded but the 0-byte probe did not (a directory opened for reading
// fails here).
int close_after_probe(int fd, const char *path) {
    close(fd);
    tov_eprintf("nautil: %s: Permission denied\n", path);
    return -1;
}

int open_for_writing(const char *path, int mode_flag) {
    int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | mode_flag, k_new_file_mode);
    if (fd == -1) {
        tov_eprintf("nautil: %s: Permission denied\n", path);
        return -1;
    }
    if (write(fd, "", 0) == -1)
        return close_after_probe(fd, path);
    return fd;
}

} // namespace

int tov_file_is_readable(const char *path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd == -1) {
        tov_eprintf("nautil: %s: No such file or directory\n", path);
        return -1;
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
