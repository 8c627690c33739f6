#include <cstdlib>
#include <unistd.h>

#include "builtins/builtins.hpp"

namespace {

// "chdir error" goes to standard output whatever fd is.
int change_to(const char *path) {
    if (chdir(path) == 0)
        return 0;
    tov_printf("chdir error");
    return 1;
}

} // namespace

int move_folder(const char *path, int fd) {
    // An empty path, "." and ".." go to chdir unchanged, like absolute paths.
    if (path[0] == '/' || tov_strncmp(path, "..", tov_strlen(path)) == 0)
        return change_to(path);
    char *tail = tov_strjoin("/", path);
    if (tail == nullptr) {
        tov_eprintf("nautil: malloc failed\n");
        return 1;
    }
    char *here = get_pwd(fd);
    if (here == nullptr) {
        // Joined to nothing the path would be taken from the root directory,
        // a different place; the kernel still knows where we are.
        free(tail);
        return change_to(path);
    }
    char *full = tov_strfjoin(here, tail);
    if (full == nullptr) {
        free(here);
        free(tail);
        tov_eprintf("nautil: malloc failed\n");
        return 1;
    }
    int status = change_to(full);
    free(full);
    return status;
}
