/*
 * Runs the library's string functions over tables of inputs and expected results, with
 * SCOPED_TRACE marking the row so that a failure in a loop can be traced to it. Searches are
 * checked by the address they return, as an offset from the start of the text. Returned heap texts
 * go into HeapText, which frees them at the end of the scope, while a split table goes back
 * through tov_freer_tab. One search test uses random texts instead of a table and takes
 * std::string::find as its reference.
 */
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "libtovx/libtovx.hpp"

namespace {

// Owns a heap text made by the library, so that a failed assertion leaks nothing.
struct HeapText {
    char *text;
    explicit HeapText(char *t) : text(t) {}
    ~HeapText() {
        // free does nothing on null, so a result that is expected to be null can be held here too.
        std::free(text);
    }
    // A copy would free the same block a second time.
    HeapText(const HeapText &) = delete;
    HeapText &operator=(const HeapText &) = delete;
};

TEST(CharacterClass, DigitsAndLettersArePlainAscii) {
    struct Row {
        int c;
        int digit;
        int alnum;
    };
    // The punctuation rows are the direct neighbours of the ranges: '/' comes just before '0' and
    // ':' just after '9'. '0' + 256 would pass for '0' if the argument were narrowed to a char.
    // The results must be exactly 1 or 0, where the standard isdigit promises only nonzero.
    const Row rows[] = {
        {'0', 1, 1}, {'9', 1, 1}, {'a', 0, 1},  {'z', 0, 1}, {'A', 0, 1},       {'Z', 0, 1},
        {'/', 0, 0}, {':', 0, 0}, {'@', 0, 0},  {'[', 0, 0}, {'`', 0, 0},       {'{', 0, 0},
        {'_', 0, 0}, {0, 0, 0},   {0xe9, 0, 0}, {-1, 0, 0},  {'0' + 256, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.c);
        EXPECT_EQ(tov_isdigit(row.c), row.digit);
        EXPECT_EQ(tov_isalnum(row.c), row.alnum);
    }
}

TEST(Strlen, NullCountsAsEmpty) {
    EXPECT_EQ(tov_strlen(nullptr), 0u);
    EXPECT_EQ(tov_strlen(""), 0u);
    EXPECT_EQ(tov_strlen("a\0b"), 1u);
}

TEST(Strchr, FindsTheByteTakenAsChar) {
    struct Row {
        const char *name;
        int c;
        long offset; // -1 for not found
    };
    // The argument is narrowed to a char before the search: 'c' + 256 is 355, whose low byte is
    // 'c' again, so it is found at offset 2. The terminator counts as part of the text and is
    // found at offset 3.
    const Row rows[] = {
        {"first", 'a', 0},
        {"middle", 'b', 1},
        {"absent", 'z', -1},
        {"terminator", '\0', 3},
        {"int above char", 'c' + 256, 2},
        {"high byte", static_cast<char>(0xe9), -1},
    };
    const char *s = "abc";
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const char *found = tov_strchr(s, row.c);
        if (row.offset < 0)
            EXPECT_EQ(found, nullptr);
        else
            EXPECT_EQ(found, s + row.offset);
    }
    // Where char is signed, the stored byte reads as -23 while the argument is 233; they match
    // only once the argument has been narrowed too.
    const char high[] = "x\xe9y";
    EXPECT_EQ(tov_strchr(high, 0xe9), high + 1);
}

TEST(IsIn, TerminatorIsNeverInTheText) {
    EXPECT_EQ(tov_is_in("a=b", '='), 1);
    EXPECT_EQ(tov_is_in("ab", '='), 0);
    // Unlike tov_strchr, which finds the terminator.
    EXPECT_EQ(tov_is_in("ab", '\0'), 0);
    EXPECT_EQ(tov_is_in("", 'a'), 0);
}

TEST(Strnstr, MatchMustLieWithinLenAndBeforeTheTerminator) {
    struct Row {
        const char *name;
        const char *big;
        const char *little;
        std::size_t len;
        long offset; // -1 for no match
    };
    // A match has to end within len: "cd" fills bytes 2 and 3 of "abcdef", so len 4 finds it and
    // len 3 does not. An empty needle matches even with len 0.
    const Row rows[] = {
        {"empty needle gives big", "abc", "", 0, 0},
        {"empty needle in empty text", "", "", 5, 0},
        {"plain match", "abcdef", "cd", 6, 2},
        {"match ends at len", "abcdef", "cd", 4, 2},
        {"match crosses len", "abcdef", "cd", 3, -1},
        {"len past the terminator", "ab", "b", 100, 1},
        {"needle longer than text", "ab", "abc", 100, -1},
        {"zero len", "abc", "a", 0, -1},
        {"first of several", "xabab", "ab", 5, 1},
        {"whole text", "abc", "abc", 3, 0},
        {"near miss then match", "aaaaab", "aab", 6, 3},
        {"periodic needle", "abaabab", "abab", 7, 3},
        {"text past its terminator is not searched", "ab\0cd", "cd", 5, -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const char *found = tov_strnstr(row.big, row.little, row.len);
        // EXPECT_EQ on two char pointers compares addresses, so this checks the position and not
        // just the text found there.
        if (row.offset < 0)
            EXPECT_EQ(found, nullptr);
        else
            EXPECT_EQ(found, row.big + row.offset);
    }
}

// The search skips ahead by more than one byte; random texts over a small
// alphabet hit the periodic and overlapping needles where a wrong skip
// misses a match.
TEST(Strnstr, AgreesWithANaiveSearchOnRandomTexts) {
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 20000; ++round) {
        // Two to four different letters.
        const int alphabet = 2 + static_cast<int>(random() % 3);
        auto make = [&](std::size_t max_len) {
            std::string s(random() % (max_len + 1), 'a');
            for (char &ch : s)
                ch = static_cast<char>('a' + random() % static_cast<unsigned>(alphabet));
            return s;
        };
        const std::string big = make(24);
        const std::string little = make(6);
        if (little.empty())
            continue;
        // Reaches up to two bytes past the end of big, so the terminator has to stop the search in
        // some rounds.
        const std::size_t len = random() % (big.size() + 3);
        // substr cuts len down to the size of big, which leaves just the bytes a match may use; a
        // plain find in them gives the expected offset.
        const std::string window = big.substr(0, len);
        const std::size_t expected = window.find(little);
        const char *found = tov_strnstr(big.c_str(), little.c_str(), len);
        SCOPED_TRACE("big=" + big + " little=" + little + " len=" + std::to_string(len));
        // ASSERT ends the test at the first mismatch instead of reporting thousands of rounds.
        if (expected == std::string::npos)
            ASSERT_EQ(found, nullptr);
        else
            ASSERT_EQ(found, big.c_str() + expected);
    }
}

TEST(Compare, StrncmpReadsUnsignedAndStrcmpSigned) {
    struct Row {
        const char *name;
        const char *s1;
        const char *s2;
        std::size_t n;
        int ncmp;
        int cmp;
    };
    // The exact difference is expected, not just its sign. For "\x80" against "a", unsigned bytes
    // give 128 - 97 = 31 and signed ones -128 - 97 = -225, so the two functions order the same
    // pair in opposite ways.
    const Row rows[] = {
        {"equal", "abc", "abc", 3, 0, 0},
        {"differ after n", "abc", "abd", 2, 0, 'c' - 'd'},
        {"differ at n", "abc", "abd", 3, 'c' - 'd', 'c' - 'd'},
        {"zero n ignores everything", "a", "b", 0, 0, 'a' - 'b'},
        {"prefix is smaller", "ab", "abc", 10, -'c', -'c'},
        {"stop at common terminator", "ab\0x", "ab\0y", 4, 0, 0},
        {"high byte against ascii", "\x80", "a", 1, 0x80 - 'a', -0x80 - 'a'},
        {"ascii against high byte", "a", "\xff", 1, 'a' - 0xff, 'a' + 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(tov_strncmp(row.s1, row.s2, row.n), row.ncmp);
        EXPECT_EQ(tov_strcmp(row.s1, row.s2), row.cmp);
    }
}

TEST(Strdup, CopyIsASeparateBlock) {
    const char source[] = "PATH=/bin";
    HeapText copy(tov_strdup(source));
    ASSERT_NE(copy.text, nullptr);
    EXPECT_NE(copy.text, source);
    EXPECT_STREQ(copy.text, source);
    HeapText empty(tov_strdup(""));
    ASSERT_NE(empty.text, nullptr);
    EXPECT_STREQ(empty.text, "");
}

TEST(Strndup, EmptySourceIsNullAndNBoundsTheCopy) {
    struct Row {
        const char *name;
        const char *src;
        std::size_t n;
        const char *expected; // nullptr for a null result
    };
    // An empty source gives null whatever n is, while a zero n on a nonempty source gives an
    // allocated empty text. With SIZE_MAX, a block size computed as n + 1 would wrap to 0, so n
    // has to be cut to the source's length first.
    const Row rows[] = {
        {"empty source", "", 5, nullptr},
        {"empty source, zero n", "", 0, nullptr},
        {"shorter than source", "abc", 2, "ab"},
        {"longer than source", "ab", 5, "ab"},
        {"zero n", "abc", 0, ""},
        {"largest n", "abc", SIZE_MAX, "abc"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        HeapText copy(tov_strndup(row.src, row.n));
        if (row.expected == nullptr)
            EXPECT_EQ(copy.text, nullptr);
        else
            EXPECT_STREQ(copy.text, row.expected);
    }
}

TEST(Substr, StartPastTheEndGivesEmptyText) {
    struct Row {
        const char *name;
        unsigned int start;
        std::size_t len;
        const char *expected;
    };
    // With start 1 and len SIZE_MAX, start + len wraps to 0; the length has to be bounded by what
    // remains after start, here 2 bytes.
    const Row rows[] = {
        {"middle", 1, 1, "b"},          {"len past the end", 1, SIZE_MAX, "bc"},
        {"start at the end", 3, 1, ""}, {"start past the end", 5, 2, ""},
        {"zero len", 0, 0, ""},         {"whole", 0, 3, "abc"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        HeapText part(tov_substr("abc", row.start, row.len));
        EXPECT_STREQ(part.text, row.expected);
    }
    EXPECT_EQ(tov_substr(nullptr, 0, 1), nullptr);
}

TEST(Strjoin, NullInputGivesNull) {
    EXPECT_EQ(tov_strjoin(nullptr, "a"), nullptr);
    EXPECT_EQ(tov_strjoin("a", nullptr), nullptr);
    HeapText joined(tov_strjoin("ab", "cd"));
    EXPECT_STREQ(joined.text, "abcd");
    HeapText empty(tov_strjoin("", ""));
    EXPECT_STREQ(empty.text, "");
}

TEST(Strmerger, JoinsEveryPieceOrNothing) {
    // The first argument is the number of pieces that follow.
    HeapText entry(tov_strmerger(3, "HOME", "=", "/root"));
    EXPECT_STREQ(entry.text, "HOME=/root");
    HeapText pair(tov_strmerger(2, "a", ""));
    EXPECT_STREQ(pair.text, "a");
    HeapText many(tov_strmerger(5, "a", "b", "", "cd", "e"));
    EXPECT_STREQ(many.text, "abcde");
    // A null piece gives null for the whole call, wherever it stands, and so does a count below
    // two.
    EXPECT_EQ(tov_strmerger(3, "a", nullptr, "c"), nullptr);
    EXPECT_EQ(tov_strmerger(3, "a", "b", nullptr), nullptr);
    EXPECT_EQ(tov_strmerger(1, "a"), nullptr);
    EXPECT_EQ(tov_strmerger(0), nullptr);
}

// Copies the words up to the null pointer that ends the table, so the result outlives the table.
// tab itself must not be null.
std::vector<std::string> words_of(char **tab) {
    std::vector<std::string> words;
    for (std::size_t i = 0; tab[i] != nullptr; ++i)
        words.emplace_back(tab[i]);
    return words;
}

TEST(Split, SeparatorRunsMakeNoEmptyWords) {
    using Words = std::vector<std::string>;
    struct Row {
        const char *name;
        const char *s;
        char c;
        Words expected;
    };
    // In "a::b:" the doubled and the trailing separator add nothing, which leaves a and b. '\0'
    // cannot occur inside the text, so as a separator it leaves the whole text as one word.
    const Row rows[] = {
        {"trailing and doubled separators", "a::b:", ':', {"a", "b"}},
        {"leading separators", "::a", ':', {"a"}},
        {"empty text", "", ':', {}},
        {"separators only", "::", ':', {}},
        {"no separator", "abc", ':', {"abc"}},
        {"path list", "/usr/bin:/bin", ':', {"/usr/bin", "/bin"}},
        {"terminator as separator", "a b", '\0', {"a b"}},
        {"spaces", "  ls   -l ", ' ', {"ls", "-l"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        char **tab = tov_split(row.s, row.c);
        // A text without words still gives a table, holding only the ending null pointer; null is
        // kept for a null text. words_of would read through a null table, hence ASSERT.
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(words_of(tab), row.expected);
        tov_freer_tab(tab);
    }
    EXPECT_EQ(tov_split(nullptr, ':'), nullptr);
}

} // namespace
