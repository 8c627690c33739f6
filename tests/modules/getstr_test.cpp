/*
 * Checks which part of a command line tov_getstr picks for a position, and which symbols its
 * object module defines and needs.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "modules/module_symbols.hpp"
#include "utils/utils.hpp"

namespace {

struct StretchCase {
    std::size_t n;
    const char *stretch; // nullptr for a null result
};

TEST(GetStr, GivesTheQuotedPartOrTheSpaceSeparatedStretchAroundAPosition) {
    const char text[] = "echo 'a b' c";
    // Position 4 is the space just after echo and still gives echo; 9 is the closing quote and 12
    // the terminator right after c.
    const StretchCase cases[] = {
        {0, "echo"}, {1, "echo"}, {2, "echo"}, {3, "echo"}, {4, "echo"}, {6, "a b"},
        {7, "a b"},  {8, "a b"},  {9, "a b"},  {11, "c"},   {12, "c"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE("position " + std::to_string(row.n));
        char *stretch = tov_getstr(text, row.n);
        ASSERT_NE(stretch, nullptr);
        EXPECT_STREQ(stretch, row.stretch);
        free(stretch);
    }
}

TEST(GetStr, StretchStartingAtTheTerminatorIsNull) {
    // Position 3 is the terminator with a space before it, so no stretch touches it.
    EXPECT_EQ(tov_getstr("ls ", 3), nullptr);
    EXPECT_EQ(tov_getstr("", 0), nullptr);
}

TEST(GetStrModule, DefinesTovGetstrAndNeedsOnlyTheQuoteStateAndStrndup) {
    const std::set<std::string> expected = {"T tov_getstr", "U tov_is_in_quote", "U tov_strndup"};
    EXPECT_EQ(module_test::global_symbols(NAUTIL_BINARY_DIR "/tov_getstr.o"), expected);
}

} // namespace
