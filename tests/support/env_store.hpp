#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "nautil.hpp"
#include "support/spawn.hpp"

namespace nautil_test {

// A store built from hand-made process-environment entries, freed the way
// main frees it.
struct EnvStore {
    t_list **head = nullptr;

    explicit EnvStore(const std::vector<std::string> &entries) {
        CStrings table(entries);
        head = init_env(table.get());
    }
    EnvStore(const EnvStore &) = delete;
    EnvStore &operator=(const EnvStore &) = delete;
    ~EnvStore() {
        env_free(head);
    }
};

} // namespace nautil_test
