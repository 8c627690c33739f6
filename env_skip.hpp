#pragma once

#include <cstddef>
#include <cstdint>

#include "env_store.hpp"

// The store's chain is the lowest level of a skip list. A node of height h
// is a t_skip_node, its t_list first, followed by h - 1 links, one for each
// level above the chain; the header block begins with the head cell and
// holds the first link of every level. A name is found, set, added or taken
// out in O(log N) expected steps, and a new node is linked in its place, so
// no record ever moves. Heights come from a generator of the store's own and
// never from the names, so no choice of names makes the list lopsided. The
// sentinel node is of height 1 and stands last on the chain; every upper
// level ends with a null link.
//
// Every link also carries the first bytes of the key it leads to, in a form
// that compares as a number (k_skip_end for the sentinel and for nothing): a
// search decides from the node it stands on whether to go on, and reads a
// record and its key only where the first bytes are the same.
//
// Every node is also on a list of its own, in the order the nodes were made,
// kept as nodes are added and taken out. The records and their texts were
// made in that order too, so env_index_free, which walks it, reads the heap
// nearly by address: walking the chain instead, in a store whose names came
// in random order, misses the cache at nearly every node, record and text.

extern "C" {

// Half the nodes of a level go on to the next: 2^24 records before the top
// level grows crowded.
constexpr unsigned k_skip_levels = 24;

// What a link to the sentinel, or to nothing, carries: no key orders after it.
constexpr std::uint64_t k_skip_end = UINT64_MAX;

struct t_skip_link {
    t_list *to;
    std::uint64_t prefix;
};

struct t_skip_store {
    t_list *first; // the head cell: the chain's first node
    std::uint64_t first_prefix;
    t_skip_link upper[k_skip_levels - 1];
    unsigned height; // levels in use, the chain included
    std::uint32_t draws;
    // Every node, the sentinel included, in the order it was made.
    t_list *made_first;
    t_list *made_last;
};

static_assert(offsetof(t_skip_store, first) == 0, "the head cell opens the header");

// Followed by h - 1 t_skip_links, level 1 first.
struct t_skip_node {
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
static_assert(sizeof(t_skip_node) == 40, "a node of height 1 takes a 48-byte chunk");

static_assert(offsetof(t_skip_node, link) == 0, "a node is reached as its t_list");

// The two halves of one link, wherever it lives.
struct t_skip_slot {
    t_list **to;
    std::uint64_t *prefix;
};

// The first eight bytes of key, each turned from a signed byte into the
// unsigned one of the same rank, the end of the key and what follows it as
// the rank of 0, first byte highest: two prefixes that differ order their
// keys as tov_strcmp does; equal ones leave it to tov_strcmp. It and the
// accessors below are inline: every step of a search calls them.
inline std::uint64_t env_prefix_of(const char *key) {
    std::uint64_t prefix = 0;
    bool ended = false;
    for (unsigned i = 0; i < 8; ++i) {
        ended = ended || key[i] == '\0';
        const auto byte = static_cast<unsigned char>(ended ? 0 : key[i]);
        prefix = (prefix << 8) | static_cast<unsigned char>(byte ^ 0x80);
    }
    return prefix;
}

// The header block that the head cell opens, and the node that a cell of the
// chain opens.
inline t_skip_store *env_store_of(t_list **head) {
    return reinterpret_cast<t_skip_store *>(head);
}

inline t_skip_node *env_node_of(t_list *node) {
    return reinterpret_cast<t_skip_node *>(node);
}

// The key of the record that a node of the chain holds.
inline const char *env_key_of(const t_list *node) {
    return static_cast<const char *>(static_cast<const t_env *>(node->content)->key);
}

// The link that leaves node (the header when node is null) at level; a
// node's upper links follow it, level 1 first.
inline t_skip_slot env_slot_at(t_skip_store *store, t_list *node, unsigned level) {
    if (node == nullptr) {
        if (level == 0)
            return {&store->first, &store->first_prefix};
        return {&store->upper[level - 1].to, &store->upper[level - 1].prefix};
    }
    if (level == 0)
        return {&node->next, &env_node_of(node)->next_prefix};
    t_skip_link *link = &reinterpret_cast<t_skip_link *>(env_node_of(node) + 1)[level - 1];
    return {&link->to, &link->prefix};
}

// One level in two goes on to the next, at most one above the store's
// height.
unsigned env_draw_height(t_skip_store *store);
// A new node of that height, its links empty, last in the order of making;
// not yet on the chain. nullptr when it cannot be made.
t_list *env_new_node(t_skip_store *store, unsigned height);
// Takes node out of the order of making, before it is freed.
void env_unmake_node(t_skip_store *store, t_list *node);
// Links node, of height, whose key has prefix, where path leads; levels the
// store did not use yet start at the header.
void env_link_node(t_skip_store *store, t_skip_slot path[k_skip_levels], t_list *node,
                   unsigned height, std::uint64_t prefix);
}
