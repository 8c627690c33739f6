#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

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

// The lines of a rendered section, from its heading to the next one.
std::vector<std::string> section_lines(const std::string &page, const std::string &name) {
    std::vector<std::string> lines;
    const std::size_t start = page.find("\n" + name + "\n");
    if (start == std::string::npos)
        return lines;
    std::istringstream in(page.substr(start + name.size() + 2));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != ' ')
            break;
        lines.push_back(line);
    }
    return lines;
}

// The text that a tag line of the page's source (.B, .I, .BI, .IB, .BR ...)
// renders to: the words of .B and .I joined by spaces, the alternating
// fonts' joined without, with the escapes the tags use.
std::string tag_text(const std::string &request) {
    std::vector<std::string> words;
    std::size_t at = request.find(' ');
    const std::string macro = request.substr(0, at);
    while (at != std::string::npos && at < request.size()) {
        while (at < request.size() && request[at] == ' ')
            ++at;
        if (at >= request.size())
            break;
        std::size_t end;
        if (request[at] == '"') {
            end = request.find('"', at + 1);
            words.push_back(request.substr(at + 1, end - at - 1));
            at = end == std::string::npos ? end : end + 1;
        } else {
            end = request.find(' ', at);
            words.push_back(request.substr(at, end - at));
            at = end;
        }
    }
    const bool alternating = macro.size() == 3;
    std::string text;
    for (const std::string &word : words)
        text += (text.empty() || alternating ? "" : " ") + word;
    for (std::size_t escape = text.find("\\-"); escape != std::string::npos;
         escape = text.find("\\-"))
        text.replace(escape, 2, "-");
    return text;
}

// Each entry of DIAGNOSTICS is a tag that starts a line of its own, in the
// page's order: a request written inside a line of text (a "..TP" after a
// full stop) runs the entry into the one before it.
TEST(ManualPage, ShowsEachDiagnosticOnALineOfItsOwn) {
    if (find_program("groff").empty())
        GTEST_SKIP() << "groff is not installed (Debian package groff-base)";
    const std::string source = read_file(manual_page());
    const std::size_t from = source.find("\n.SH DIAGNOSTICS\n");
    ASSERT_NE(from, std::string::npos);
    const std::size_t to = source.find("\n.SH ", from + 1);
    // A tag is the line after each .TP or .TQ, wherever the request stands.
    std::vector<std::string> tags;
    std::istringstream in(source.substr(from, to - from));
    bool tag_next = false;
    for (std::string line; std::getline(in, line);) {
        if (tag_next)
            tags.push_back(tag_text(line));
        tag_next = line.find(".TP") != std::string::npos || line.find(".TQ") != std::string::npos;
    }
    ASSERT_GT(tags.size(), 20u);
    const CommandResult result = render_manual_page();
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = section_lines(result.out, "DIAGNOSTICS");
    std::vector<std::string> shown; // the lines at the tags' indent
    for (const std::string &line : lines) {
        if (line.starts_with("       ") && line.size() > 7 && line[7] != ' ')
            shown.push_back(collapse_spaces(line));
    }
    // The section's first line, its paragraph before the entries, comes first.
    ASSERT_FALSE(shown.empty());
    shown.erase(shown.begin());
    std::vector<std::string> wanted;
    for (const std::string &tag : tags)
        wanted.push_back(collapse_spaces(tag));
    EXPECT_EQ(shown, wanted);
    for (const std::string &line : lines)
        EXPECT_EQ(line.find(".TP"), std::string::npos) << line;
}

// The usage of --help lists the forms of the SYNOPSIS, the same forms in the
// same order (the page sets its placeholders in lower case).
TEST(ManualPage, SynopsisHasTheFormsOfTheUsage) {
    if (find_program("groff").empty())
        GTEST_SKIP() << "groff is not installed (Debian package groff-base)";
    const CommandResult help = run_command({NAUTIL_BINARY, "--help"});
    ASSERT_EQ(help.status, 0);
    std::vector<std::string> usage;
    std::istringstream in(help.out);
    for (std::string line; std::getline(in, line) && (usage.empty() || line.starts_with(" "));) {
        if (line.starts_with("Usage: "))
            line = line.substr(7);
        std::string lower;
        for (char c : collapse_spaces(line))
            lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        usage.push_back(lower);
    }
    const CommandResult result = render_manual_page();
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> synopsis;
    for (const std::string &line : section_lines(result.out, "SYNOPSIS"))
        if (!collapse_spaces(line).empty())
            synopsis.push_back(collapse_spaces(line));
    EXPECT_EQ(usage.size(), 4u);
    EXPECT_EQ(synopsis, usage);
}

} // namespace
} // namespace nautil_test
