/*
 * Builds a t_data with a variable store and exit code text for one test, and frees both when it
 * goes out of scope.
 */
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nautil.hpp"

// A shell state over a store made from hand-written entries, freed the way
// main frees it.
namespace cmdline_test {

struct LineState {
    t_data data = {};

    explicit LineState(const std::vector<std::string> &entries, const char *exit_code_str = "0") {
        std::vector<char *> table;
        for (const std::string &entry : entries)
            table.push_back(const_cast<char *>(entry.c_str()));
        // init_env gets no length, so the table needs a null at its end.
        table.push_back(nullptr);
        data.env = init_env(table.data());
        data.exit_code = 0;
        // Copied to the heap because the destructor frees it; a null stays null, giving a state
        // without the text.
        data.exit_code_str = exit_code_str == nullptr ? nullptr : strdup(exit_code_str);
    }
    LineState(const LineState &) = delete;
    LineState &operator=(const LineState &) = delete;
    ~LineState() {
        if (data.env != nullptr) {
            tov_lstclear(data.env, env_del);
            free(data.env);
        }
        free(data.exit_code_str);
    }
};

} // namespace cmdline_test
