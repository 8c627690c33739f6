#pragma once

#include <string>
#include <vector>

#include "nautil.hpp"
#include "support/env_store.hpp"

// Looks into a store built from hand-made process-environment entries.
namespace env_test {

using Store = nautil_test::EnvStore;

inline const t_env *record(const t_list *node) {
    return static_cast<const t_env *>(node->content);
}

// The keys in store order; also checks that exactly the last node is the
// sentinel (null content, null next).
inline std::vector<std::string> keys(t_list **head) {
    std::vector<std::string> found;
    const t_list *node = *head;
    for (; node->next != nullptr; node = node->next) {
        if (node->content == nullptr)
            return {"<null content before the end>"};
        found.push_back(static_cast<const char *>(record(node)->key));
    }
    if (node->content != nullptr)
        found.push_back("<no sentinel>");
    return found;
}

// What env_to_strs makes of the store, as strings.
inline std::vector<std::string> entries(t_list **head) {
    char **strs = env_to_strs(head);
    if (strs == nullptr)
        return {"<env_to_strs failed>"};
    std::vector<std::string> found;
    for (std::size_t i = 0; strs[i] != nullptr; ++i)
        found.push_back(strs[i]);
    tov_freer_tab(strs);
    return found;
}

inline int node_count(t_list **head) {
    return tov_lstsize(*head);
}

// A heap text the store may take over.
inline char *heap(const char *text) {
    return tov_strdup(text);
}

} // namespace env_test
