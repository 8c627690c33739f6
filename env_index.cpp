#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "env_store.hpp"

// The store's chain is the lowest level of a skip list. A node of height h
// is allocated with h - 1 links after its t_list, one for each level above
// the chain; the header block begins with the head cell and holds the first
// node of every level. A name is found, set, added or taken out in
// O(log N) expected steps, and a new node is linked in its place, so no
// record ever moves. Heights come from a generator of the store's own and
// never from the names, so no choice of names makes the list lopsided. The
// sentinel node is of height 1 and stands last on the chain; every upper
// level ends with a null link.

namespace {

// Four levels' worth of nodes for each level above: 4^16 records before the
// top level grows crowded.
constexpr unsigned k_levels = 16;

struct t_store {
    t_list *first; // the head cell: the chain's first node
    t_list *upper[k_levels - 1];
    unsigned height; // levels in use, the chain included
    std::uint32_t draws;
};

static_assert(offsetof(t_store, first) == 0, "the head cell opens the header");

t_store *store_of(t_list **head) {
    return reinterpret_cast<t_store *>(head);
}

const char *key_of(const t_list *node) {
    return static_cast<const char *>(static_cast<const t_env *>(node->content)->key);
}

// The links above the chain, level 1 first.
t_list **upper_links(t_list *node) {
    return reinterpret_cast<t_list **>(node + 1);
}

// The link that leaves node (the header when node is null) at level.
t_list **link_at(t_store *store, t_list *node, unsigned level) {
    if (node == nullptr)
        return level == 0 ? &store->first : &store->upper[level - 1];
    return level == 0 ? &node->next : &upper_links(node)[level - 1];
}

// One level in four goes on to the next, at most one above the store's
// height. xorshift32: any fixed sequence will do.
unsigned draw_height(t_store *store) {
    std::uint32_t x = store->draws;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    store->draws = x;
    unsigned height = 1;
    const unsigned most = store->height < k_levels ? store->height + 1 : k_levels;
    while (height < most && (x & 3) == 0) {
        ++height;
        x >>= 2;
    }
    return height;
}

t_list *new_node(unsigned height) {
    return static_cast<t_list *>(tov_calloc(1, sizeof(t_list) + (height - 1) * sizeof(t_list *)));
}

// For each level in use, the link that leads to the first node of that level
// whose key is not less than key; on the chain that is the record a lookup
// wants, or the sentinel. The sentinel is never compared: its null content
// ends the walk.
void find_path(t_store *store, const char *key, t_list **path[k_levels]) {
    t_list *at = nullptr;
    // The chain, level 0, comes last and always.
    for (unsigned level = store->height; level-- > 0;) {
        for (;;) {
            t_list *next = *link_at(store, at, level);
            if (next == nullptr || next->content == nullptr || tov_strcmp(key, key_of(next)) <= 0)
                break;
            at = next;
        }
        path[level] = link_at(store, at, level);
        if (level == 0)
            return;
    }
    path[0] = &store->first;
}

bool holds(const t_list *node, const char *key) {
    return node->content != nullptr && tov_strcmp(key, key_of(node)) == 0;
}

// Links node, of height height, where path leads; levels the store did not
// use yet start at the header.
void link_node(t_store *store, t_list **path[k_levels], t_list *node, unsigned height) {
    for (; store->height < height; ++store->height)
        path[store->height] = link_at(store, nullptr, store->height);
    for (unsigned level = 0; level < height; ++level) {
        *link_at(store, node, level) = *path[level];
        *path[level] = node;
    }
    env_changed();
}

// The node is made before anything is linked, so a failure changes nothing.
[[nodiscard]] int insert_at(t_store *store, t_list **path[k_levels], t_env *var) {
    const unsigned height = draw_height(store);
    t_list *node = new_node(height);
    if (node == nullptr)
        return 1;
    node->content = var;
    link_node(store, path, node, height);
    return 0;
}

} // namespace

t_list **env_index_new(void) {
    auto *store = static_cast<t_store *>(tov_calloc(1, sizeof(t_store)));
    if (store == nullptr)
        return nullptr;
    store->first = new_node(1);
    if (store->first == nullptr) {
        free(store);
        return nullptr;
    }
    store->height = 1;
    store->draws = 2463534242u;
    return &store->first;
}

// Each node goes in front of the ones made before it; with no record in the
// store, every level keeps its order whatever the nodes will hold.
int env_index_grow(t_list **head, std::size_t count) {
    t_store *store = store_of(head);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned height = draw_height(store);
        t_list *node = new_node(height);
        if (node == nullptr)
            return 1;
        t_list **path[k_levels];
        for (unsigned level = 0; level < store->height; ++level)
            path[level] = link_at(store, nullptr, level);
        link_node(store, path, node, height);
    }
    return 0;
}

t_list *env_index_find(const char *key, t_list **head) {
    t_store *store = store_of(head);
    t_list **path[k_levels];
    find_path(store, key, path);
    t_list *node = *path[0];
    return holds(node, key) ? node : nullptr;
}

int env_index_put(char *key, char *value, t_list **head, int *key_taken) {
    t_store *store = store_of(head);
    t_list **path[k_levels];
    find_path(store, key, path);
    t_list *found = *path[0];
    if (holds(found, key)) {
        auto *var = static_cast<t_env *>(found->content);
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
    if (insert_at(store, path, var) != 0) {
        free(var);
        return 1;
    }
    *key_taken = 1;
    return 0;
}

int env_index_insert(t_env *var, t_list **head) {
    t_store *store = store_of(head);
    t_list **path[k_levels];
    find_path(store, static_cast<const char *>(var->key), path);
    return insert_at(store, path, var);
}

int env_index_remove(const char *key, t_list **head) {
    t_store *store = store_of(head);
    t_list **path[k_levels];
    find_path(store, key, path);
    t_list *node = *path[0];
    if (!holds(node, key))
        return 1;
    // The first node of a level whose key is not less than key is this one
    // on every level the node stands on, and on no other.
    for (unsigned level = 0; level < store->height && *path[level] == node; ++level)
        *path[level] = *link_at(store, node, level);
    while (store->height > 1 && store->upper[store->height - 2] == nullptr)
        --store->height;
    tov_lstdelone(node, env_del);
    return 0;
}
