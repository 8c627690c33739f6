#include <cstdlib>

#include "env_store.hpp"

namespace {

// The one empty text that stands for every absent variable.
constexpr char k_no_value[] = "";

const char *key_of(const void *var) {
    return static_cast<const char *>(static_cast<const t_env *>(var)->key);
}

// What init_env prepares before it fills the chain: the records read from
// the process environment and a second table for sorting them.
struct t_build {
    std::size_t count;
    t_env **records;
    t_env **spare;
};

// An entry without "=" names no variable; the other shells drop it too.
std::size_t count_variables(char **env) {
    std::size_t count = 0;
    for (std::size_t i = 0; env[i] != nullptr; ++i) {
        if (get_index(env[i], '=') >= 0)
            ++count;
    }
    return count;
}

// The nodes come first, so that once the records are read nothing is left
// that can fail: the store is either built whole or not at all.
[[nodiscard]] int allocate_build(t_list **head, t_build *build) {
    build->records = static_cast<t_env **>(tov_calloc(build->count, sizeof(t_env *)));
    build->spare = static_cast<t_env **>(tov_calloc(build->count, sizeof(t_env *)));
    if (build->records == nullptr || build->spare == nullptr)
        return 1;
    return env_index_grow(head, build->count);
}

// Filled from the back: the stable sort then puts the later of two equal
// names first, as inserting the entries one by one would.
[[nodiscard]] int read_records(t_build *build, char **env) {
    std::size_t slot = build->count;
    for (std::size_t i = 0; env[i] != nullptr; ++i) {
        if (get_index(env[i], '=') < 0)
            continue;
        auto *var = static_cast<t_env *>(tov_calloc(1, sizeof(t_env)));
        if (var == nullptr)
            return 1;
        build->records[--slot] = var;
        var->key = get_key(env[i]);
        var->value = get_value(env[i]);
        if (var->key == nullptr || var->value == nullptr)
            return 1;
    }
    return 0;
}

// Bottom-up merge sort, stable, between the two tables; gives the one that
// ends up sorted. One-by-one insertion would cost a search of the store per
// entry.
t_env **sort_records(t_build *build) {
    t_env **from = build->records;
    t_env **to = build->spare;
    const std::size_t count = build->count;
    for (std::size_t width = 1; width < count; width *= 2) {
        for (std::size_t left = 0; left < count; left += 2 * width) {
            std::size_t middle = left + width < count ? left + width : count;
            std::size_t right = left + 2 * width < count ? left + 2 * width : count;
            std::size_t i = left;
            std::size_t j = middle;
            for (std::size_t k = left; k < right; ++k) {
                if (j >= right || (i < middle && tov_strcmp(key_of(from[j]), key_of(from[i])) >= 0))
                    to[k] = from[i++];
                else
                    to[k] = from[j++];
            }
        }
        t_env **done = to;
        to = from;
        from = done;
    }
    return from;
}

void release_build(t_build *build, int with_records) {
    if (with_records && build->records != nullptr) {
        for (std::size_t k = 0; k < build->count; ++k)
            env_del(build->records[k]);
    }
    free(build->records);
    free(build->spare);
}

} // namespace

void add_sort(t_list **head, t_env *var) {
    // The record was handed over, so it is released when it cannot be kept.
    if (env_index_insert(var, head) != 0)
        env_del(var);
}

const char *get_value_by_key(const char *key, t_list **head) {
    const t_list *node = env_index_find(key, head);
    if (node == nullptr)
        return k_no_value;
    return static_cast<const char *>(static_cast<const t_env *>(node->content)->value);
}

int set_value_by_key(const char *key, char *value, t_list **head) {
    t_list *node = env_index_find(key, head);
    if (node == nullptr)
        return 1;
    auto *var = static_cast<t_env *>(node->content);
    free(var->value);
    var->value = value;
    env_changed();
    return 0;
}

int create_value_by_key(char *key, char *value, t_list **head) {
    int key_taken = 0;
    return env_index_put(key, value, head, &key_taken);
}

void env_free(t_list **head) {
    if (head != nullptr)
        env_index_free(head);
}

t_list **init_env(char **env) {
    env_changed();
    t_list **head = env_index_new();
    if (head == nullptr)
        return nullptr;
    t_build build = {count_variables(env), nullptr, nullptr};
    if (build.count == 0)
        return head;
    if (allocate_build(head, &build) != 0 || read_records(&build, env) != 0) {
        release_build(&build, 1);
        // The nodes the records never reached are empty; tov_lstclear passes
        // their null contents to env_del, which ignores them.
        tov_lstclear(head, env_del);
        free(head);
        return nullptr;
    }
    env_index_fill(head, sort_records(&build), build.count);
    release_build(&build, 0);
    return head;
}
