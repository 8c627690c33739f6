#include <gtest/gtest.h>

#include <dirent.h>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "command.hpp"

namespace nautil_test {
namespace {

const std::string k_source_dir = NAUTIL_SOURCE_DIR;
const std::string k_page = k_source_dir + "/nautil.1";

// Messages the shell writes that no format string in a stage holds whole: the
// prompt's failure comes from the pwd routine, the key texts are plain writes.
const char *const k_fixed_messages[] = {
    "Error getcwd",
    "bozoman",
    "pb",
    "nautil: Pipe must be followed and preced by a command or redirection",
};

std::string collapse_spaces(const std::string &text) {
    std::string out;
    bool in_space = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t') {
            in_space = true;
            continue;
        }
        if (in_space && !out.empty())
            out += ' ';
        in_space = false;
        out += c;
    }
    return out;
}

// The page as a reader sees it, without hyphenation, bold or underlining.
CommandResult render(const std::string &device) {
    return run_command({"groff", "-man", "-T" + device, "-P-cbou", "-rHY=0", "-ww", k_page});
}

std::string unescape_c(const std::string &literal) {
    std::string out;
    for (std::size_t i = 0; i < literal.size(); ++i) {
        if (literal[i] != '\\' || i + 1 == literal.size()) {
            out += literal[i];
            continue;
        }
        char next = literal[++i];
        out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return out;
}

std::vector<std::string> sources_in(const std::string &dir) {
    std::vector<std::string> files;
    if (DIR *handle = opendir(dir.c_str())) {
        while (dirent *entry = readdir(handle)) {
            std::string name = entry->d_name;
            if (name.ends_with(".cpp"))
                files.push_back(dir + "/" + name);
        }
        closedir(handle);
    }
    return files;
}

// The fixed parts of every message that the shell's stages and utilities
// write: the texts between the conversions of each format handed to the
// formatted-output routines, and every text constant that starts with
// "nautil: ". The builtin routines are left out, since no command reaches
// them.
std::set<std::string> message_pieces() {
    std::set<std::string> pieces;
    const std::regex format(R"(tov_[ed]?printf\s*\(\s*(?:\w+\s*,\s*)?"((?:[^"\\]|\\.)*)\")");
    const std::regex constant(R"("(nautil: (?:[^"\\]|\\.)*)\")");
    std::vector<std::string> files = sources_in(k_source_dir);
    for (const std::string &file : sources_in(k_source_dir + "/utils"))
        files.push_back(file);
    for (const std::string &file : files) {
        std::string text = read_file(file);
        for (const std::regex &pattern : {format, constant}) {
            for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
                std::string message = unescape_c((*it)[1]);
                static const std::regex conversion("%[0-9]*[cspdiuxXS]");
                for (std::sregex_token_iterator
                         piece(message.begin(), message.end(), conversion, -1),
                     none;
                     piece != none; ++piece) {
                    std::string fixed = *piece;
                    while (!fixed.empty() && fixed.back() == '\n')
                        fixed.pop_back();
                    if (!collapse_spaces(fixed).empty())
                        pieces.insert(fixed);
                }
            }
        }
    }
    for (const char *message : k_fixed_messages)
        pieces.insert(message);
    return pieces;
}

// Markdown writes a "|" inside a table cell as "\|".
std::string readme_text() {
    std::string text = read_file(k_source_dir + "/README.md");
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '|')
            continue;
        out += text[i];
    }
    return collapse_spaces(out);
}

bool contains_piece(const std::string &collapsed_text, const std::string &piece) {
    // A piece keeps the spaces at its ends, which matter inside a message.
    std::string needle = collapse_spaces(piece);
    if (!piece.empty() && piece.front() == ' ')
        needle.insert(0, " ");
    if (!piece.empty() && piece.back() == ' ')
        needle += ' ';
    return collapsed_text.find(needle) != std::string::npos;
}

TEST(ManualPage, FormatsWithoutWarnings) {
    if (find_program("groff").empty())
        GTEST_SKIP() << "groff is not installed (Debian package groff-base)";
    CommandResult result = run_command({"groff", "-man", "-Tutf8", "-ww", "-z", k_page});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
}

TEST(ManualPage, HoldsTheSectionsOfAManualPage) {
    if (find_program("groff").empty())
        GTEST_SKIP() << "groff is not installed (Debian package groff-base)";
    CommandResult result = render("ascii");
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

TEST(ManualPage, MessagesOfTheShellAreAllDocumented) {
    if (find_program("groff").empty())
        GTEST_SKIP() << "groff is not installed (Debian package groff-base)";
    std::set<std::string> pieces = message_pieces();
    // The stages write at least the syntax, redirection, lookup and
    // allocation messages; far fewer means the scan no longer finds them.
    ASSERT_GE(pieces.size(), 15u);
    CommandResult page = render("ascii");
    ASSERT_EQ(page.status, 0) << page.err;
    const std::string page_text = collapse_spaces(page.out);
    const std::string readme = readme_text();
    for (const std::string &piece : pieces) {
        SCOPED_TRACE("\"" + piece + "\"");
        EXPECT_TRUE(contains_piece(page_text, piece)) << "missing from nautil.1";
        EXPECT_TRUE(contains_piece(readme, piece)) << "missing from README.md";
    }
}

} // namespace
} // namespace nautil_test
