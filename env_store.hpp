#pragma once

#include <sys/types.h>

#include "nautil.hpp"

// The store's own helpers, for the store's files (env, env2, env3,
// env_index, env_skip) and their tests only.

extern "C" {

// The key of an "key=value" entry, a new text; nullptr when it cannot be made.
[[nodiscard]] char *get_key(const char *str);
// Its value, a new text (empty after a "=" at the end); nullptr when it cannot
// be made.
[[nodiscard]] char *get_value(const char *str);
// Where c first stands in s, or -1.
ssize_t get_index(const char *s, char c);
void swap_env(void **a, void **b);
void swap_env_3(void **a, void **b, void **c);
// Every operation that changes a store calls it, so that the environment
// texts kept for children are made again.
void env_changed(void);

// The index beside the chain (env_index.cpp, env_skip.cpp). The head cell is
// the first field of the store's header block, which also holds the upper
// levels of a skip list whose lowest level is the chain itself; freeing the
// head cell frees the header. Every node of the chain is allocated by the index, with
// room for its upper links.

// A new header whose chain is a lone sentinel node; nullptr when it cannot be
// made.
[[nodiscard]] t_list **env_index_new(void);
// Allocates count empty nodes of drawn heights, linked on every level in the
// order they are made, in front of the sentinel of a new store, which holds
// no other node yet. 1 when a node
// cannot be made: the nodes made so far stay in the chain, empty, for the
// caller to free with the store.
[[nodiscard]] int env_index_grow(t_list **head, std::size_t count);
// Gives the first count nodes of the chain, made by env_index_grow, the
// records, sorted, in order.
void env_index_fill(t_list **head, t_env **records, std::size_t count);
// The node of the first record whose key is key, or nullptr.
t_list *env_index_find(const char *key, t_list **head);
// Sets key to value: an existing record takes value (and frees its old
// one), *key_taken is 0; otherwise a new record holds both, placed before
// every record whose key is not less than key, and *key_taken is 1. 0 when
// done; 1 when the record or its node cannot be made, and both texts stay
// the caller's.
[[nodiscard]] int env_index_put(char *key, char *value, t_list **head, int *key_taken);
// Links var in its place: before every record whose key is not less than its
// own. 1 when its node cannot be made; the store is unchanged and var stays
// the caller's.
[[nodiscard]] int env_index_insert(t_env *var, t_list **head);
// Takes the first record whose key is key out of the chain and frees it with
// its node. 0 when done, 1 when there is none.
int env_index_remove(const char *key, t_list **head);
// Frees every node with its record, in the order the nodes were made, and
// the header.
void env_index_free(t_list **head);
}
