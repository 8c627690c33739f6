#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runner_helpers.hpp"
#include "support/driver.hpp"

namespace {

using runner_test::run;

const std::string k_show = "/usr/bin/printf '[%s]\\n' ";

struct WordsCase {
    const char *label;
    std::vector<std::string> lines; // the last one shows its words
    std::string shown;
};

// printf prints one bracketed line per argument, so word boundaries show.
TEST(ShellExpansion, ProgramsReceiveExpandedUnquotedWords) {
    const std::vector<std::string> env = {
        "PATH=/usr/bin:/bin", "HOME=/home/u", "A=x", "B=y", "SP=a  b", "$=dollar", "Q='"};
    const WordsCase cases[] = {
        {"variables", {k_show + "$HOME $A$B x$A"}, "[/home/u]\n[xy]\n[xx]\n"},
        {"single quotes keep references", {k_show + "'$A' '\"$A\"'"}, "[$A]\n[\"$A\"]\n"},
        {"double quotes expand", {k_show + "\"$A $B\""}, "[x y]\n"},
        // The key A' takes in the closing single quote.
        {"single quotes inside double quotes", {k_show + "\"'$A'\""}, "[']\n"},
        {"value with blanks stays one word", {k_show + "$SP \"$SP\""}, "[a  b]\n[a  b]\n"},
        {"unset variable is an empty word", {k_show + "1 $UNSET 3"}, "[1]\n[]\n[3]\n"},
        {"lone dollars stay", {k_show + "$ a$ \"$\""}, "[$]\n[a$]\n[$]\n"},
        {"key runs to the next dollar, blank or double quote",
         {k_show + "$HOME/bin $A'$B' $A\"-\""},
         "[]\n[]\n[x-]\n"},
        {"$$ is the variable named $", {k_show + "$$ a$$b"}, "[dollar]\n[adollarb]\n"},
        {"exit code of the line before",
         {"/bin/sh -c 'exit 7'", k_show + "$? $?$? x$?"},
         "[7]\n[77]\n[x7]\n"},
        {"quotes from a value are removed", {k_show + "$Q$A$Q"}, "[x]\n"},
        {"quoted pipe is a word", {k_show + "'a | b' \"c|d\""}, "[a | b]\n[c|d]\n"},
        {"blanks inside quotes stay", {k_show + "'c  d'e"}, "[c  de]\n"},
    };
    for (const WordsCase &row : cases) {
        SCOPED_TRACE(row.label);
        // A key of "$" does not survive a wrapper's rewriting of the
        // environment.
        const bool exact_env = row.shown.find("dollar") != std::string::npos;
        const nautil_test::Result result = run(row.lines, env, "", !exact_env);
        EXPECT_EQ(result.outputs.back(), row.shown);
        EXPECT_EQ(result.err, "");
    }
}

TEST(ShellExpansion, ProgramGetsItsNameAsWritten) {
    // cat shows its own argument vector, NUL-separated.
    const nautil_test::Result result =
        run({"cat /proc/self/cmdline", "'c'at /proc/self/cmdline", "/bin/cat /proc/self/cmdline"});
    using namespace std::string_literals;
    EXPECT_EQ(result.outputs,
              (std::vector<std::string>{"cat\0/proc/self/cmdline\0"s, "cat\0/proc/self/cmdline\0"s,
                                        "/bin/cat\0/proc/self/cmdline\0"s}));
}

// The byte order of the store: each byte as a signed char, so bytes from
// 0x80 up sort before every ASCII byte.
bool signed_before(const std::string &a, const std::string &b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<signed char>(x) < static_cast<signed char>(y);
    });
}

TEST(ShellEnvironment, ProgramsGetTheStoreInStoreOrder) {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin",  "b=3",  "B=2",  "A=1",    "_u=4",  "Z=5",
                                    "\xc3\xa9t\xc3\xa9=6", "AB=7", "Ab=8", "EMPTY=", "EQ=a=b"};
    const nautil_test::Result result = run({"/usr/bin/env"}, env, "", false);
    std::sort(env.begin(), env.end(), [](const std::string &a, const std::string &b) {
        return signed_before(a.substr(0, a.find('=')), b.substr(0, b.find('=')));
    });
    std::string expected;
    for (const std::string &entry : env)
        expected += entry + "\n";
    EXPECT_EQ(result.output(), expected);
}

} // namespace
