/*
 * Tests cutting a text at separators that stand outside quotes, along with the function that
 * counts the resulting words. The helper split turns the returned table into a vector and frees
 * it, so that whole word lists can be compared. A fixed table shows the rule, and
 * check_random_lines repeats the comparison with a reference on short and long generated lines.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "libtovx/libtovx.hpp"
#include "support/reference.hpp"
#include "utils/utils.hpp"

namespace {

std::vector<std::string> split(const std::string &text, char c) {
    char **tab = tov_split_quoted(text.c_str(), c);
    std::vector<std::string> words;
    if (tab == nullptr) {
        // ASSERT macros need a function returning void, so the failure is recorded by hand and an
        // empty list goes back to the caller.
        ADD_FAILURE() << "null word table";
        return words;
    }
    // The table carries no length; a null pointer marks its end.
    for (std::size_t i = 0; tab[i] != nullptr; ++i)
        words.emplace_back(tab[i]);
    tov_freer_tab(tab);
    return words;
}

struct SplitCase {
    const char *text;
    char c;
    std::vector<std::string> words;
};

TEST(SplitQuoted, UnquotedSeparatorsCutAndQuotedOnesStay) {
    // Quotes stay in the words, and runs of separators yield no empty ones. Only the given
    // character cuts: at '|' the spaces around it remain, as in "grep -v x ". An open quote
    // protects the rest of the text.
    const SplitCase cases[] = {
        {"  a  b  ", ' ', {"a", "b"}},
        {"", ' ', {}},
        {"   ", ' ', {}},
        {"echo 'a b' \"c  d\"e", ' ', {"echo", "'a b'", "\"c  d\"e"}},
        {"a|'b|c'|d", '|', {"a", "'b|c'", "d"}},
        {"a||b", '|', {"a", "b"}},
        {"grep -v x | wc -l", '|', {"grep -v x ", " wc -l"}},
        {"a 'b", ' ', {"a", "'b"}},
        {"x\"a b\"y z", ' ', {"x\"a b\"y", "z"}},
        {"'it\"s' \"a'b\"", ' ', {"'it\"s'", "\"a'b\""}},
        {"|", '|', {}},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(std::string("[") + row.text + "] at [" + row.c + "]");
        EXPECT_EQ(split(row.text, row.c), row.words);
        EXPECT_EQ(tov_seglen_quoted(row.text, row.c), row.words.size());
    }
}

TEST(SplitQuoted, NullTextGivesNull) {
    // Called directly, because the helper takes a std::string and cannot pass a null pointer.
    EXPECT_EQ(tov_split_quoted(nullptr, ' '), nullptr);
}

void check_random_lines(unsigned seed, std::size_t max_len) {
    nautil_ref::LineSource lines(seed);
    for (int round = 0; round < nautil_ref::k_random_lines; ++round) {
        std::string line = lines.next(max_len);
        for (char c : {' ', '|'}) {
            SCOPED_TRACE("line [" + line + "] at [" + c + "]");
            std::vector<std::string> expected = nautil_ref::split_quoted(line, c);
            ASSERT_EQ(tov_seglen_quoted(line.c_str(), c), nautil_ref::seglen_quoted(line, c));
            // The reference count and the length of the reference word list are separate
            // calculations, and the tested count must agree with both.
            ASSERT_EQ(tov_seglen_quoted(line.c_str(), c), expected.size());
            ASSERT_EQ(split(line, c), expected);
        }
    }
}

TEST(SplitQuoted, MatchesTheWordRuleOnRandomLines) {
    check_random_lines(nautil_ref::k_seed + 1, 24);
}

// Long enough for segments between "|" that strcspn goes through in blocks,
// and for many quoted stretches in one word.
TEST(SplitQuoted, MatchesTheWordRuleOnLongRandomLines) {
    check_random_lines(nautil_ref::k_seed + 6, 240);
}

} // namespace
