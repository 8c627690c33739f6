#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "builtins/builtins.hpp"

namespace builtins_test {

// A word table over strings the test keeps alive.
class Words {
  public:
    Words(std::initializer_list<std::string> words) : words_(words) {
        for (std::string &word : words_)
            table_.push_back(word.data());
        table_.push_back(nullptr);
    }
    explicit Words(const std::vector<std::string> &words) : words_(words) {
        for (std::string &word : words_)
            table_.push_back(word.data());
        table_.push_back(nullptr);
    }
    Words(const Words &) = delete;
    Words &operator=(const Words &) = delete;
    char **table() {
        return table_.data();
    }

  private:
    std::vector<std::string> words_;
    std::vector<char *> table_;
};

// Runs body with the write end of a pipe as its descriptor and gives back
// what it wrote there.
template <typename Body> std::string written_to_pipe(Body body) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return "<pipe failed>";
    body(ends[1]);
    close(ends[1]);
    std::string bytes;
    char buffer[4096];
    ssize_t got;
    while ((got = read(ends[0], buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(got));
    close(ends[0]);
    return bytes;
}

struct Store {
    t_list **head = nullptr;

    explicit Store(const std::vector<std::string> &entries) {
        Words table(entries);
        head = init_env(table.table());
    }
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;
    ~Store() {
        if (head == nullptr)
            return;
        tov_lstclear(head, env_del);
        free(head);
    }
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
