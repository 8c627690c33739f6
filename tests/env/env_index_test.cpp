#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "env_store.hpp"
#include "store_model.hpp"

// The store against a sorted vector: after every operation the chain, the
// texts for children and every lookup through the index agree with it.
namespace {

using env_test::matches;
using env_test::Model;
using env_test::model_step;
using env_test::Op;
using env_test::run_step;
using env_test::Step;
using env_test::Store;
using Strings = std::vector<std::string>;

struct SequenceCase {
    const char *name;
    Strings env;
    std::vector<Step> steps;
};

Model model_of(const Strings &env) {
    Model model;
    for (const std::string &entry : env) {
        const std::size_t equal = entry.find('=');
        if (equal != std::string::npos)
            model.insert(entry.substr(0, equal), entry.substr(equal + 1));
    }
    return model;
}

TEST(EnvIndex, SequencesOfOperationsAgreeWithASortedVector) {
    const SequenceCase cases[] = {
        {"an empty store grows and empties",
         {},
         {{Op::put, "M", "1"},
          {Op::put, "C", "2"},
          {Op::put, "X", "3"},
          {Op::put, "A", "4"},
          {Op::erase, "M", ""},
          {Op::erase, "A", ""},
          {Op::erase, "X", ""},
          {Op::erase, "C", ""},
          {Op::erase, "C", ""},
          {Op::put, "B", ""}}},
        {"the first, the last and the only record go and come back",
         {"B=1", "D=2", "F=3"},
         {{Op::erase, "B", ""},
          {Op::create, "A", "0"},
          {Op::erase, "F", ""},
          {Op::create, "G", "4"},
          {Op::erase, "A", ""},
          {Op::erase, "D", ""},
          {Op::erase, "G", ""},
          {Op::create, "D", "5"}}},
        {"re-set values keep their place",
         {"A=1", "B=2", "C=3"},
         {{Op::put, "B", "x"},
          {Op::put, "B", ""},
          {Op::create, "B", "y"},
          {Op::set, "C", "z"},
          {Op::set, "Q", "absent"},
          {Op::put, "A", "first"}}},
        {"duplicates from the environment",
         {"A=1", "B=x", "A=2"},
         {{Op::set, "A", "set"},
          {Op::erase, "A", ""},
          {Op::put, "A", "again"},
          {Op::add, "A", "front"},
          {Op::add, "B", "twin"},
          {Op::erase, "A", ""},
          {Op::erase, "B", ""},
          {Op::erase, "A", ""},
          {Op::erase, "A", ""}}},
        {"signed bytes, prefixes and the empty key",
         {"Ab=1", "PATHX=2"},
         {{Op::put, "AB", "3"},
          {Op::put, "PATH", "4"},
          {Op::put, "\xc3\xa9t\xc3\xa9", "5"},
          {Op::put, "A\x80", "6"},
          {Op::put, "A", "7"},
          {Op::put, "", "8"},
          {Op::put, "_x", "9"},
          {Op::put, "a", "10"},
          {Op::erase, "PAT", ""},
          {Op::erase, "PATH", ""},
          {Op::erase, "", ""},
          {Op::set, "A\x80", "11"}}},
        {"ascending and descending runs",
         {},
         {{Op::put, "K1", "a"},
          {Op::put, "K2", "b"},
          {Op::put, "K3", "c"},
          {Op::put, "K4", "d"},
          {Op::put, "J9", "e"},
          {Op::put, "J8", "f"},
          {Op::put, "J7", "g"},
          {Op::erase, "K2", ""},
          {Op::erase, "J8", ""},
          {Op::put, "K2", "h"}}},
    };
    for (const SequenceCase &c : cases) {
        SCOPED_TRACE(c.name);
        Store store(c.env);
        ASSERT_NE(store.head, nullptr);
        Model model = model_of(c.env);
        const char *absent = get_value_by_key(env_test::k_absent, store.head);
        ASSERT_TRUE(matches(store.head, model, absent));
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i) + " on " + c.steps[i].key);
            const int expected = model_step(model, c.steps[i]);
            EXPECT_EQ(run_step(store.head, c.steps[i]), expected);
            ASSERT_TRUE(matches(store.head, model, absent));
        }
    }
}

// Names from a small pool, so that most operations meet a name already
// there, of lengths on both sides of eight bytes: re-sets, deletes of present and absent names,
// duplicates by add_sort.
TEST(EnvIndex, ARandomRunOfTwentyThousandOperationsAgreesThroughout) {
    std::minstd_rand random(2027);
    Store store({"PATH=/bin", "HOME=/root", "V0100=start"});
    Model model = model_of({"PATH=/bin", "HOME=/root", "V0100=start"});
    const char *absent = get_value_by_key(env_test::k_absent, store.head);
    const Op kinds[] = {Op::put,   Op::put,   Op::put, Op::create,
                        Op::erase, Op::erase, Op::set, Op::add};
    for (int i = 0; i < 20000; ++i) {
        // Short names, long ones that share their first eight bytes and
        // differ only after them, and ones with a byte above 127 there.
        const char *const forms[] = {"V", "VARIABLE_", "VARIABLE\xe9", "V\xc3"};
        const std::string name =
            forms[random() % std::size(forms)] + std::to_string(random() % 1000);
        const Step step = {kinds[random() % std::size(kinds)], name, std::to_string(i)};
        const int expected = model_step(model, step);
        ASSERT_EQ(run_step(store.head, step), expected) << "operation " << i;
        std::size_t at = 0;
        const char *value = get_value_by_key(name.c_str(), store.head);
        if (model.has(name, &at)) {
            ASSERT_EQ(model.rows[at].second, value) << "operation " << i;
        } else {
            ASSERT_EQ(value, absent) << "operation " << i;
        }
        if (i % 2000 == 1999) {
            ASSERT_TRUE(matches(store.head, model, absent)) << "operation " << i;
        }
    }
    EXPECT_TRUE(matches(store.head, model, absent));
}

// env_free walks the nodes in the order they were made, which every
// insertion and removal keeps; a node left out of it would leak with its
// record, which the leak checkers of the sanitizer and valgrind runs report,
// and one reached twice would be freed twice.
TEST(EnvIndex, EnvFreeGivesBackEveryBlockWhateverTheStoreWentThrough) {
    const Strings env = {"B=1", "A=2", "C=3", "A=4"};
    struct FreeCase {
        const char *name;
        Strings env;
        std::vector<Step> steps;
        Strings keys; // before the store is freed
    };
    const std::vector<FreeCase> cases = {
        {"as init_env made it", env, {}, {"A", "A", "B", "C"}},
        {"the record made last taken out",
         env,
         {{Op::put, "Q", "1"}, {Op::put, "R", "2"}, {Op::erase, "R", ""}},
         {"A", "A", "B", "C", "Q"}},
        {"the records made first taken out",
         env,
         {{Op::erase, "A", ""}, {Op::erase, "A", ""}, {Op::erase, "B", ""}},
         {"C"}},
        {"emptied, then filled again",
         env,
         {{Op::erase, "A", ""},
          {Op::erase, "A", ""},
          {Op::erase, "B", ""},
          {Op::erase, "C", ""},
          {Op::add, "D", "5"},
          {Op::create, "E", "6"},
          {Op::erase, "D", ""},
          {Op::put, "F", "7"}},
         {"E", "F"}},
        {"an empty environment", {}, {{Op::put, "A", "1"}, {Op::set, "A", "2"}}, {"A"}},
    };
    for (const FreeCase &c : cases) {
        SCOPED_TRACE(c.name);
        nautil_test::CStrings table(c.env);
        t_list **head = init_env(table.get());
        ASSERT_NE(head, nullptr);
        for (const Step &step : c.steps)
            run_step(head, step);
        EXPECT_EQ(env_test::keys(head), c.keys);
        env_free(head);
    }
    env_free(nullptr); // ignored
}

// The old store walked and shifted the chain for every new name: 100,000 of
// them took about a minute. Here each is a few dozen steps.
TEST(EnvIndex, AHundredThousandNamesInRandomOrderAreQuickAndInOrder) {
    constexpr unsigned k_names = 100000;
    std::vector<unsigned> order(k_names);
    for (unsigned i = 0; i < k_names; ++i)
        order[i] = i;
    std::minstd_rand random(7);
    for (unsigned i = k_names - 1; i > 0; --i)
        std::swap(order[i], order[random() % (i + 1)]);
    Store store({});
    auto start = std::chrono::steady_clock::now();
    for (unsigned n : order) {
        char name[16];
        std::snprintf(name, sizeof name, "V%06u", n);
        ASSERT_EQ(create_value_by_key_dup(name, name + 1, store.head), 0);
    }
    // Every other name goes again, from the middle outwards.
    for (unsigned i = 0; i < k_names; i += 2) {
        char name[16];
        std::snprintf(name, sizeof name, "V%06u", (i + k_names / 2) % k_names);
        ASSERT_EQ(delete_by_key(name, store.head), 0);
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    unsigned expected = 1;
    int records = 0;
    for (const t_list *node = *store.head; node->next != nullptr; node = node->next) {
        char name[16];
        std::snprintf(name, sizeof name, "V%06u", expected);
        ASSERT_STREQ(static_cast<const char *>(env_test::record(node)->key), name);
        ASSERT_STREQ(get_value_by_key(name, store.head), name + 1);
        expected += 2;
        ++records;
    }
    EXPECT_EQ(records, static_cast<int>(k_names / 2));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    std::printf("100000 new names and 50000 deletes: %lld ms\n", static_cast<long long>(ms));
    // Under the sanitizers and valgrind too; the old store needed a minute.
    EXPECT_LT(ms, 20000);
}

} // namespace
