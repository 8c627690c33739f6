/*
 * Checks nautil.1 by running groff on it: once for warnings alone, then as rendered text searched
 * for its section headings, its summary line, its authors and its licence. Each test skips itself
 * when groff is not found through PATH, and the two that read the text stop at once if rendering
 * fails.
 */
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
    // Warnings alone leave groff's exit status at 0, so the empty standard error is what shows
    // there were none.
    EXPECT_EQ(result.err, "");
}

TEST(ManualPage, HoldsTheSectionsOfAManualPage) {
    if (find_program("groff").empty())
        GTEST_SKIP() << "groff is not installed (Debian package groff-base)";
    CommandResult result = render_manual_page();
    ASSERT_EQ(result.status, 0) << result.err;
    const char *const sections[] = {"NAME", "SYNOPSIS",    "DESCRIPTION", "COMMAND LANGUAGE",
                                    "KEYS", "EXIT STATUS", "DIAGNOSTICS", "ENVIRONMENT",
                                    "BUGS", "AUTHORS",     "COPYRIGHT",   "SEE ALSO"};
    for (const char *section : sections) {
        SCOPED_TRACE(section);
        // The newlines on both sides demand a line that holds the heading alone, from its first
        // column; a mention in running text does not count.
        EXPECT_NE(result.out.find("\n" + std::string(section) + "\n"), std::string::npos);
    }
    EXPECT_NE(collapse_spaces(result.out).find("nautil - small interactive command interpreter"),
              std::string::npos);
}

// The authors are named as a group, and the licence is the one the program
// is shipped under.
TEST(ManualPage, NamesTheAuthorsAndTheLicence) {
    if (find_program("groff").empty())
        GTEST_SKIP() << "groff is not installed (Debian package groff-base)";
    CommandResult result = render_manual_page();
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string text = collapse_spaces(result.out);
    const std::size_t authors = text.find(" AUTHORS ");
    const std::size_t copyright = text.find(" COPYRIGHT ");
    ASSERT_NE(authors, std::string::npos);
    ASSERT_NE(copyright, std::string::npos);
    EXPECT_NE(text.find("Written by the nautil developers.", authors), std::string::npos);
    EXPECT_NE(text.find("Copyright (C) 2026 the nautil developers.", copyright), std::string::npos)
        << text.substr(copyright);
    EXPECT_NE(text.find("GNU GPL version 3 or later", copyright), std::string::npos)
        << text.substr(copyright);
}

} // namespace
} // namespace nautil_test
