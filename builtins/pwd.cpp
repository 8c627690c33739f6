#include <cstdlib>
#include <unistd.h>

#include "builtins/builtins.hpp"

namespace {

// The path and its terminator must fit; a longer path counts as a failure.
constexpr std::size_t k_path_size = 4096;
constexpr char k_getcwd_failed[] = "Error getcwd";

} // namespace

int pwd(int fd) {
    char path[k_path_size];
    if (getcwd(path, k_path_size) == nullptr) {
        tov_putendl_fd(k_getcwd_failed, fd);
        return 1;
    }
    tov_putendl_fd(path, fd);
    return 0;
}

char *get_pwd(int fd) {
    auto *path = static_cast<char *>(tov_calloc(k_path_size, 1));
    if (path == nullptr)
        return nullptr;
    if (getcwd(path, k_path_size) == nullptr) {
        tov_putendl_fd(k_getcwd_failed, fd);
        free(path);
        return nullptr;
    }
    return path;
}
