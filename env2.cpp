#include <cstdlib>

#include "nautil.hpp"

ssize_t get_index(const char *s, char c) {
    for (ssize_t i = 0; s[i] != '\0'; ++i) {
        if (s[i] == c)
            return i;
    }
    return -1;
}

void swap_env_3(void **a, void **b, void **c) {
    void *first = *a;
    *a = *b;
    *b = *c;
    *c = first;
}

void swap_env(void **a, void **b) {
    void *first = *a;
    *a = *b;
    *b = first;
}

void env_del(void *var) {
    if (var == nullptr)
        return;
    auto *record = static_cast<t_env *>(var);
    if (record->key != nullptr)
        free(record->key);
    if (record->value != nullptr)
        free(record->value);
    free(record);
}

char **env_to_strs(t_list **head) {
    // The sentinel node is counted too: its slot ends the table.
    auto size = static_cast<std::size_t>(tov_lstsize(*head));
    auto **strs = static_cast<char **>(tov_calloc(size, sizeof(char *)));
    if (strs == nullptr)
        return nullptr;
    std::size_t i = 0;
    for (t_list *node = *head; node->content != nullptr; node = node->next) {
        const auto *var = static_cast<const t_env *>(node->content);
        strs[i] = tov_strmerger(3, static_cast<const char *>(var->key), "=",
                                static_cast<const char *>(var->value));
        // A hole would silently cut the environment short and strand the
        // texts after it, so the table is given up whole.
        if (strs[i] == nullptr) {
            tov_freer_tab(strs);
            return nullptr;
        }
        ++i;
    }
    return strs;
}
