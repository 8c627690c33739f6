/*
 * Checks the freeing helpers by noting heap blocks before a call and asking about their addresses
 * afterwards. make_table and watch collect the addresses while the blocks are live, and
 * expect_released looks them up later as integers, so no dead pointer is read. The Freer tests
 * skip themselves when frees cannot be observed; the Strfjoin tests run either way, since their
 * text checks do not need the probe.
 */
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

#include "heap_probe.hpp"
#include "libtovx/libtovx.hpp"

namespace {

using nautil_test::heap_block_live;
using nautil_test::watch;

// A word table and the addresses of all its blocks, the array included.
struct Table {
    char **tab;
    std::vector<std::uintptr_t> blocks;
};

// Stops at the null that ends the table, so "ls -l /tmp" gives four blocks: three words and the
// array.
Table make_table(const char *text) {
    Table table{tov_split(text, ' '), {}};
    for (std::size_t i = 0; table.tab[i] != nullptr; ++i)
        table.blocks.push_back(watch(table.tab[i]));
    table.blocks.push_back(watch(table.tab));
    return table;
}

// Passes trivially when the probe is inactive, because heap_block_live then gives false for each
// address.
void expect_released(const std::vector<std::uintptr_t> &blocks) {
    for (std::uintptr_t block : blocks)
        EXPECT_FALSE(heap_block_live(block));
}

TEST(Freer, TabFreesEveryWordAndTheArray) {
    NAUTIL_REQUIRE_HEAP_PROBE();
    Table table = make_table("ls -l /tmp");
    tov_freer_tab(table.tab);
    expect_released(table.blocks);
    tov_freer_tab(nullptr);
}

TEST(Freer, TabUltimateSkipsANullTable) {
    NAUTIL_REQUIRE_HEAP_PROBE();
    Table first = make_table("a b");
    Table second = make_table("c");
    // The count covers the null as well, and the null must not end the walk, or second would stay
    // allocated.
    tov_freer_tab_ultimate(3, first.tab, nullptr, second.tab);
    expect_released(first.blocks);
    expect_released(second.blocks);
}

TEST(Freer, UltimateFreesEachPointer) {
    NAUTIL_REQUIRE_HEAP_PROBE();
    char *a = tov_strdup("a");
    char *b = tov_strdup("b");
    const std::vector<std::uintptr_t> blocks = {watch(a), watch(b)};
    tov_freer_ultimate(3, a, nullptr, b);
    expect_released(blocks);
}

TEST(Freer, CancelFreesTheFirstLenEntriesOnly) {
    NAUTIL_REQUIRE_HEAP_PROBE();
    auto **tab = static_cast<char **>(tov_calloc(3, sizeof(char *)));
    ASSERT_NE(tab, nullptr);
    tab[0] = tov_strdup("made");
    char *kept = tov_strdup("not counted");
    tab[1] = kept;
    const std::vector<std::uintptr_t> blocks = {watch(tab[0]), watch(tab)};
    // kept is held apart from tab because the array is gone after the call. With a length of 1
    // only tab[0] and the array are freed, so the test frees kept itself.
    const std::uintptr_t kept_block = watch(kept);
    EXPECT_EQ(tov_cancel(tab, 1), nullptr);
    expect_released(blocks);
    EXPECT_TRUE(heap_block_live(kept_block));
    std::free(kept);
    EXPECT_EQ(tov_cancel(nullptr, 2), nullptr);
}

TEST(Strfjoin, NullCountsAsEmptyAndBothInputsAreFreed) {
    struct Row {
        const char *name;
        const char *s1; // nullptr passes a null input
        const char *s2;
        const char *expected;
    };
    const Row rows[] = {
        {"both", "ab", "cd", "abcd"},
        {"null first", nullptr, "x", "x"},
        {"null second", "x", nullptr, "x"},
        {"both null", nullptr, nullptr, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The inputs are heap copies because the join frees them; a null in the row is passed on
        // as null and not watched.
        char *s1 = row.s1 != nullptr ? tov_strdup(row.s1) : nullptr;
        char *s2 = row.s2 != nullptr ? tov_strdup(row.s2) : nullptr;
        std::vector<std::uintptr_t> inputs;
        if (s1 != nullptr)
            inputs.push_back(watch(s1));
        if (s2 != nullptr)
            inputs.push_back(watch(s2));
        char *joined = tov_strfjoin(s1, s2);
        ASSERT_NE(joined, nullptr);
        EXPECT_STREQ(joined, row.expected);
        expect_released(inputs);
        std::free(joined);
    }
}

TEST(Strfjoin, SameTextTwiceIsFreedOnce) {
    // A double free would abort the sanitizer build here.
    char *s = tov_strdup("ab");
    char *joined = tov_strfjoin(s, s);
    EXPECT_STREQ(joined, "abab");
    std::free(joined);
}

} // namespace
