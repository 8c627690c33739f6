#include <cstdlib>
#include <unistd.h>

#include "builtins/builtins.hpp"
#include "builtins/message.hpp"

namespace {

constexpr char k_getcwd_failed[] = "Error getcwd";

} // namespace

// The directory and its newline go out in one write; the failure message, as
// every message of a builtin command, goes to standard error.
int pwd(int fd) {
    char path[k_cwd_size];
    if (getcwd(path, k_cwd_size) == nullptr) {
        const char *const message[] = {k_getcwd_failed, "\n"};
        tov_say(2, message, 2);
        return 1;
    }
    const char *const line[] = {path, "\n"};
    return tov_output_status("pwd", tov_output_texts(fd, line, 2));
}

char *get_pwd(int fd) {
    auto *path = static_cast<char *>(tov_calloc(k_cwd_size, 1));
    if (path == nullptr)
        return nullptr;
    if (getcwd(path, k_cwd_size) == nullptr) {
        tov_putendl_fd(k_getcwd_failed, fd);
        free(path);
        return nullptr;
    }
    return path;
}
