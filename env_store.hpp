#pragma once

#include <sys/types.h>

#include "nautil.hpp"

// The store's own helpers, for the store's files (env, env2, env3) and their
// tests only.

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
}
