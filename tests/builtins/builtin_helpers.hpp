#pragma once

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "builtins/builtins.hpp"
#include "support/capture.hpp"
#include "support/env_store.hpp"
#include "support/spawn.hpp"
#include "support/temp_dir.hpp"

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

// The working directory of the test program, as getcwd gives it.
inline std::string current_directory() {
    char path[PATH_MAX];
    return getcwd(path, sizeof path) == nullptr ? "<unreadable>" : path;
}

// The shell's text of its directory as change_directory takes it: a heap
// buffer of k_cwd_size bytes holding path, which the caller frees.
inline char *cwd_buffer(const std::string &path) {
    auto *buffer = static_cast<char *>(calloc(k_cwd_size, 1));
    if (buffer != nullptr)
        memcpy(buffer, path.c_str(), path.size() + 1);
    return buffer;
}

// A temporary directory root_ (its real path) with a folder root_/sub, for
// the tests that move the working directory: the test program's own comes
// back after each test, before the directory goes.
class TempFolders : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(saved_, 0);
        ASSERT_FALSE(root_.empty());
        ASSERT_EQ(mkdir((root_ + "/sub").c_str(), 0755), 0);
    }
    void TearDown() override {
        if (saved_ >= 0) {
            EXPECT_EQ(fchdir(saved_), 0);
            close(saved_);
        }
    }

    nautil_test::TempDir dir_;
    const std::string root_ = dir_.path();
    int saved_ = -1;
};

} // namespace builtins_test
