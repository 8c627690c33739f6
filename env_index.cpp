#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "env_skip.hpp"

// The store's operations over its skip list (env_skip.hpp): a name found,
// set, added or taken out along one search path, the index made for a store
// that is filled whole, and the whole store freed.

namespace {

// A key being looked for, with its prefix made once.
struct t_probe {
    const char *key;
    std::uint64_t prefix;
};

// Whether the search goes on past the link: the key it leads to orders
// before the probe's.
bool goes_past(const t_probe &probe, t_skip_slot slot) {
    if (probe.prefix != *slot.prefix)
        return probe.prefix > *slot.prefix; // never past k_skip_end
    const t_list *next = *slot.to;
    return next != nullptr && next->content != nullptr &&
           tov_strcmp(probe.key, env_key_of(next)) > 0;
}

// For each level in use, the link that leads to the first node of that level
// whose key is not less than the probe's; on the chain that is the record a
// lookup wants, or the sentinel.
void find_path(t_skip_store *store, const t_probe &probe, t_skip_slot path[k_skip_levels]) {
    t_list *at = nullptr;
    // The chain, level 0, comes last and always.
    for (unsigned level = store->height; level-- > 0;) {
        t_skip_slot slot = env_slot_at(store, at, level);
        while (goes_past(probe, slot)) {
            at = *slot.to;
            // The walk goes on from at to one of the nodes its links lead to:
            // asking for all of them now lets the reads overlap.
            for (unsigned below = 0; below <= level; ++below)
                __builtin_prefetch(*env_slot_at(store, at, below).to);
            slot = env_slot_at(store, at, level);
        }
        path[level] = slot;
        if (level == 0)
            return;
    }
    path[0] = env_slot_at(store, nullptr, 0);
}

// The record where the path ends on the chain holds the probe's key. Most
// keys that are not the node's differ from it in the prefix, so its record
// is read only when they may be the same.
bool holds(const t_skip_slot &end, const t_probe &probe) {
    const t_list *node = *end.to;
    return *end.prefix == probe.prefix && node != nullptr && node->content != nullptr &&
           tov_strcmp(probe.key, env_key_of(node)) == 0;
}

// The node is made before anything is linked, so a failure changes nothing.
[[nodiscard]] int insert_at(t_skip_store *store, t_skip_slot path[k_skip_levels], t_env *var,
                            std::uint64_t prefix) {
    const unsigned height = env_draw_height(store);
    t_list *node = env_new_node(store, height);
    if (node == nullptr)
        return 1;
    node->content = var;
    env_link_node(store, path, node, height, prefix);
    return 0;
}

} // namespace

t_list **env_index_new(void) {
    auto *store = static_cast<t_skip_store *>(tov_calloc(1, sizeof(t_skip_store)));
    if (store == nullptr)
        return nullptr;
    store->first = env_new_node(store, 1);
    if (store->first == nullptr) {
        free(store);
        return nullptr;
    }
    store->first_prefix = k_skip_end;
    for (t_skip_link &link : store->upper)
        link.prefix = k_skip_end;
    store->height = 1;
    store->draws = 2463534242u;
    return &store->first;
}

// Each node goes after the ones made before it, so that the chain is in the
// order of making, as the records that fill it are: a walk of either reads
// the heap by address. With no record in the store, every level keeps its
// order whatever the nodes will hold. The prefixes come with the records.
int env_index_grow(t_list **head, std::size_t count) {
    t_skip_store *store = env_store_of(head);
    // The last link of each level, the header's in a new store: to the
    // sentinel on the chain, to nothing above it.
    t_skip_slot tail[k_skip_levels];
    for (unsigned level = 0; level < store->height; ++level)
        tail[level] = env_slot_at(store, nullptr, level);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned height = env_draw_height(store);
        t_list *node = env_new_node(store, height);
        if (node == nullptr)
            return 1;
        env_link_node(store, tail, node, height, k_skip_end);
        for (unsigned level = 0; level < height; ++level)
            tail[level] = env_slot_at(store, node, level);
    }
    return 0;
}

// One walk of the chain: each level's last link so far takes the prefix of
// the next node that stands on that level, which is the node that link
// leads to.
void env_index_fill(t_list **head, t_env **records, std::size_t count) {
    t_skip_store *store = env_store_of(head);
    t_skip_slot last[k_skip_levels];
    for (unsigned level = 0; level < store->height; ++level)
        last[level] = env_slot_at(store, nullptr, level);
    t_list *node = *head;
    for (std::size_t k = 0; k < count; ++k) {
        node->content = records[k];
        const std::uint64_t prefix = env_prefix_of(static_cast<const char *>(records[k]->key));
        for (unsigned level = 0; level < store->height && *last[level].to == node; ++level) {
            *last[level].prefix = prefix;
            last[level] = env_slot_at(store, node, level);
        }
        node = node->next;
    }
    for (unsigned level = 0; level < store->height; ++level)
        *last[level].prefix = k_skip_end;
}

t_list *env_index_find(const char *key, t_list **head) {
    t_skip_store *store = env_store_of(head);
    t_skip_slot path[k_skip_levels];
    const t_probe probe = {key, env_prefix_of(key)};
    find_path(store, probe, path);
    return holds(path[0], probe) ? *path[0].to : nullptr;
}

int env_index_put(char *key, char *value, t_list **head, int *key_taken) {
    t_skip_store *store = env_store_of(head);
    t_skip_slot path[k_skip_levels];
    const t_probe probe = {key, env_prefix_of(key)};
    find_path(store, probe, path);
    if (holds(path[0], probe)) {
        auto *var = static_cast<t_env *>((*path[0].to)->content);
        free(var->value);
        var->value = value;
        *key_taken = 0;
        env_changed();
        return 0;
    }
    auto *var = static_cast<t_env *>(tov_calloc(1, sizeof(t_env)));
    if (var == nullptr)
        return 1;
    var->key = key;
    var->value = value;
    if (insert_at(store, path, var, probe.prefix) != 0) {
        free(var);
        return 1;
    }
    *key_taken = 1;
    return 0;
}

int env_index_insert(t_env *var, t_list **head) {
    t_skip_store *store = env_store_of(head);
    t_skip_slot path[k_skip_levels];
    const auto *key = static_cast<const char *>(var->key);
    const t_probe probe = {key, env_prefix_of(key)};
    find_path(store, probe, path);
    return insert_at(store, path, var, probe.prefix);
}

int env_index_remove(const char *key, t_list **head) {
    t_skip_store *store = env_store_of(head);
    t_skip_slot path[k_skip_levels];
    const t_probe probe = {key, env_prefix_of(key)};
    find_path(store, probe, path);
    if (!holds(path[0], probe))
        return 1;
    t_list *node = *path[0].to;
    // The first node of a level whose key is not less than key is this one
    // on every level the node stands on, and on no other.
    for (unsigned level = 0; level < store->height && *path[level].to == node; ++level) {
        const t_skip_slot own = env_slot_at(store, node, level);
        *path[level].to = *own.to;
        *path[level].prefix = *own.prefix;
    }
    while (store->height > 1 && store->upper[store->height - 2].to == nullptr)
        --store->height;
    env_unmake_node(store, node);
    tov_lstdelone(node, env_del);
    return 0;
}

void env_index_free(t_list **head) {
    t_skip_store *store = env_store_of(head);
    t_list *node = store->made_first;
    while (node != nullptr) {
        t_list *after = env_node_of(node)->made_after;
        // Asking for the next node now lets its read overlap with the frees
        // of this one.
        __builtin_prefetch(after);
        env_del(node->content);
        free(node);
        node = after;
    }
    free(store);
}
