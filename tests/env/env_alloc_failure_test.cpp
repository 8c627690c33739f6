#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "nautil.hpp"
#include "store_helpers.hpp"
#include "store_model.hpp"
#include "support/capture.hpp"
#include "support/failing_calloc.hpp"

// Every allocation of the store goes through tov_calloc, so this program
// links its own tov_calloc in place of the library's, which can be told to
// fail its n-th call from now.
namespace {

using env_test::entries;
using env_test::heap;
using env_test::keys;
using env_test::node_count;
using env_test::Store;
using nautil_test::calls_until_failure;
using nautil_test::fail_allocation;
using Strings = std::vector<std::string>;

class EnvAllocFailure : public ::testing::Test {
  protected:
    void TearDown() override {
        fail_allocation(0);
    }
};

t_env *make_record(const char *key, const char *value) {
    auto *var = static_cast<t_env *>(tov_calloc(1, sizeof(t_env)));
    if (var != nullptr) {
        var->key = heap(key);
        var->value = heap(value);
    }
    return var;
}

TEST_F(EnvAllocFailure, AddSortKeepsTheStoreWhenTheNodeCannotBeMade) {
    struct Case {
        const char *name;
        const char *key;
    };
    const Case cases[] = {
        {"before every record", "A"},
        {"between two records", "C"},
        {"before the sentinel", "Z"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Store store({"B=1", "D=2"});
        t_list *first = *store.head;
        t_env *var = make_record(c.key, "x");
        ASSERT_NE(var, nullptr);
        fail_allocation(1);
        add_sort(store.head, var); // the record is released, not leaked
        fail_allocation(0);
        EXPECT_EQ(*store.head, first);
        EXPECT_EQ(node_count(store.head), 3);
        EXPECT_EQ(entries(store.head), (Strings{"B=1", "D=2"}));
        // The store still takes insertions afterwards.
        add_sort(store.head, make_record(c.key, "y"));
        EXPECT_EQ(node_count(store.head), 4);
        EXPECT_STREQ(get_value_by_key(c.key, store.head), "y");
    }
}

TEST_F(EnvAllocFailure, CreateLeavesBothTextsWithTheCallerOnFailure) {
    // The first allocation is the record, the second its node.
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        Store store({"B=1"});
        char *key = heap("A");
        char *value = heap("2");
        fail_allocation(n);
        EXPECT_EQ(create_value_by_key(key, value, store.head), 1);
        fail_allocation(0);
        EXPECT_EQ(entries(store.head), (Strings{"B=1"}));
        EXPECT_STREQ(key, "A");
        EXPECT_STREQ(value, "2");
        free(key);
        free(value);
    }
}

TEST_F(EnvAllocFailure, CreateDupReportsEveryFailedAllocation) {
    // Key copy, value copy, record, node.
    for (int n : {1, 2, 3, 4}) {
        SCOPED_TRACE(n);
        Store store({"B=1"});
        int result = 0;
        std::string err = nautil_test::capture_fd(2, [&] {
            fail_allocation(n);
            result = create_value_by_key_dup("A", "2", store.head);
            fail_allocation(0);
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(err, "nautil: malloc failed\n");
        EXPECT_EQ(entries(store.head), (Strings{"B=1"}));
    }
}

TEST_F(EnvAllocFailure, InitEnvGivesNullAndFreesWhateverItBuilt) {
    std::vector<std::string> env = {"B=2", "A=1", "JUNK", "a=3", "Z=4", "A=dup"};
    std::vector<char *> table;
    for (std::string &entry : env)
        table.push_back(entry.data());
    table.push_back(nullptr);
    // Fail each allocation in turn until init_env needs no more; under the
    // leak checker any failure path that forgets a block shows up.
    int n = 1;
    for (;; ++n) {
        SCOPED_TRACE(n);
        fail_allocation(n);
        t_list **head = init_env(table.data());
        bool failed_on_the_way = calls_until_failure == 0;
        fail_allocation(0);
        if (!failed_on_the_way) {
            ASSERT_NE(head, nullptr);
            EXPECT_EQ(keys(head), (Strings{"A", "A", "B", "Z", "a"}));
            tov_lstclear(head, env_del);
            free(head);
            break;
        }
        EXPECT_EQ(head, nullptr);
    }
    // Header, sentinel node, two sorting tables, then per variable a node, a
    // record, its key and its value; the one after the last succeeds.
    EXPECT_EQ(n, 2 + 2 + 5 * 4 + 1);
}

TEST_F(EnvAllocFailure, EnvToStrsGivesNullRatherThanAShortTable) {
    Store store({"A=1", "B=2", "C=3"});
    // The table, then one text per record.
    for (int n : {1, 2, 3, 4}) {
        SCOPED_TRACE(n);
        fail_allocation(n);
        char **strs = env_to_strs(store.head);
        fail_allocation(0);
        EXPECT_EQ(strs, nullptr);
        tov_freer_tab(strs);
    }
}

void arm_failure(int n) {
    fail_allocation(n);
}

// Each step of a mixed run of operations is tried with its first allocation
// failing, then its second, and so on until it needs no more: every failure
// must give 1, leave the store as it was (chain, texts and index alike) and,
// under the leak checker, lose no block; then the step is run for good.
TEST_F(EnvAllocFailure, EveryFailedAllocationOfARunLeavesTheStoreAsItWas) {
    using env_test::Op;
    using env_test::Step;
    const Strings env = {"M=1", "C=2", "X=3", "C=4"};
    Store store(env);
    ASSERT_NE(store.head, nullptr);
    env_test::Model model;
    for (const char *entry : {"M=1", "C=2", "X=3", "C=4"})
        model.insert(std::string(entry, 1), entry + 2);
    const char *absent = get_value_by_key(env_test::k_absent, store.head);
    std::minstd_rand random(35);
    const Op kinds[] = {Op::put, Op::put, Op::create, Op::add, Op::erase, Op::set};
    int failures = 0;
    for (int i = 0; i < 300; ++i) {
        const Step step = {kinds[random() % std::size(kinds)], "K" + std::to_string(random() % 40),
                           std::to_string(i)};
        SCOPED_TRACE("step " + std::to_string(i) + " on " + step.key);
        for (int n = 1;; ++n) {
            int result = 0;
            std::string err = nautil_test::capture_fd(
                2, [&] { result = env_test::run_step(store.head, step, arm_failure, n); });
            const bool failed = calls_until_failure == 0;
            fail_allocation(0);
            if (!failed) {
                EXPECT_EQ(result, env_test::model_step(model, step));
                EXPECT_EQ(err, "");
                break;
            }
            ++failures;
            EXPECT_EQ(result, 1) << "allocation " << n;
            EXPECT_EQ(err, step.op == Op::put ? "nautil: malloc failed\n" : "");
            ASSERT_TRUE(env_test::matches(store.head, model, absent)) << "allocation " << n;
        }
        ASSERT_TRUE(env_test::matches(store.head, model, absent));
    }
    // Enough steps added a name that every kind of allocation has failed.
    EXPECT_GT(failures, 100);
}

TEST(EnvStoreSize, InitEnvOfTenThousandEntriesTakesWellUnderASecond) {
    // Ascending names: the order that inserting one by one at the end of a
    // chain would find the slowest.
    constexpr int k_entries = 10000;
    std::vector<std::string> env;
    for (int i = 0; i < k_entries; ++i) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "VARIABLE_%05d=value", i);
        env.push_back(entry);
    }
    std::vector<char *> table;
    for (std::string &entry : env)
        table.push_back(entry.data());
    table.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    t_list **head = init_env(table.data());
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(tov_lstsize(*head), k_entries + 1);
    EXPECT_STREQ(get_value_by_key("VARIABLE_09999", head), "value");
    tov_lstclear(head, env_del);
    free(head);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    RecordProperty("init_env_10000_ms", static_cast<int>(ms));
    std::printf("init_env of %d entries: %lld ms\n", k_entries, static_cast<long long>(ms));
    EXPECT_LT(ms, 1000);
}

} // namespace
