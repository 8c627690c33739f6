/*
 * Checks how exit turns its words into a status and which number texts it accepts. The first test
 * calls tov_exit and compares the status and the message on its descriptor; the second calls
 * tov_atoi_check alone, whose answer for blank texts differs from that of exit.
 */
#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "builtin_helpers.hpp"
#include "utils/utils.hpp"

namespace {

using builtins_test::Words;
using builtins_test::written_to_pipe;

struct ExitCase {
    std::vector<std::string> args;
    int result;
    const char *output;
};

TEST(Exit, GivesTheStatusUnreducedOrReportsTheFirstProblem) {
    // The status is not cut to a byte here: 256 stays 256. The first word is checked before the
    // count, so "abc 5" reports the number and gives 2, while "5 6" reports too many arguments.
    // That case gives -1, the same result as the word "-1", and only the message tells them apart.
    const ExitCase cases[] = {
        {{}, 0, ""},
        {{"7"}, 7, ""},
        {{"-1"}, -1, ""},
        {{"256"}, 256, ""},
        {{"  +12"}, 12, ""},
        {{"2147483647"}, INT_MAX, ""},
        {{"-2147483648"}, INT_MIN, ""},
        {{"2147483648"}, 2, "nautil: exit 2147483648: numeric argument required\n"},
        {{"-2147483649"}, 2, "nautil: exit -2147483649: numeric argument required\n"},
        {{"abc"}, 2, "nautil: exit abc: numeric argument required\n"},
        {{"12 "}, 2, "nautil: exit 12 : numeric argument required\n"},
        {{"-"}, 2, "nautil: exit -: numeric argument required\n"},
        {{"5", "6"}, -1, "nautil: exit too many arguments\n"},
        {{"abc", "5"}, 2, "nautil: exit abc: numeric argument required\n"},
        // A word without a digit is no number, though tov_atoi_check takes it.
        {{""}, 2, "nautil: exit : numeric argument required\n"},
        {{"  "}, 2, "nautil: exit   : numeric argument required\n"},
        {{"", "5"}, 2, "nautil: exit : numeric argument required\n"},
    };
    for (const ExitCase &c : cases) {
        std::string trace = "exit";
        for (const std::string &arg : c.args)
            trace += " [" + arg + "]";
        SCOPED_TRACE(trace);
        Words args(c.args);
        int result = 0;
        std::string out = written_to_pipe([&](int fd) { result = tov_exit(args.table(), fd); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(out, c.output);
    }
}

// number is 1 for a text that is accepted and 0 for one that is refused; it is not the value of
// the text.
struct NumberCase {
    const char *text;
    int number;
};

TEST(AtoiCheck, AcceptsOnlyDecimalTextsWithinInt) {
    // The limit depends on the sign: 2147483648 is refused but -2147483648 is accepted. Length
    // alone decides nothing, as twenty characters with leading zeros still pass, and the 26 nines
    // must be refused and not wrap round into range. White space may stand before the number but
    // not after it, and only one sign is allowed.
    const NumberCase cases[] = {
        {"0", 1},
        {"-0", 1},
        {"007", 1},
        {"2147483647", 1},
        {"-2147483648", 1},
        {"+2147483647", 1},
        {"2147483648", 0},
        {"-2147483649", 0},
        {"+2147483648", 0},
        {"00000000002147483647", 1},
        {"99999999999999999999999999", 0},
        {"-99999999999999999999999999", 0},
        {"  +12", 1},
        {"\t\n\v\f\r 5", 1},
        {"12 ", 0},
        {"1a", 0},
        {"abc", 0},
        {"+", 0},
        {"-", 0},
        {"+-3", 0},
        {"--3", 0},
        {"", 1},
        {"   ", 1},
    };
    for (const NumberCase &c : cases) {
        SCOPED_TRACE(std::string("[") + c.text + "]");
        EXPECT_EQ(tov_atoi_check(c.text), c.number);
    }
}

} // namespace
