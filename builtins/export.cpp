#include <cstdlib>
#include <iterator>

#include "builtins/builtins.hpp"
#include "builtins/message.hpp"
#include "utils/utils.hpp"

namespace {

// The message goes to standard error whatever fd is: fd takes the listing.
int error(const char *str, int fd) {
    (void)fd;
    const char *const message[] = {"nautil: export: `", str, "': not a valid identifier\n"};
    tov_say(2, message, std::size(message));
    return 1;
}

} // namespace

// One write a record; the listing stops at the first that cannot be
// written.
int print_export(t_list **env, int fd) {
    for (t_list *node = *env; node->next != nullptr; node = node->next) {
        const auto *var = static_cast<const t_env *>(node->content);
        const char *const line[] = {"declare -x ", static_cast<const char *>(var->key), "=\"",
                                    static_cast<const char *>(var->value), "\"\n"};
        if (const int error = tov_output_texts(fd, line, std::size(line)); error != 0)
            return tov_output_status("export", error);
    }
    return 0;
}

// A word without "=" sets its name to the empty text, whatever it held.
void add_export(t_list **env, const char *args, int fd, int *err) {
    ssize_t equal = tov_strnchr(args, '=');
    const char *name = args;
    const char *value = "";
    char *name_copy = nullptr;
    if (equal >= 0) {
        name_copy = tov_strndup(args, static_cast<std::size_t>(equal));
        if (name_copy == nullptr) {
            tov_eprintf("nautil: malloc failed\n");
            return;
        }
        name = name_copy;
        value = args + equal + 1;
    }
    if (possible_key(name) == 0)
        *err = error(name, fd);
    else
        create_value_by_key_dup(name, value, env);
    free(name_copy);
}

// Named tov_export because export is a keyword of C++.
int tov_export(t_list **env, char **args, int fd) {
    if (args[0] == nullptr)
        return print_export(env, fd);
    int err = 0;
    for (std::size_t i = 0; args[i] != nullptr; ++i)
        add_export(env, args[i], fd, &err);
    return err;
}
