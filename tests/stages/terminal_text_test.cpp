#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "input/terminal/parts.hpp"
#include "input/terminal/terminal.hpp"
#include "nautil.hpp"
#include "utils/utils.hpp"

// The texts nautil makes for Readline at a terminal: the prompt, and the
// quoted form of a completed file name.

namespace {

std::string taken(char *text) {
    if (text == nullptr)
        return "<null>";
    std::string copy = text;
    free(text);
    return copy;
}

TEST(PromptPrintable, MarkerBytesAreSpelledOut) {
    const struct {
        const char *prompt;
        const char *shown;
    } cases[] = {
        {"/tmp/x$ ", "/tmp/x$ "},
        {"/tmp/\x01$ ", "/tmp/^A$ "},
        {"/tmp/\x02$ ", "/tmp/^B$ "},
        {"\x01\x02\x01/a\x02$ ", "^A^B^A/a^B$ "},
        {"/\xff\x1b\x03$ ", "/\xff\x1b\x03$ "},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.prompt);
        EXPECT_EQ(taken(tov_prompt_printable(tov_strdup(c.prompt))), c.shown);
    }
    EXPECT_EQ(tov_prompt_printable(nullptr), nullptr);
}

// Built for every line: a prompt without markers comes back as it is.
TEST(PromptPrintable, PlainPromptIsNotCopied) {
    char *prompt = tov_strdup("/home/user$ ");
    ASSERT_NE(prompt, nullptr);
    char *shown = tov_prompt_printable(prompt);
    EXPECT_EQ(shown, prompt);
    free(shown);
}

// What nautil does with the quoted text: every unquoted byte is an ordinary
// one (no space, operator or $), the quotes all close, a $ stands only in
// single quotes, and taking the quotes out gives the name back.
void expect_reads_back(const std::string &name, const std::string &quoted) {
    int q = 0;
    for (char c : quoted) {
        if (q == 0) {
            EXPECT_EQ(std::strchr(" |<>$", c), nullptr) << "bare '" << c << "' in " << quoted;
        }
        if (c == '$') {
            EXPECT_EQ(q, 1) << "$ outside single quotes in " << quoted;
        }
        q = tov_quote_step(q, c);
    }
    EXPECT_EQ(q, 0) << "unclosed quote in " << quoted;
    std::string copy = quoted;
    tov_quote_remover(copy.data());
    EXPECT_EQ(std::string(copy.c_str()), name) << quoted;
}

struct QuoteCase {
    const char *name;
    char open; // the quote the user opened, or 0
    const char *quoted;
};

TEST(QuoteName, EveryNameReadsBackAsItself) {
    const QuoteCase cases[] = {
        {"plain.txt", 0, "plain.txt"},
        {"back\\slash", 0, "back\\slash"},
        {"my file.txt", 0, "'my file.txt'"},
        {"a|b", 0, "'a|b'"},
        {"in<out>", 0, "'in<out>'"},
        {"$HOME", 0, "'$HOME'"},
        {"say \"hi\"", 0, "'say \"hi\"'"},
        {"it's", 0, "\"it's\""},
        {"it's $5", 0, "'it'\"'\"'s $5'"},
        {"it's \"x\"", 0, "'it'\"'\"'s \"x\"'"},
        {"it's\\", 0, "'it'\"'\"'s\\'"},
        {"''a\"", 0, "\"''\"'a\"'"},
        {"end'", 0, "\"end'\""},
        {"\"x'", 0, "'\"x'\"'\""},
        // The user's own open quote is kept where it can hold the name.
        {"plain", '\'', "'plain'"},
        {"plain", '"', "\"plain\""},
        {"my file", '"', "\"my file\""},
        {"cost $5", '"', "'cost $5'"},
        {"it's", '\'', "\"it's\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string quoted = taken(tov_quote_name(c.name, c.open, 0));
        EXPECT_EQ(quoted, c.quoted);
        expect_reads_back(c.name, quoted);
    }
}

// Several names share the text: it stays open for the rest to be typed.
TEST(QuoteName, SharedStartStaysOpen) {
    const QuoteCase cases[] = {
        {"my fi", 0, "'my fi"},
        {"it's", 0, "\"it's"},
        {"it's \"", 0, "'it'\"'\"'s \""},
        {"plain", 0, "plain"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string open = taken(tov_quote_name(c.name, c.open, 1));
        EXPECT_EQ(open, c.quoted);
        // Closing its last quote gives the closed form.
        const std::string closed = taken(tov_quote_name(c.name, c.open, 0));
        if (open != closed) {
            EXPECT_EQ(open + closed.back(), closed);
        }
    }
}

} // namespace
