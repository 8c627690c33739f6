/*
 * Checks the conversions between int and decimal text through tables of cases, including the
 * limits of int, where negation and accumulation can overflow.
 */
#include <climits>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "libtovx/libtovx.hpp"

namespace {

TEST(Itoa, WritesEveryIntIncludingTheLimits) {
    struct Row {
        int n;
        const char *expected;
    };
    // INT_MIN is the case that a plain negation in int cannot handle, as 2147483648 is above
    // INT_MAX.
    const Row rows[] = {
        {0, "0"},
        {7, "7"},
        {-7, "-7"},
        {10, "10"},
        {-100, "-100"},
        {INT_MAX, "2147483647"},
        {INT_MIN, "-2147483648"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.expected);
        char *text = tov_itoa(row.n);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, row.expected);
        std::free(text);
    }
}

TEST(Atoi, ParsesBlanksOneSignAndDigitsAndWraps) {
    struct Row {
        const char *nptr;
        int expected;
    };
    // Values wrap modulo 2^32: 4294967297 is 2^32 + 1 and gives 1. A second sign, or a blank after
    // the sign, ends the parse with 0.
    const Row rows[] = {
        {"42", 42},
        {"  -12ab", -12},
        {"\t\n\v\f\r +5", 5},
        {"+-3", 0},
        {"--1", 0},
        {"- 1", 0},
        {"", 0},
        {"abc", 0},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", INT_MIN},
        {"4294967297", 1},
        {"1 2", 1},
    };
    for (const Row &row : rows) {
        // The quotes make blanks and the empty string visible in a failure message.
        SCOPED_TRACE(std::string("\"") + row.nptr + "\"");
        EXPECT_EQ(tov_atoi(row.nptr), row.expected);
    }
}

} // namespace
