/*
 * Pins down the quote state of a position in a text: 0 outside quotes, 1 inside single and 2
 * inside double ones. Fixed tables cover the positions within a text and past its end. The random
 * test then holds the scanning function, the one-character step function and a reference against
 * each other.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/reference.hpp"
#include "utils/utils.hpp"

namespace {

struct StatesCase {
    const char *text;
    std::vector<int> states; // positions 0 to the length
};

// The state is the one in force before the character at that position is taken. In a"b'c"d the
// opening quote at 1 still has state 0 and the closing one at 5 still has 2; the single quote at 3
// changes nothing.
TEST(QuoteState, OpeningQuoteIsOutsideAndClosingQuoteInside) {
    const StatesCase cases[] = {
        {"a\"b'c\"d", {0, 0, 2, 2, 2, 2, 0, 0}},
        {"'a\"b'c", {0, 1, 1, 1, 1, 0, 0}},
        {"''\"\"", {0, 1, 0, 2, 0}},
        {"", {0}},
        {"\\'x'", {0, 0, 1, 1, 0}}, // no escape character
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.text);
        for (std::size_t n = 0; n < row.states.size(); ++n) {
            SCOPED_TRACE("position " + std::to_string(n));
            EXPECT_EQ(tov_is_in_quote(row.text, n), row.states[n]);
        }
    }
}

struct EndCase {
    const char *text;
    int state;
};

TEST(QuoteState, StateAtAndPastTheEndIsThatOfTheWholeText) {
    const EndCase cases[] = {
        {"echo 'it", 1},
        {"echo \"it's", 2},
        {"echo 'a' \"b\"", 0},
        {"'\"'", 0},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.text);
        std::size_t len = std::string(row.text).size();
        EXPECT_EQ(tov_is_in_quote(row.text, len), row.state);
        // This position lies beyond the terminator, so the scan has to end at the terminator and
        // keep the state it had there.
        EXPECT_EQ(tov_is_in_quote(row.text, len + 5), row.state);
    }
}

TEST(QuoteState, StepAgreesWithTheStateOfEveryPosition) {
    nautil_ref::LineSource lines(nautil_ref::k_seed);
    for (int round = 0; round < nautil_ref::k_random_lines; ++round) {
        std::string line = lines.next();
        SCOPED_TRACE("line [" + line + "]");
        // Stepping starts outside quotes, which is also the expected state of position 0.
        int q = 0;
        for (std::size_t n = 0; n <= line.size() + 1; ++n) {
            int expected = nautil_ref::is_in_quote(line, n);
            ASSERT_EQ(tov_is_in_quote(line.c_str(), n), expected) << "position " << n;
            ASSERT_EQ(q, expected) << "stepped to position " << n;
            // The comparison precedes the step, so q covers the characters before n. In the last
            // two rounds no character is left and q must still match.
            if (n < line.size())
                q = tov_quote_step(q, line[n]);
        }
    }
}

} // namespace
