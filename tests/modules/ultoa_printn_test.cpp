/*
 * Tests number conversion in a caller-supplied base and bounded printing, then the symbols of the
 * object modules that hold them. Conversion results are heap texts freed by the test, and printing
 * is checked by capturing descriptor 1 during the call.
 */
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "libtovx/libtovx.hpp"
#include "modules/module_symbols.hpp"
#include "support/capture.hpp"

namespace {

TEST(UltoaBase, DigitsMostSignificantFirst) {
    struct Row {
        const char *name;
        unsigned long long n;
        const char *base;
        std::string expected;
    };
    // The length of base is the radix and its characters are the digits. 6 in "01" leaves the
    // remainders 0, 1, 1, which read backwards give 110. The largest value needs 64 binary digits,
    // the longest result possible.
    const Row rows[] = {
        {"hexadecimal", 255, "0123456789abcdef", "ff"},
        {"zero in binary", 0, "01", "0"},
        {"binary", 6, "01", "110"},
        {"zero is the first digit", 0, "xyz", "x"},
        {"decimal", 1234567890, "0123456789", "1234567890"},
        {"largest", ULLONG_MAX, "0123456789ABCDEF", "FFFFFFFFFFFFFFFF"},
        {"largest in binary", ULLONG_MAX, "01", std::string(64, '1')},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        char *text = tov_ultoa_base(row.n, row.base);
        // Building a std::string from null is undefined, so the test must stop here first.
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), row.expected);
        std::free(text);
    }
}

TEST(UltoaBase, InvalidBaseGivesNull) {
    struct Row {
        const char *name;
        const char *base;
    };
    const Row rows[] = {
        {"null", nullptr},
        {"empty", ""},
        {"one digit", "0"},
        {"repeated digit", "0123453"},
        {"repeated first digit", "00"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        char *text = tov_ultoa_base(1, row.base);
        EXPECT_EQ(text, nullptr);
        // Does nothing on the expected null, and frees the block if the call gave one after all.
        std::free(text);
    }
}

TEST(Printn, WritesAtMostNBytesOnStandardOutput) {
    struct Row {
        const char *str;
        std::size_t n;
        const char *expected;
    };
    const Row rows[] = {
        {"hello", 3, "hel"}, {"hello", 10, "hello"}, {"hello", 0, ""},
        {"", 4, ""},         {nullptr, 4, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.str != nullptr ? row.str : "(null)") +
                     " n=" + std::to_string(row.n));
        EXPECT_EQ(nautil_test::capture_fd(1, [&] { tov_printn(row.str, row.n); }), row.expected);
    }
}

TEST(ObjectModules, LinkOnlyAgainstWhatTheyCall) {
    struct Row {
        const char *object;
        std::set<std::string> expected;
    };
    // The sets are compared whole, so one more call to an outside function in a module fails its
    // row until it is listed here.
    const Row rows[] = {
        {NAUTIL_BINARY_DIR "/tov_ultoa.o", {"T tov_ultoa_base", "U tov_calloc", "U tov_strlen"}},
        {NAUTIL_BINARY_DIR "/tov_printn.o", {"T tov_printn", "U tov_putchar_fd"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.object);
        EXPECT_EQ(module_test::global_symbols(row.object), row.expected);
    }
}

} // namespace
