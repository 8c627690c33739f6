/*
 * Checks the removal of paired quotes, first on a table of fixed texts and then against a
 * reference implementation on generated lines. Both tests go through unquote, which supplies the
 * writable buffer that the in-place edit needs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/reference.hpp"
#include "utils/utils.hpp"

namespace {

std::string unquote(const std::string &text) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    char *result = tov_quote_remover(buffer.data());
    // The result has to be the very buffer passed in, not a new string, which is why nothing is
    // freed here.
    EXPECT_EQ(result, buffer.data());
    return buffer.data();
}

struct UnquoteCase {
    const char *text;
    const char *unquoted;
};

TEST(QuoteRemover, MatchedPairsGoAndOpenQuotesStay) {
    // A quote inside the other kind is ordinary text. In 'a'b'c the first two quotes form a pair
    // and go, while the third has no partner and stays, giving ab'c. In a'b"c" the single quote
    // never closes, so the double quotes behind it stay as well.
    const UnquoteCase cases[] = {
        {"\"a b\"", "a b"},
        {"'it'\"s\"", "its"},
        {"\"it's\"", "it's"},
        {"a\"b\"c'd'e", "abcde"},
        {"\"\"", ""},
        {"\"\"abc'd'", "abcd"},
        {"\"a'\"'b'", "a'b"},
        {"'$HOME'", "$HOME"},
        {"'a", "'a"},
        {"a'b\"c\"", "a'b\"c\""},
        {"'a'b'c", "ab'c"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(unquote(row.text), row.unquoted);
    }
}

TEST(QuoteRemover, MatchesPairwiseDeletionOnRandomLines) {
    nautil_ref::LineSource lines(nautil_ref::k_seed + 2);
    for (int round = 0; round < nautil_ref::k_random_lines; ++round) {
        std::string line = lines.next();
        SCOPED_TRACE("line [" + line + "]");
        ASSERT_EQ(unquote(line), nautil_ref::quote_remover(line));
    }
}

} // namespace
