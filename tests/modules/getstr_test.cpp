#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "utils/utils.hpp"

namespace {

struct StretchCase {
    std::size_t n;
    const char *stretch; // nullptr for a null result
};

TEST(GetStr, GivesTheQuotedPartOrTheSpaceSeparatedStretchAroundAPosition) {
    const char text[] = "echo 'a b' c";
    const StretchCase cases[] = {
        {0, "echo"}, {1, "echo"}, {2, "echo"}, {3, "echo"}, {4, "echo"}, {6, "a b"},
        {7, "a b"},  {8, "a b"},  {9, "a b"},  {11, "c"},   {12, "c"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE("position " + std::to_string(row.n));
        char *stretch = tov_getstr(text, row.n);
        ASSERT_NE(stretch, nullptr);
        EXPECT_STREQ(stretch, row.stretch);
        free(stretch);
    }
}

TEST(GetStr, StretchStartingAtTheTerminatorIsNull) {
    EXPECT_EQ(tov_getstr("ls ", 3), nullptr);
    EXPECT_EQ(tov_getstr("", 0), nullptr);
}

// What a sanitizer build adds to every object is no dependency of the module
// as delivered: its runtime hooks and the type information that function
// checks emit.
bool is_instrumentation(const std::string &name) {
    for (const char *prefix :
         {"__asan", "__ubsan", "__sanitizer", "__lsan", "_ZTI", "_ZTS", "_ZTV"}) {
        if (name.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

TEST(GetStrModule, DefinesTovGetstrAndNeedsOnlyTheQuoteStateAndStrndup) {
    FILE *nm = popen("nm -g " NAUTIL_BINARY_DIR "/tov_getstr.o", "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> symbols;
    char line[512];
    while (fgets(line, sizeof line, nm) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        std::size_t name_at = text.rfind(' ');
        ASSERT_NE(name_at, std::string::npos) << text;
        std::string name = text.substr(name_at + 1);
        std::string type = text.substr(name_at - 1, 1);
        if (sanitized() && is_instrumentation(name))
            continue;
        symbols.insert(type + " " + name);
    }
    ASSERT_EQ(pclose(nm), 0);
    const std::set<std::string> expected = {"T tov_getstr", "U tov_is_in_quote", "U tov_strndup"};
    EXPECT_EQ(symbols, expected);
}

} // namespace
