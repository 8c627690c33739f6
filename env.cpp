#include <cstdlib>

#include "nautil.hpp"

namespace {

// The one empty text that stands for every absent variable.
constexpr char k_no_value[] = "";

const char *key_of(const t_list *node) {
    return static_cast<const char *>(static_cast<const t_env *>(node->content)->key);
}

// The new sentinel node is made before any record moves, so a failed
// allocation leaves the store exactly as it was and var with the caller.
[[nodiscard]] int insert_sorted(t_list **head, t_env *var) {
    auto *sentinel = static_cast<t_list *>(tov_calloc(1, sizeof(t_list)));
    if (sentinel == nullptr)
        return 1;
    const char *key = static_cast<const char *>(var->key);
    t_list *node = *head;
    while (node->next != nullptr && tov_strcmp(key, key_of(node)) > 0)
        node = node->next;
    if (node->content == nullptr) {
        node->content = var;
    } else {
        // Nodes never move: the records from here on shift one node towards
        // the end, and the old sentinel receives the last of them.
        void *held = nullptr;
        void *incoming = var;
        swap_env_3(&held, &node->content, &incoming);
        while (node->next != nullptr) {
            node = node->next;
            swap_env(&node->content, &held);
        }
    }
    node->next = sentinel;
    return 0;
}

t_list **abandon_store(t_list **head, t_env *var) {
    env_del(var);
    tov_lstclear(head, env_del);
    free(head);
    return nullptr;
}

} // namespace

void add_sort(t_list **head, t_env *var) {
    // The record was handed over, so it is released when it cannot be kept.
    if (insert_sorted(head, var) != 0)
        env_del(var);
}

const char *get_value_by_key(const char *key, t_list **head) {
    for (t_list *node = *head; node->next != nullptr; node = node->next) {
        if (tov_strcmp(key, key_of(node)) == 0)
            return static_cast<const char *>(static_cast<t_env *>(node->content)->value);
    }
    return k_no_value;
}

int set_value_by_key(const char *key, char *value, t_list **head) {
    for (t_list *node = *head; node->next != nullptr; node = node->next) {
        if (tov_strcmp(key, key_of(node)) == 0) {
            auto *var = static_cast<t_env *>(node->content);
            free(var->value);
            var->value = value;
            return 0;
        }
    }
    return 1;
}

int create_value_by_key(char *key, char *value, t_list **head) {
    if (set_value_by_key(key, value, head) == 0)
        return 0;
    auto *var = static_cast<t_env *>(tov_calloc(1, sizeof(t_env)));
    if (var == nullptr)
        return 1;
    var->key = key;
    var->value = value;
    if (insert_sorted(head, var) != 0) {
        free(var);
        return 1;
    }
    return 0;
}

t_list **init_env(char **env) {
    auto **head = static_cast<t_list **>(tov_calloc(1, sizeof(t_list *)));
    if (head == nullptr)
        return nullptr;
    *head = static_cast<t_list *>(tov_calloc(1, sizeof(t_list)));
    if (*head == nullptr) {
        free(head);
        return nullptr;
    }
    for (std::size_t i = 0; env[i] != nullptr; ++i) {
        // An entry without "=" names no variable; the other shells drop it too.
        if (get_index(env[i], '=') < 0)
            continue;
        auto *var = static_cast<t_env *>(tov_calloc(1, sizeof(t_env)));
        if (var == nullptr)
            return abandon_store(head, nullptr);
        var->key = get_key(env[i]);
        var->value = get_value(env[i]);
        if (var->key == nullptr || var->value == nullptr || insert_sorted(head, var) != 0)
            return abandon_store(head, var);
    }
    return head;
}
