#include <gtest/gtest.h>

#include <string>

#include "command.hpp"
#include "docs_text.hpp"

namespace nautil_test {
namespace {

TEST(ManualPage, FormatsWithoutWarnings) {
    if (find_program("groff").empty())
        GTEST_SKIP() << "groff is not installed (Debian package groff-base)";
    CommandResult result = run_command({"groff", "-man", "-Tutf8", "-ww", "-z", manual_page()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
}

TEST(ManualPage, HoldsTheSectionsOfAManualPage) {
    if (find_program("groff").empty())
        GTEST_SKIP() << "groff is not installed (Debian package groff-base)";
    CommandResult result = render_manual_page();
    ASSERT_EQ(result.status, 0) << result.err;
    const char *const sections[] = {"NAME", "SYNOPSIS",    "DESCRIPTION", "COMMAND LANGUAGE",
                                    "KEYS", "EXIT STATUS", "DIAGNOSTICS", "ENVIRONMENT",
                                    "BUGS", "SEE ALSO"};
    for (const char *section : sections) {
        SCOPED_TRACE(section);
        EXPECT_NE(result.out.find("\n" + std::string(section) + "\n"), std::string::npos);
    }
    EXPECT_NE(collapse_spaces(result.out).find("nautil - small interactive command interpreter"),
              std::string::npos);
}

} // namespace
} // namespace nautil_test
