#include <iterator>

#include "builtins/builtins.hpp"
#include "builtins/message.hpp"

namespace {

int error(const char *str, int fd) {
    const char *const message[] = {"nautil: unset: `", str, "': not a valid identifier\n"};
    tov_say(fd, message, std::size(message));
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
