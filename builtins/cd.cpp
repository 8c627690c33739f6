#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <unistd.h>

#include "builtins/builtins.hpp"
#include "builtins/message.hpp"

namespace {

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

// The shell's text of its directory made the one in reached: in the buffer
// it had, or in a new one; null when there is none.
[[nodiscard]] char *keep_reached(char *cwd, const char *reached) {
    if (cwd == nullptr)
        cwd = static_cast<char *>(tov_calloc(k_cwd_size, 1));
    if (cwd != nullptr)
        memcpy(cwd, reached, tov_strlen(reached) + 1);
    return cwd;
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
    // Read once, for PWD and for the next prompt. When it cannot be read
    // the prompt says so and ends the shell.
    char reached[k_cwd_size];
    const bool read = getcwd(reached, k_cwd_size) != nullptr;
    if (back) {
        const char *const line[] = {read ? reached : target, "\n"};
        tov_say(fd, line, std::size(line));
    }
    // A value that cannot be set for want of memory has been reported by the
    // store; the move stands.
    if (*cwd != nullptr)
        create_value_by_key_dup("OLDPWD", *cwd, env);
    if (read) {
        create_value_by_key_dup("PWD", reached, env);
        *cwd = keep_reached(*cwd, reached);
    } else {
        free(*cwd);
        *cwd = nullptr;
    }
    return 0;
}
