#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "line_state.hpp"
#include "nautil.hpp"
#include "support/capture.hpp"
#include "utils/utils.hpp"

namespace {

using cmdline_test::LineState;

// Q and W bring a quote character in with their value.
const std::vector<std::string> k_store = {"HOME=/home/u", "A=x", "B=y", "D=$HOME",
                                          "SP=a  b",      "Q='", "W=\""};

std::string expand(t_data *data, const std::string &word) {
    char *out = tov_env_filler(data, word.c_str());
    if (out == nullptr)
        return "<null>";
    std::string text = out;
    free(out);
    return text;
}

struct ExpansionCase {
    const char *word;
    const char *expected;
};

TEST(Expansion, ReferencesAreReplacedOutsideSingleQuotes) {
    const ExpansionCase cases[] = {
        {"$HOME", "/home/u"},
        {"\"$HOME\"", "\"/home/u\""},
        {"'$HOME'", "'$HOME'"},
        {"$HOME/bin", ""},        // the key is HOME/bin
        {"\"'$HOME'\"", "\"'\""}, // the key HOME' takes in the single quote
        {"$?", "0"},
        {"$?x", "0x"},
        {"$?$?", "00"},
        {"$$", ""}, // the variable named "$", normally absent
        {"a$$b", "ab"},
        {"$", "$"},
        {"a$", "a$"},
        {"\"$\"", "\"$\""},
        {"$\"\"", "$\"\""},
        {"$A$B", "xy"},
        {"x$A", "xx"},
        {"\"$A\"$B", "\"x\"y"},
        {"$A'$B'", ""}, // keys A' and then B'
        {"$UNDEFINED", ""},
        {"$'A'", ""},
        {"$D", "$HOME"}, // a value is not expanded again
        {"$SP", "a  b"},
        {"'a'$A'b'", "'a'"}, // the key is A'b'
        {"'a'$A\"b\"", "'a'x\"b\""},
        {"\"$A $B\"", "\"x y\""},
        {"plain", "plain"},
        {"", ""},
    };
    LineState state(k_store);
    for (const ExpansionCase &row : cases) {
        SCOPED_TRACE(row.word);
        EXPECT_EQ(expand(&state.data, row.word), row.expected);
    }
}

TEST(Expansion, QuoteBroughtInByValueCountsForTheRestOfTheWord) {
    const ExpansionCase cases[] = {
        // Q opens a single quote, so the reference after the typed double
        // quote stands inside it.
        {"$Q\"$A\"", "'\"$A\""},
        // A "$" right after a value is expanded whatever the value opened.
        {"$Q$A", "'x"},
        // A second quote from a value closes the first one again.
        {"$Q$Q\"$A\"", "''\"x\""},
        // The double quote from W makes Q's quote ordinary, and the typed
        // double quote closes it: the typed single quotes then hold $A.
        {"$W$Q\"'$A'\"", "\"'\"'$A'\""},
        // Inside typed double quotes the value's single quote is ordinary.
        {"\"$Q\"'$A'", "\"'\"'$A'"},
    };
    LineState state(k_store);
    for (const ExpansionCase &row : cases) {
        SCOPED_TRACE(row.word);
        EXPECT_EQ(expand(&state.data, row.word), row.expected);
    }
}

TEST(Expansion, ExitCodeIsTheTextGivenForQuestionMark) {
    LineState state(k_store, "127");
    EXPECT_EQ(expand(&state.data, "[$?]"), "[127]");
    EXPECT_EQ(expand(&state.data, "'$?'"), "'$?'");
}

TEST(Expansion, QuestionMarkWithoutExitCodeTextFailsSilently) {
    LineState state(k_store, nullptr);
    std::string result;
    const std::string err =
        nautil_test::capture_fd(2, [&] { result = expand(&state.data, "a$?b"); });
    EXPECT_EQ(result, "<null>");
    EXPECT_EQ(err, "");
    // A word without $? does not need the text.
    EXPECT_EQ(expand(&state.data, "$A"), "x");
}

TEST(Expansion, InputWordIsNotChanged) {
    LineState state(k_store);
    char word[] = "\"$A\"'$HOME'$B";
    const std::string before = word;
    EXPECT_EQ(expand(&state.data, word), "\"x\"'$HOME'y");
    EXPECT_EQ(std::string(word), before);
}

// The rewriting as the shell's rules state it, one reference at a time on a
// growing copy, with the quote state asked afresh at every position.
std::string expand_stepwise(t_data *data, const std::string &word) {
    std::string copy = word;
    std::size_t i = 0;
    while (i < copy.size()) {
        while (i < copy.size() && tov_is_in_quote(copy.c_str(), i) == 1)
            ++i;
        while (i < copy.size() && copy[i] == '$') {
            std::string key;
            if (i + 1 < copy.size() && copy[i + 1] == '$')
                key = "$";
            else if (i + 1 < copy.size() && copy[i + 1] == '?')
                key = "?";
            else
                for (std::size_t k = i + 1;
                     k < copy.size() && copy[k] != '$' && copy[k] != ' ' && copy[k] != '"'; ++k)
                    key += copy[k];
            std::string value;
            if (key.empty())
                value = "$";
            else if (key == "?")
                value = data->exit_code_str;
            else
                value = get_value_by_key(key.c_str(), data->env);
            char *next = tov_strreplace(copy.c_str(), value.c_str(), i, i + 1 + key.size());
            copy = next;
            free(next);
            i += value.size();
        }
        if (i < copy.size())
            ++i;
    }
    return copy;
}

TEST(Expansion, OnePassAgreesWithStepwiseRewritingOnRandomWords) {
    LineState state(k_store, "42");
    const std::string alphabet = "$$$?AABQW'\"\" x/";
    std::mt19937 generator(20261222);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<std::size_t> length(0, 14);
    for (int n = 0; n < 20000; ++n) {
        std::string word;
        for (std::size_t len = length(generator); word.size() < len;)
            word += alphabet[pick(generator)];
        SCOPED_TRACE(word);
        ASSERT_EQ(expand(&state.data, word), expand_stepwise(&state.data, word));
    }
}

// Half a megabyte of word: one pass takes milliseconds, while measuring or
// copying the rest of the word at each reference takes tens of seconds.
TEST(Expansion, LongWordExpandsInOnePass) {
    LineState state(k_store);
    std::string word;
    std::string expected;
    for (int n = 0; n < 50000; ++n) {
        word += "$A\"$SP\"'$B'";
        expected += "x\"a  b\"'$B'";
    }
    const auto start = std::chrono::steady_clock::now();
    const std::string result = expand(&state.data, word);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Compared as a whole: a diff of texts this long is not worth printing.
    EXPECT_TRUE(result == expected);
    EXPECT_LT(elapsed, std::chrono::seconds(3));
}

TEST(ExitCodeText, IsMadeFromTheExitCodeAndReplacesThePreviousText) {
    const int codes[] = {0, 1, 2, 127, 130, 255};
    LineState state(k_store, nullptr);
    for (int code : codes) {
        SCOPED_TRACE(code);
        state.data.exit_code = code;
        ASSERT_EQ(tov_gen_exit_code_var(&state.data), 0);
        ASSERT_NE(state.data.exit_code_str, nullptr);
        EXPECT_EQ(std::string(state.data.exit_code_str), std::to_string(code));
    }
}

} // namespace
