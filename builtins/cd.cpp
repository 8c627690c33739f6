#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <unistd.h>

#include "builtins/builtins.hpp"
#include "builtins/message.hpp"

namespace {

// The prompt's limit: a path and its terminator that do not fit are not read.
constexpr std::size_t k_path_size = 4096;

// The words of cd after its name: none (go home), one, or too many.
[[nodiscard]] const char *target_of(t_list **env, char **args, bool *back) {
    *back = false;
    const char *name = nullptr;
    const char *target = args[0];
    if (target == nullptr) {
        name = "HOME";
    } else if (tov_strcmp(target, "-") == 0) {
        name = "OLDPWD";
        *back = true;
    } else {
        return target;
    }
    target = get_value_by_key(name, env);
    if (target[0] != '\0')
        return target;
    const char *const message[] = {"nautil: cd: ", name, " not set\n"};
    tov_say(2, message, std::size(message));
    return nullptr;
}

// The directory moved to, as getcwd gives it, a new text; nullptr, without a
// message, when it cannot be read: the next prompt then says so and ends the
// shell.
[[nodiscard]] char *directory_reached() {
    auto *path = static_cast<char *>(tov_calloc(k_path_size, 1));
    if (path != nullptr && getcwd(path, k_path_size) == nullptr) {
        free(path);
        return nullptr;
    }
    return path;
}

} // namespace

// The kernel takes a relative path from the current directory itself, so the
// path goes to chdir as it is written: no getcwd is asked for, and a path
// stays relative to a current directory that has been removed.
int move_folder(const char *path, int fd) {
    if (chdir(path) == 0)
        return 0;
    const char *const message[] = {"nautil: cd: ", path, ": ", strerror(errno), "\n"};
    tov_say(fd, message, std::size(message));
    return 1;
}

int change_directory(t_list **env, char **args, int fd, char **cwd) {
    if (args[0] != nullptr && args[1] != nullptr) {
        const char *const message[] = {"nautil: cd: too many arguments\n"};
        tov_say(2, message, 1);
        return 1;
    }
    bool back = false;
    const char *target = target_of(env, args, &back);
    if (target == nullptr)
        return 1;
    // The store's text may go once OLDPWD is set: the path is used first.
    if (move_folder(target, 2) != 0)
        return 1;
    char *here = directory_reached();
    if (back) {
        const char *const line[] = {here != nullptr ? here : target, "\n"};
        tov_say(fd, line, std::size(line));
    }
    // A value that cannot be set for want of memory has been reported by the
    // store; the move stands.
    if (*cwd != nullptr)
        create_value_by_key_dup("OLDPWD", *cwd, env);
    if (here != nullptr)
        create_value_by_key_dup("PWD", here, env);
    free(*cwd);
    *cwd = here;
    return 0;
}
