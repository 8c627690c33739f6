#pragma once

#include <cstddef>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "store_helpers.hpp"

// What the store should hold, kept the simplest way: a sorted vector of
// records, and a comparison of its own, so that a fault of the store's order
// is not repeated here.
namespace env_test {

// Byte by byte, each byte a signed 8-bit value, the end of a key as 0.
inline int signed_compare(const std::string &a, const std::string &b) {
    for (std::size_t i = 0;; ++i) {
        const int x = i < a.size() ? static_cast<signed char>(a[i]) : 0;
        const int y = i < b.size() ? static_cast<signed char>(b[i]) : 0;
        if (x != y)
            return x - y;
        if (x == 0)
            return 0;
    }
}

// No key of the tests holds a space.
constexpr const char *k_absent = "no such name here";

struct Model {
    std::vector<std::pair<std::string, std::string>> rows;

    // The first record whose key is not less than key.
    std::size_t lower(const std::string &key) const {
        std::size_t at = 0;
        while (at < rows.size() && signed_compare(rows[at].first, key) < 0)
            ++at;
        return at;
    }
    bool has(const std::string &key, std::size_t *at) const {
        *at = lower(key);
        return *at < rows.size() && rows[*at].first == key;
    }
    // A new record goes before every equal key, as the store places it.
    void insert(const std::string &key, const std::string &value) {
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(lower(key)), {key, value});
    }
    bool set(const std::string &key, const std::string &value) {
        std::size_t at = 0;
        if (!has(key, &at))
            return false;
        rows[at].second = value;
        return true;
    }
    void put(const std::string &key, const std::string &value) {
        if (!set(key, value))
            insert(key, value);
    }
    bool erase(const std::string &key) {
        std::size_t at = 0;
        if (!has(key, &at))
            return false;
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(at));
        return true;
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> found;
        for (const auto &row : rows)
            found.push_back(row.first + "=" + row.second);
        return found;
    }
    std::vector<std::string> keys() const {
        std::vector<std::string> found;
        for (const auto &row : rows)
            found.push_back(row.first);
        return found;
    }
};

// The store holds what the model holds: the chain in order and ended by its
// sentinel, the texts for children, and every key found through the index
// with the value of its first record. absent is the static empty text.
inline ::testing::AssertionResult matches(t_list **head, const Model &model, const char *absent) {
    if (keys(head) != model.keys())
        return ::testing::AssertionFailure() << "the chain's keys differ";
    if (entries(head) != model.entries())
        return ::testing::AssertionFailure() << "the texts differ";
    if (node_count(head) != static_cast<int>(model.rows.size()) + 1)
        return ::testing::AssertionFailure() << "node count " << node_count(head);
    for (std::size_t i = 0; i < model.rows.size(); ++i) {
        if (i > 0 && model.rows[i - 1].first == model.rows[i].first)
            continue; // a later duplicate is hidden by the first
        const char *value = get_value_by_key(model.rows[i].first.c_str(), head);
        if (model.rows[i].second != value)
            return ::testing::AssertionFailure()
                   << "lookup of " << model.rows[i].first << " gives " << value;
    }
    const char *missing = get_value_by_key(k_absent, head);
    if (missing != absent)
        return ::testing::AssertionFailure() << "an absent key gives another text";
    return ::testing::AssertionSuccess();
}

// One operation on the store, as its callers make them.
enum class Op {
    put,    // create_value_by_key_dup: export's way
    create, // create_value_by_key with heap texts
    add,    // add_sort of a new record, even beside an equal key
    set,    // set_value_by_key
    erase,  // delete_by_key
};

struct Step {
    Op op;
    std::string key;
    std::string value;
};

// Called with its argument once the test's own texts are made, right before
// the store's routine: the allocation tests arm a failure there.
using Arm = void (*)(int);

inline void no_arm(int) {}

// Runs step on the store; its result code. The texts the store did not take
// are freed here.
inline int run_step(t_list **head, const Step &step, Arm arm = no_arm, int n = 0) {
    const char *key = step.key.c_str();
    const char *value = step.value.c_str();
    switch (step.op) {
    case Op::put:
        arm(n);
        return create_value_by_key_dup(key, value, head);
    case Op::create: {
        // Only an absent key gives the static empty text.
        const bool existed = get_value_by_key(key, head) != get_value_by_key(k_absent, head);
        char *key_text = heap(key);
        char *value_text = heap(value);
        arm(n);
        const int result = create_value_by_key(key_text, value_text, head);
        if (result != 0 || existed)
            free(key_text);
        if (result != 0)
            free(value_text);
        return result;
    }
    case Op::add: {
        auto *var = static_cast<t_env *>(tov_calloc(1, sizeof(t_env)));
        if (var == nullptr)
            return 1;
        var->key = heap(key);
        var->value = heap(value);
        const std::size_t before = static_cast<std::size_t>(node_count(head));
        arm(n);
        add_sort(head, var); // frees var when it cannot keep it
        return static_cast<std::size_t>(node_count(head)) == before + 1 ? 0 : 1;
    }
    case Op::set: {
        char *value_text = heap(value);
        arm(n);
        const int result = set_value_by_key(key, value_text, head);
        if (result != 0)
            free(value_text);
        return result;
    }
    case Op::erase:
        arm(n);
        return delete_by_key(key, head);
    }
    return -1;
}

// The same step on the model; the result code the store should give.
inline int model_step(Model &model, const Step &step) {
    switch (step.op) {
    case Op::put:
    case Op::create:
        model.put(step.key, step.value);
        return 0;
    case Op::add:
        model.insert(step.key, step.value);
        return 0;
    case Op::set:
        return model.set(step.key, step.value) ? 0 : 1;
    case Op::erase:
        return model.erase(step.key) ? 0 : 1;
    }
    return -1;
}

} // namespace env_test
