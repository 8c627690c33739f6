#include <cstdlib>

#include "env_skip.hpp"

// The changes of the store's skip list: a new node's height, its making and
// its place in the order of making, and its linking in; the layout and the
// walk are in env_skip.hpp.

// xorshift32: any fixed sequence will do.
unsigned env_draw_height(t_skip_store *store) {
    std::uint32_t x = store->draws;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    store->draws = x;
    unsigned height = 1;
    const unsigned most = store->height < k_skip_levels ? store->height + 1 : k_skip_levels;
    while (height < most && (x & 1) == 0) {
        ++height;
        x >>= 1;
    }
    return height;
}

t_list *env_new_node(t_skip_store *store, unsigned height) {
    auto *node = static_cast<t_list *>(
        tov_calloc(1, sizeof(t_skip_node) + (height - 1) * sizeof(t_skip_link)));
    if (node == nullptr)
        return nullptr;
    env_node_of(node)->made_before = store->made_last;
    if (store->made_last != nullptr)
        env_node_of(store->made_last)->made_after = node;
    else
        store->made_first = node;
    store->made_last = node;
    return node;
}

void env_unmake_node(t_skip_store *store, t_list *node) {
    t_list *before = env_node_of(node)->made_before;
    t_list *after = env_node_of(node)->made_after;
    if (before != nullptr)
        env_node_of(before)->made_after = after;
    else
        store->made_first = after;
    if (after != nullptr)
        env_node_of(after)->made_before = before;
    else
        store->made_last = before;
}

void env_link_node(t_skip_store *store, t_skip_slot path[k_skip_levels], t_list *node,
                   unsigned height, std::uint64_t prefix) {
    for (; store->height < height; ++store->height)
        path[store->height] = env_slot_at(store, nullptr, store->height);
    for (unsigned level = 0; level < height; ++level) {
        const t_skip_slot own = env_slot_at(store, node, level);
        *own.to = *path[level].to;
        *own.prefix = *path[level].prefix;
        *path[level].to = node;
        *path[level].prefix = prefix;
    }
    env_changed();
}
