#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "builtins/builtins.hpp"
#include "support/capture.hpp"
#include "support/env_store.hpp"
#include "support/spawn.hpp"

namespace builtins_test {

// A word table over strings the test keeps alive.
class Words : public nautil_test::CStrings {
  public:
    Words(std::initializer_list<std::string> words) : CStrings(std::vector<std::string>(words)) {}
    explicit Words(const std::vector<std::string> &words) : CStrings(words) {}
    Words(const Words &) = delete;
    Words &operator=(const Words &) = delete;
    char **table() {
        return get();
    }
};

using nautil_test::written_to_pipe;

struct Store : nautil_test::EnvStore {
    explicit Store(const std::vector<std::string> &entries) : EnvStore(entries) {}

    // The store as env prints it, one "key=value" per record.
    std::vector<std::string> entries() const {
        std::vector<std::string> found;
        for (const t_list *node = *head; node->next != nullptr; node = node->next) {
            const auto *var = static_cast<const t_env *>(node->content);
            found.push_back(std::string(static_cast<const char *>(var->key)) + "=" +
                            static_cast<const char *>(var->value));
        }
        return found;
    }
};

} // namespace builtins_test
