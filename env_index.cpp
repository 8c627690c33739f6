#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "env_store.hpp"

// The store's chain is the lowest level of a skip list. A node of height h
// is a t_node, its t_list first, followed by h - 1 links, one for each level
// above the chain; the header block begins with the head cell and holds the
// first link of every level. A name is found, set, added or taken out in
// O(log N) expected steps, and a new node is linked in its place, so no
// record ever moves. Heights come from a generator of the store's own and
// never from the names, so no choice of names makes the list lopsided. The
// sentinel node is of height 1 and stands last on the chain; every upper
// level ends with a null link.
//
// Every link also carries the first bytes of the key it leads to, in a form
// that compares as a number (k_end for the sentinel and for nothing): a
// search decides from the node it stands on whether to go on, and reads a
// record and its key only where the first bytes are the same.
//
// Every node is also on a list of its own, in the order the nodes were made,
// kept as nodes are added and taken out. The records and their texts were
// made in that order too, so env_index_free, which walks it, reads the heap
// nearly by address: walking the chain instead, in a store whose names came
// in random order, misses the cache at nearly every node, record and text.

namespace {

// Half the nodes of a level go on to the next: 2^24 records before the top
// level grows crowded.
constexpr unsigned k_levels = 24;

// What a link to the sentinel, or to nothing, carries: no key orders after it.
constexpr std::uint64_t k_end = UINT64_MAX;

struct t_link {
    t_list *to;
    std::uint64_t prefix;
};

struct t_store {
    t_list *first; // the head cell: the chain's first node
    std::uint64_t first_prefix;
    t_link upper[k_levels - 1];
    unsigned height; // levels in use, the chain included
    std::uint32_t draws;
    // Every node, the sentinel included, in the order it was made.
    t_list *made_first;
    t_list *made_last;
};

static_assert(offsetof(t_store, first) == 0, "the head cell opens the header");

// Followed by h - 1 t_links, level 1 first.
struct t_node {
    t_list link;
    std::uint64_t next_prefix; // of link.next
    // The nodes made just before and just after this one that are still in
    // the store: the records came in that order too, so a walk in it reads
    // the nodes, the records and their texts nearly in the order of their
    // addresses, where the chain's order jumps about the heap.
    t_list *made_before;
    t_list *made_after;
};

// With the links of the order of making, a node of height 1 still fits the
// heap's chunk of 48 bytes: its height is not kept, as every walk learns it
// from the links that lead to the node.
static_assert(sizeof(t_node) == 40, "a node of height 1 takes a 48-byte chunk");

static_assert(offsetof(t_node, link) == 0, "a node is reached as its t_list");

// The two halves of one link, wherever it lives.
struct t_slot {
    t_list **to;
    std::uint64_t *prefix;
};

// The first eight bytes of key, each turned from a signed byte into the
// unsigned one of the same rank, the end of the key and what follows it as
// the rank of 0, first byte highest: two prefixes that differ order their
// keys as tov_strcmp does; equal ones leave it to tov_strcmp.
std::uint64_t prefix_of(const char *key) {
    std::uint64_t prefix = 0;
    bool ended = false;
    for (unsigned i = 0; i < 8; ++i) {
        ended = ended || key[i] == '\0';
        const auto byte = static_cast<unsigned char>(ended ? 0 : key[i]);
        prefix = (prefix << 8) | static_cast<unsigned char>(byte ^ 0x80);
    }
    return prefix;
}

// A key being looked for, with its prefix made once.
struct t_probe {
    const char *key;
    std::uint64_t prefix;
};

t_store *store_of(t_list **head) {
    return reinterpret_cast<t_store *>(head);
}

t_node *node_of(t_list *node) {
    return reinterpret_cast<t_node *>(node);
}

const char *key_of(const t_list *node) {
    return static_cast<const char *>(static_cast<const t_env *>(node->content)->key);
}

t_link *upper_links(t_list *node) {
    return reinterpret_cast<t_link *>(node_of(node) + 1);
}

// The link that leaves node (the header when node is null) at level.
t_slot slot_at(t_store *store, t_list *node, unsigned level) {
    if (node == nullptr) {
        if (level == 0)
            return {&store->first, &store->first_prefix};
        return {&store->upper[level - 1].to, &store->upper[level - 1].prefix};
    }
    if (level == 0)
        return {&node->next, &node_of(node)->next_prefix};
    t_link *link = &upper_links(node)[level - 1];
    return {&link->to, &link->prefix};
}

// One level in two goes on to the next, at most one above the store's
// height. xorshift32: any fixed sequence will do.
unsigned draw_height(t_store *store) {
    std::uint32_t x = store->draws;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    store->draws = x;
    unsigned height = 1;
    const unsigned most = store->height < k_levels ? store->height + 1 : k_levels;
    while (height < most && (x & 1) == 0) {
        ++height;
        x >>= 1;
    }
    return height;
}

// A new node, last in the order of making; not yet on the chain.
t_list *new_node(t_store *store, unsigned height) {
    auto *node =
        static_cast<t_list *>(tov_calloc(1, sizeof(t_node) + (height - 1) * sizeof(t_link)));
    if (node == nullptr)
        return nullptr;
    node_of(node)->made_before = store->made_last;
    if (store->made_last != nullptr)
        node_of(store->made_last)->made_after = node;
    else
        store->made_first = node;
    store->made_last = node;
    return node;
}

// Takes node out of the order of making, before it is freed.
void unmake_node(t_store *store, t_list *node) {
    t_list *before = node_of(node)->made_before;
    t_list *after = node_of(node)->made_after;
    if (before != nullptr)
        node_of(before)->made_after = after;
    else
        store->made_first = after;
    if (after != nullptr)
        node_of(after)->made_before = before;
    else
        store->made_last = before;
}

// Whether the search goes on past the link: the key it leads to orders
// before the probe's.
bool goes_past(const t_probe &probe, t_slot slot) {
    if (probe.prefix != *slot.prefix)
        return probe.prefix > *slot.prefix; // never past k_end
    const t_list *next = *slot.to;
    return next != nullptr && next->content != nullptr && tov_strcmp(probe.key, key_of(next)) > 0;
}

// For each level in use, the link that leads to the first node of that level
// whose key is not less than the probe's; on the chain that is the record a
// lookup wants, or the sentinel.
void find_path(t_store *store, const t_probe &probe, t_slot path[k_levels]) {
    t_list *at = nullptr;
    // The chain, level 0, comes last and always.
    for (unsigned level = store->height; level-- > 0;) {
        t_slot slot = slot_at(store, at, level);
        while (goes_past(probe, slot)) {
            at = *slot.to;
            // The walk goes on from at to one of the nodes its links lead to:
            // asking for all of them now lets the reads overlap.
            for (unsigned below = 0; below <= level; ++below)
                __builtin_prefetch(*slot_at(store, at, below).to);
            slot = slot_at(store, at, level);
        }
        path[level] = slot;
        if (level == 0)
            return;
    }
    path[0] = slot_at(store, nullptr, 0);
}

// The record where the path ends on the chain holds the probe's key. Most
// keys that are not the node's differ from it in the prefix, so its record
// is read only when they may be the same.
bool holds(const t_slot &end, const t_probe &probe) {
    const t_list *node = *end.to;
    return *end.prefix == probe.prefix && node != nullptr && node->content != nullptr &&
           tov_strcmp(probe.key, key_of(node)) == 0;
}

// Links node, of height, whose key has prefix, where path leads; levels the
// store did not use yet start at the header.
void link_node(t_store *store, t_slot path[k_levels], t_list *node, unsigned height,
               std::uint64_t prefix) {
    for (; store->height < height; ++store->height)
        path[store->height] = slot_at(store, nullptr, store->height);
    for (unsigned level = 0; level < height; ++level) {
        const t_slot own = slot_at(store, node, level);
        *own.to = *path[level].to;
        *own.prefix = *path[level].prefix;
        *path[level].to = node;
        *path[level].prefix = prefix;
    }
    env_changed();
}

// The node is made before anything is linked, so a failure changes nothing.
[[nodiscard]] int insert_at(t_store *store, t_slot path[k_levels], t_env *var,
                            std::uint64_t prefix) {
    const unsigned height = draw_height(store);
    t_list *node = new_node(store, height);
    if (node == nullptr)
        return 1;
    node->content = var;
    link_node(store, path, node, height, prefix);
    return 0;
}

} // namespace

t_list **env_index_new(void) {
    auto *store = static_cast<t_store *>(tov_calloc(1, sizeof(t_store)));
    if (store == nullptr)
        return nullptr;
    store->first = new_node(store, 1);
    if (store->first == nullptr) {
        free(store);
        return nullptr;
    }
    store->first_prefix = k_end;
    for (t_link &link : store->upper)
        link.prefix = k_end;
    store->height = 1;
    store->draws = 2463534242u;
    return &store->first;
}

// Each node goes after the ones made before it, so that the chain is in the
// order of making, as the records that fill it are: a walk of either reads
// the heap by address. With no record in the store, every level keeps its
// order whatever the nodes will hold. The prefixes come with the records.
int env_index_grow(t_list **head, std::size_t count) {
    t_store *store = store_of(head);
    // The last link of each level, the header's in a new store: to the
    // sentinel on the chain, to nothing above it.
    t_slot tail[k_levels];
    for (unsigned level = 0; level < store->height; ++level)
        tail[level] = slot_at(store, nullptr, level);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned height = draw_height(store);
        t_list *node = new_node(store, height);
        if (node == nullptr)
            return 1;
        link_node(store, tail, node, height, k_end);
        for (unsigned level = 0; level < height; ++level)
            tail[level] = slot_at(store, node, level);
    }
    return 0;
}

// One walk of the chain: each level's last link so far takes the prefix of
// the next node that stands on that level, which is the node that link
// leads to.
void env_index_fill(t_list **head, t_env **records, std::size_t count) {
    t_store *store = store_of(head);
    t_slot last[k_levels];
    for (unsigned level = 0; level < store->height; ++level)
        last[level] = slot_at(store, nullptr, level);
    t_list *node = *head;
    for (std::size_t k = 0; k < count; ++k) {
        node->content = records[k];
        const std::uint64_t prefix = prefix_of(static_cast<const char *>(records[k]->key));
        for (unsigned level = 0; level < store->height && *last[level].to == node; ++level) {
            *last[level].prefix = prefix;
            last[level] = slot_at(store, node, level);
        }
        node = node->next;
    }
    for (unsigned level = 0; level < store->height; ++level)
        *last[level].prefix = k_end;
}

t_list *env_index_find(const char *key, t_list **head) {
    t_store *store = store_of(head);
    t_slot path[k_levels];
    const t_probe probe = {key, prefix_of(key)};
    find_path(store, probe, path);
    return holds(path[0], probe) ? *path[0].to : nullptr;
}

int env_index_put(char *key, char *value, t_list **head, int *key_taken) {
    t_store *store = store_of(head);
    t_slot path[k_levels];
    const t_probe probe = {key, prefix_of(key)};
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
    t_store *store = store_of(head);
    t_slot path[k_levels];
    const auto *key = static_cast<const char *>(var->key);
    const t_probe probe = {key, prefix_of(key)};
    find_path(store, probe, path);
    return insert_at(store, path, var, probe.prefix);
}

int env_index_remove(const char *key, t_list **head) {
    t_store *store = store_of(head);
    t_slot path[k_levels];
    const t_probe probe = {key, prefix_of(key)};
    find_path(store, probe, path);
    if (!holds(path[0], probe))
        return 1;
    t_list *node = *path[0].to;
    // The first node of a level whose key is not less than key is this one
    // on every level the node stands on, and on no other.
    for (unsigned level = 0; level < store->height && *path[level].to == node; ++level) {
        const t_slot own = slot_at(store, node, level);
        *path[level].to = *own.to;
        *path[level].prefix = *own.prefix;
    }
    while (store->height > 1 && store->upper[store->height - 2].to == nullptr)
        --store->height;
    unmake_node(store, node);
    tov_lstdelone(node, env_del);
    return 0;
}

void env_index_free(t_list **head) {
    t_store *store = store_of(head);
    t_list *node = store->made_first;
    while (node != nullptr) {
        t_list *after = node_of(node)->made_after;
        // Asking for the next node now lets its read overlap with the frees
        // of this one.
        __builtin_prefetch(after);
        env_del(node->content);
        free(node);
        node = after;
    }
    free(store);
}
