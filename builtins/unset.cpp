#include "builtins/builtins.hpp"

namespace {

int error(const char *str, int fd) {
    tov_dprintf(fd, "bash: unset: `%s': not a valid identifier", str);
    return 1;
}

} // namespace

// A name the store holds is taken out even when it would not be a valid name.
int unset(t_list **env, char **args, int fd) {
    int err = 0;
    for (std::size_t i = 0; args[i] != nullptr; ++i) {
        if (delete_by_key(args[i], env) != 0 && possible_key(args[i]) == 0)
            err = error(args[i], fd);
    }
    return err;
}
