#include <iterator>

#include "builtins/builtins.hpp"
#include "builtins/message.hpp"

// One write a record; the listing stops at the first that cannot be
// written.
int print_env(t_list **env, int fd) {
    for (t_list *node = *env; node->next != nullptr; node = node->next) {
        const auto *var = static_cast<const t_env *>(node->content);
        const char *const line[] = {static_cast<const char *>(var->key), "=",
                                    static_cast<const char *>(var->value), "\n"};
        if (const int error = tov_output_texts(fd, line, std::size(line)); error != 0)
            return tov_output_status("env", error);
    }
    return 0;
}
