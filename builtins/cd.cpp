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

// The current directory in a new buffer of k_cwd_size bytes; null when it
// cannot be read.
[[nodiscard]] char *read_directory() {
    auto *path = static_cast<char *>(tov_calloc(k_cwd_size, 1));
    if (path != nullptr && getcwd(path, k_cwd_size) == nullptr) {
        free(path);
        path = nullptr;
    }
    return path;
}

void set_or_unset(const char *name, const char *value, t_list **env) {
    if (value != nullptr)
        create_value_by_key_dup(name, value, env);
    else
        (void)delete_by_key(name, env);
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
    // A shell that has drawn no prompt (a script, a -c text) has not read its
    // directory yet: it is read here, at its first cd, for OLDPWD.
    if (*cwd == nullptr)
        *cwd = read_directory();
    // The store's text may go once OLDPWD is set: the path is used first.
    if (move_folder(target, 2) != 0)
        return 1;
    // Read once, for PWD and for the next prompt. When it cannot be read
    // the prompt says so and ends the shell.
    char reached[k_cwd_size];
    const bool read = getcwd(reached, k_cwd_size) != nullptr;
    int status = 0;
    if (back) {
        const char *const line[] = {read ? reached : target, "\n"};
        status = tov_output_status("cd", tov_output_texts(fd, line, std::size(line)));
    }
    // A value that cannot be set for want of memory has been reported by the
    // store; the move stands. A directory that cannot be read back (its path
    // is longer than a buffer holds) leaves its variable unset, so that
    // neither names a directory the shell is not in.
    set_or_unset("OLDPWD", *cwd, env);
    set_or_unset("PWD", read ? reached : nullptr, env);
    if (read) {
        *cwd = keep_reached(*cwd, reached);
    } else {
        free(*cwd);
        *cwd = nullptr;
    }
    return status;
}
