/*
 * Makes chosen allocations fail inside two string functions and checks that they answer with null.
 * The splitting test fails one allocation per run and also looks for leaked blocks, while the
 * replacing test fails just the first allocation. Both skip themselves where the allocator
 * replacement has no effect.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "libtovx/libtovx.hpp"
#include "support/failing_alloc.hpp"
#include "utils/utils.hpp"

namespace {

namespace alloc = nautil_test::alloc;

TEST(SplitQuotedAllocation, EveryFailureGivesNullAndLeavesNothing) {
    if (!nautil_test::alloc::active())
        GTEST_SKIP() << nautil_test::alloc::inactive_reason();
    int failures = 0;
    alloc::each_failure([] { return tov_split_quoted("cat 'a b' | wc  -l \"x\"", ' '); },
                        [&](char **tab, bool failed, std::size_t live, long k) {
                            SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
                            if (failed) {
                                ++failures;
                                EXPECT_EQ(tab, nullptr);
                                EXPECT_EQ(live, 0U);
                            } else {
                                ASSERT_NE(tab, nullptr);
                                // The run without a failure hands over a complete table, which has
                                // to be freed here.
                                tov_freer_tab(tab);
                            }
                        });
    // The table and each of the six words.
    EXPECT_EQ(failures, 7);
}

TEST(StrReplaceAllocation, FailureGivesNull) {
    if (!nautil_test::alloc::active())
        GTEST_SKIP() << nautil_test::alloc::inactive_reason();
    alloc::open(0);
    char *out = tov_strreplace("abc", "XY", 1, 2);
    // The window closes before the check, so that allocations made by the test framework are
    // neither failed nor counted.
    alloc::close();
    EXPECT_EQ(out, nullptr);
    free(out);
}

} // namespace
