/*
 * Writes the variables to fd in list order, one key=value line each.
 */
#include "builtins/builtins.hpp"

int print_env(t_list **env, int fd) {
    // The last node ends the walk unprinted; *env must not be null.
    for (t_list *node = *env; node->next != nullptr; node = node->next) {
        const auto *var = static_cast<const t_env *>(node->content);
        tov_dprintf(fd, "%s=%s\n", static_cast<const char *>(var->key),
                    static_cast<const char *>(var->value));
    }
    return 0;
}
