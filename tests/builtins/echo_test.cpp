#include <clocale>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "builtin_helpers.hpp"

namespace {

using builtins_test::Words;
using builtins_test::written_to_pipe;

struct EchoCase {
    std::vector<std::string> args;
    std::string output;
};

// The brackets show empty words and blanks in a failure: the words "-n" and "" read as "echo [-n]
// []".
std::string trace_of(const std::vector<std::string> &args) {
    std::string trace = "echo";
    for (const std::string &arg : args)
        trace += " [" + arg + "]";
    return trace;
}

// The comparisons sit in a helper shared by the tables, so without the trace a failure would not
// tell which case it came from.
void expect_echo(const EchoCase &c) {
    SCOPED_TRACE(trace_of(c.args));
    Words words(c.args);
    int result = -1;
    const std::string out = written_to_pipe([&](int fd) { result = echo(fd, words.table()); });
    EXPECT_EQ(out, c.output);
    EXPECT_EQ(result, 0);
}

// What bash's builtin echo writes for the same words.
TEST(Echo, WritesEveryWordAfterTheLeadingOptionsAsWritten) {
    // Options end at the first word that is not a dash followed only by n, e and E; from there
    // even "-n" is text. A word counts as a whole, so "-nx" is printed and its n does not drop the
    // newline. The later of -e and -E wins.
    const EchoCase cases[] = {
        {{}, "\n"},
        {{"hello", "world"}, "hello world\n"},
        {{"a  b"}, "a  b\n"},
        {{"-n", "hello"}, "hello"},
        {{"-n"}, ""},
        {{"-n", "-n", "hello"}, "hello"},
        {{"-nnn", "x"}, "x"},
        {{"-n", "-e", "-E", "x"}, "x"},
        {{"-neE", "x"}, "x"},
        // Not options: these are printed as they stand.
        {{"n", "hello"}, "n hello\n"},
        {{"-n-n", "x"}, "-n-n x\n"},
        {{"--n", "x"}, "--n x\n"},
        {{"-", "hello"}, "- hello\n"},
        {{"--", "hello"}, "-- hello\n"},
        {{"-nx", "y"}, "-nx y\n"},
        {{"-N", "x"}, "-N x\n"},
        {{"hello", "-n"}, "hello -n\n"},
        {{"a", "-n", "b"}, "a -n b\n"},
        {{"x", "-e", "a\\tb"}, "x -e a\\tb\n"},
        // Blanks and empty words are kept.
        {{"hello", ""}, "hello \n"},
        {{"", "a"}, " a\n"},
        {{""}, "\n"},
        {{"  hi"}, "  hi\n"},
        {{"  -n", "x"}, "  -n x\n"},
        {{"\t\n -n", "x"}, "\t\n -n x\n"},
        {{"-n", "  padded"}, "  padded"},
        // Without -e a backslash is a byte like any other.
        {{"a\\tb\\n"}, "a\\tb\\n\n"},
        {{"-E", "a\\tb"}, "a\\tb\n"},
        {{"-e", "-E", "a\\tb"}, "a\\tb\n"},
    };
    for (const EchoCase &c : cases)
        expect_echo(c);
}

TEST(Echo, TurnsEscapesWithE) {
    // \0 takes up to three octal digits and keeps the low eight bits: \0101 is 65 or "A", \0777 is
    // 511 and gives 0xff, \0400 is 256 and gives a zero byte. That output holds zero bytes, hence
    // the explicit length of 11. \x takes at most two digits, so \xfff is 0xff and then "f"; the
    // expected literal is split there because C++ would read the "f" as one more hex digit.
    const EchoCase cases[] = {
        {{"-e", "a\\tb"}, "a\tb\n"},
        {{"-E", "-e", "a\\tb"}, "a\tb\n"},
        {{"-en", "a\\nb"}, "a\nb"},
        {{"-e", "\\a\\b\\e\\E\\f\\n\\r\\t\\v\\\\"}, "\a\b\x1b\x1b\f\n\r\t\v\\\n"},
        {{"-e", "\\0101|\\0|\\08|\\0777|\\0400"},
         std::string("A|\0|\0"
                     "8|\xff|\0\n",
                     11)},
        {{"-e", "\\x41\\x4|\\xfff|\\x|\\xg"},
         "A\x04|\xff"
         "f|\\x|\\xg\n"},
        {{"-e", "\\u41|\\U41|\\u|\\U|\\u7f"}, "A|A|\\u|\\U|\x7f\n"},
        // Only \0 takes octal digits; other letters stay as written.
        {{"-e", "\\1|\\q|\\\"|\\'|\\?"}, "\\1|\\q|\\\"|\\'|\\?\n"},
        {{"-e", "a\\"}, "a\\\n"},
        {{"-e", "\\"}, "\\\n"},
        // \c ends the output: no more words, no newline.
        {{"-e", "a\\cb", "c"}, "a"},
        {{"-e", "\\c"}, ""},
        {{"-e", "a", "b\\c"}, "a b"},
        {{"-e", "\\UFFFFFFFF|"}, "|\n"},
    };
    for (const EchoCase &c : cases)
        expect_echo(c);
}

// \u and \U give the character in UTF-8 in a UTF-8 locale, and stay as an
// escape in full (upper-case digits) in any other, as with bash.
TEST(Echo, WritesUnicodeEscapesAsTheLocaleHoldsThem) {
    struct Case {
        const char *locale;
        EchoCase echo;
    };
    const Case cases[] = {
        {"C", {{"-e", "\\u00e9|\\U1F600|\\u80"}, "\\u00E9|\\U0001F600|\\u0080\n"}},
        {"C", {{"-e", "\\U110000|\\ud800|\\u12345"}, "\\U00110000|\\uD800|\\u12345\n"}},
        {"C.UTF-8", {{"-e", "\\u00e9|\\U1F600|\\u80"}, "\xc3\xa9|\xf0\x9f\x98\x80|\xc2\x80\n"}},
        {"C.UTF-8",
         {{"-e", "\\U110000|\\ud800|\\u12345"},
          "\xf4\x90\x80\x80|\xed\xa0\x80|\xe1\x88\xb4"
          "5\n"}},
        {"C.UTF-8", {{"-e", "\\U7fffffff"}, "\xfd\xbf\xbf\xbf\xbf\xbf\n"}},
    };
    const std::string before = setlocale(LC_CTYPE, nullptr);
    // A program that chose no locale has its characters from the
    // environment, taken at the first escape that needs them; a locale
    // chosen after that stays.
    const char *const saved_all = getenv("LC_ALL");
    const std::string all = saved_all != nullptr ? saved_all : "";
    ASSERT_EQ(setenv("LC_ALL", "C.UTF-8", 1), 0);
    ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr);
    expect_echo({{"-e", "\\u263a"}, "\xe2\x98\xba\n"});
    EXPECT_STREQ(setlocale(LC_CTYPE, nullptr), "C.UTF-8");
    if (saved_all != nullptr)
        setenv("LC_ALL", all.c_str(), 1);
    else
        unsetenv("LC_ALL");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        ASSERT_NE(setlocale(LC_CTYPE, c.locale), nullptr);
        expect_echo(c.echo);
    }
    setlocale(LC_CTYPE, before.c_str());
}

TEST(Echo, OptionWordsAreADashAndOnlyNeE) {
    struct Case {
        const char *word;
        int result;
        int check;
    };
    // A result of 0 means the word is an option, and check turns 1 only if such a word holds an n.
    // "-nx" must leave check at 0 although its n comes before the letter that spoils it.
    const Case cases[] = {
        {"-n", 0, 1}, {"-e", 0, 0},   {"-E", 0, 0},  {"-nEe", 0, 1}, {"-", 1, 0},   {"--", 1, 0},
        {"n", 1, 0},  {"-n-n", 1, 0}, {"-nx", 1, 0}, {"", 1, 0},     {" -n", 1, 0}, {"-N", 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("[") + c.word + "]");
        int check = 0;
        EXPECT_EQ(check_argument(c.word, &check), c.result);
        EXPECT_EQ(check, c.check);
    }
}

} // namespace
