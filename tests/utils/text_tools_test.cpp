/*
 * Tests small C string helpers one by one with tables of inputs and expected results: deleting at
 * the front, replacing a stretch, copying raw bytes, finding a character and recognising a blank
 * text. Functions that edit in place get a writable copy, and the string returned by
 * tov_strreplace is freed by the test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "utils/utils.hpp"

namespace {

struct ShiftCase {
    const char *text;
    int shift;
    const char *result;
};

TEST(StrShift, NegativeShiftDeletesAtTheFrontOthersChangeNothing) {
    const ShiftCase cases[] = {
        {"abc", -1, "bc"}, {"abc", -3, ""},  {"abc", 0, "abc"},
        {"abc", 1, "abc"}, {"abc", -2, "c"}, {"", 0, ""},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(std::string(row.text) + " by " + std::to_string(row.shift));
        // The extra 1 brings the terminator along; the copy is needed because string literals must
        // not be written to.
        std::vector<char> buffer(row.text, row.text + std::string(row.text).size() + 1);
        tov_strshift(buffer.data(), row.shift);
        EXPECT_STREQ(buffer.data(), row.result);
    }
}

TEST(StrShift, DeletesInTheMiddleThroughAnInnerPointer) {
    char text[] = "ab   cd";
    // Index 3 is the second of three spaces. Removing two characters there pulls "cd" and the
    // terminator forward and leaves one space.
    tov_strshift(text + 3, -2);
    EXPECT_STREQ(text, "ab cd");
}

struct ReplaceCase {
    const char *text;
    const char *fill;
    std::size_t start;
    std::size_t stop;
    const char *result;
};

// The stretch runs from start up to but not including stop. In "abc", 1 to 2 replaces just the b,
// 1 to 1 inserts before it, and 3 to 3 appends at the end.
TEST(StrReplace, PutsTheFillInPlaceOfTheStretch) {
    const ReplaceCase cases[] = {
        {"abc", "XY", 1, 2, "aXYc"}, {"abc", "XY", 1, 1, "aXYbc"}, {"abc", "", 0, 3, ""},
        {"abc", " ", 3, 3, "abc "},  {"abc", "", 1, 2, "ac"},      {"", "x", 0, 0, "x"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(std::string(row.text) + " [" + std::to_string(row.start) + ", " +
                     std::to_string(row.stop) + ") <- " + row.fill);
        char *out = tov_strreplace(row.text, row.fill, row.start, row.stop);
        ASSERT_NE(out, nullptr);
        EXPECT_STREQ(out, row.result);
        free(out);
    }
}

TEST(StrNcpy, CopiesExactlyNBytesThroughTerminators) {
    char dst[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    // This array has no terminator, so the byte count alone limits the copy.
    const char src[] = {'a', '\0', 'b', 'c'};
    EXPECT_EQ(tov_strncpy(dst, src, 3), 3U);
    // The explicit length 6 makes the comparison go past the zero byte. The x at index 3 shows
    // that no terminator was added after the three bytes.
    EXPECT_EQ(std::string(dst, 6), std::string("a\0bxxx", 6));
    EXPECT_EQ(tov_strncpy(dst, src, 0), 0U);
    EXPECT_EQ(dst[0], 'a');
}

struct CharCase {
    const char *text;
    char c;
    ssize_t index;
};

// Searching for '\0' gives -1, unlike strchr, which finds the terminator.
TEST(StrNchr, IndexOfTheFirstMatchOrMinusOne) {
    const CharCase cases[] = {
        {"a=b", '=', 1}, {"a=b", 'z', -1},  {"a=b=c", '=', 1},
        {"=x", '=', 0},  {"a=b", '\0', -1}, {"", 'a', -1},
    };
    for (const auto &row : cases) {
        // The character is shown as a number, since one of the rows searches for the zero byte.
        SCOPED_TRACE(std::string(row.text) + " for code " + std::to_string(row.c));
        EXPECT_EQ(tov_strnchr(row.text, row.c), row.index);
    }
}

struct EmptyCase {
    const char *text;
    int empty;
};

// An empty text counts as blank too, whereas a tab or a newline makes it non-blank.
TEST(StrIsEmpty, OnlyTheSpaceIsBlank) {
    const EmptyCase cases[] = {
        {"", 1}, {"  ", 1}, {" a", 0}, {"\t", 0}, {"a ", 0}, {"  \n", 0},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(std::string("[") + row.text + "]");
        EXPECT_EQ(tov_str_is_empty(row.text), row.empty);
    }
}

} // namespace
