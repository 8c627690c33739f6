#include "input/terminal/terminal.hpp"
#include "nautil.hpp"

// What Tab completion reads of the shell: the builtins' names, and PATH and
// the variable names of the store, through the record the input layer is
// given.

namespace {

const char *store_path(void *store) {
    return get_value_by_key("PATH", static_cast<t_list **>(store));
}

// The walk stops at the store's sentinel node, whose content is null.
const char *store_next_name(void *store, void **at) {
    t_list *node =
        *at == nullptr ? *static_cast<t_list **>(store) : static_cast<t_list *>(*at)->next;
    if (node == nullptr || node->content == nullptr)
        return nullptr;
    *at = node;
    return static_cast<const char *>(static_cast<t_env *>(node->content)->key);
}

t_name_source g_store_names = {nullptr, nullptr, nullptr, nullptr};

} // namespace

void tov_complete_from(t_list **env) {
    g_store_names = {env, store_path, store_next_name, tov_builtin_name};
    tov_input_names(&g_store_names);
}
