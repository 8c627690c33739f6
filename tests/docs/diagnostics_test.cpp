#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command.hpp"
#include "docs_text.hpp"

// The messages that README.md and nautil.1 list against the ones the code
// writes, both ways: a new message must be documented, and a documented one
// must still be written.

namespace nautil_test {
namespace {

// A documented message as the fixed texts between its placeholders.
using Documented = std::vector<std::string>;

// The placeholders of the README's diagnostics table.
const std::set<std::string> k_readme_placeholders = {"C", "OP", "FILE", "NAME", "REASON"};

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
        lines.push_back(line);
    return lines;
}

// The code spans of the first cell of each row of the table under
// "### Diagnostics", split at its placeholders.
std::vector<Documented> readme_diagnostics() {
    std::vector<Documented> found;
    bool inside = false;
    for (const std::string &line :
         lines_of(read_file(std::string(NAUTIL_SOURCE_DIR) + "/README.md"))) {
        if (line.rfind("### ", 0) == 0 || line.rfind("## ", 0) == 0) {
            inside = line == "### Diagnostics";
            continue;
        }
        if (!inside || line.rfind("| `", 0) != 0)
            continue;
        std::string cell = line.substr(1, line.find(" | ") - 1);
        // A message that holds a backtick stands between two: ``a `b' c``.
        static const std::regex span("``(.*?)``|`([^`]*)`");
        for (std::sregex_iterator it(cell.begin(), cell.end(), span), end; it != end; ++it) {
            std::string message = (*it)[1].matched ? (*it)[1] : (*it)[2];
            Documented pieces(1);
            static const std::regex word("[A-Za-z]+|[^A-Za-z]+");
            for (std::sregex_iterator w(message.begin(), message.end(), word), none; w != none;
                 ++w) {
                if (k_readme_placeholders.count(w->str()) != 0)
                    pieces.emplace_back();
                else
                    pieces.back() += w->str();
            }
            std::erase_if(pieces, [](const std::string &p) { return p.empty(); });
            found.push_back(pieces);
        }
    }
    return found;
}

// The arguments of a man macro line, with its double quotes taken off and
// the escapes \- and \& read.
std::vector<std::string> macro_arguments(const std::string &line) {
    std::vector<std::string> args;
    std::string current;
    bool quoted = false, started = false;
    for (std::size_t i = line.find(' '); i != std::string::npos && i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            quoted = !quoted;
            started = true;
        } else if (c == ' ' && !quoted) {
            if (started)
                args.push_back(current);
            current.clear();
            started = false;
        } else if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '-' || line[i + 1] == '&')) {
            if (line[++i] == '-')
                current += '-';
            started = true;
        } else {
            current += c;
            started = true;
        }
    }
    if (started)
        args.push_back(current);
    return args;
}

// The tag of each entry of the DIAGNOSTICS section of nautil.1: bold text is
// the message, italic text a placeholder.
std::vector<Documented> page_diagnostics() {
    std::vector<Documented> found;
    bool inside = false, tag_next = false;
    for (const std::string &line : lines_of(read_file(manual_page()))) {
        if (line.rfind(".SH", 0) == 0) {
            inside = line == ".SH DIAGNOSTICS";
            continue;
        }
        if (!inside)
            continue;
        if (line == ".TP") {
            tag_next = true;
            continue;
        }
        if (!tag_next)
            continue;
        tag_next = false;
        std::string macro = line.substr(0, line.find(' '));
        std::vector<std::string> args = macro_arguments(line);
        if (macro == ".B") {
            std::string message;
            for (const std::string &arg : args)
                message += (message.empty() ? "" : " ") + arg;
            found.push_back({message});
        } else if (macro == ".BR") {
            for (std::size_t i = 0; i < args.size(); i += 2)
                found.push_back({args[i]});
        } else if (macro == ".BI" || macro == ".IB") {
            Documented pieces;
            for (std::size_t i = macro == ".BI" ? 0 : 1; i < args.size(); i += 2)
                pieces.push_back(args[i]);
            found.push_back(pieces);
        } else {
            ADD_FAILURE() << "unexpected tag in DIAGNOSTICS: " << line;
        }
    }
    return found;
}

bool written_by_the_shell(const std::vector<std::string> &messages, const std::string &piece) {
    for (const std::string &message : messages)
        if (message.find(piece) != std::string::npos)
            return true;
    return false;
}

std::string joined(const Documented &pieces) {
    std::string text;
    for (const std::string &piece : pieces)
        text += (text.empty() ? "" : "...") + piece;
    return text;
}

TEST(Diagnostics, EveryMessageOfTheShellIsDocumented) {
    if (find_program("groff").empty())
        GTEST_SKIP() << "groff is not installed (Debian package groff-base)";
    std::vector<std::string> messages = shell_messages();
    // The stages write at least the syntax, redirection, lookup and
    // allocation messages; far fewer means the scan no longer finds them.
    ASSERT_GE(messages.size(), 12u);
    CommandResult page = render_manual_page();
    ASSERT_EQ(page.status, 0) << page.err;
    const std::string page_text = collapse_spaces(page.out);
    const std::string readme = readme_text();
    for (const std::string &message : messages) {
        for (const std::string &piece : fixed_pieces(message)) {
            SCOPED_TRACE("\"" + piece + "\" of \"" + message + "\"");
            EXPECT_TRUE(contains_piece(page_text, piece)) << "missing from nautil.1";
            EXPECT_TRUE(contains_piece(readme, piece)) << "missing from README.md";
        }
    }
}

TEST(Diagnostics, EveryDocumentedMessageIsOneTheShellWrites) {
    const std::vector<std::string> messages = shell_messages();
    struct Document {
        const char *name;
        std::vector<Documented> listed;
    };
    const Document documents[] = {{"README.md", readme_diagnostics()},
                                  {"nautil.1", page_diagnostics()}};
    for (const Document &document : documents) {
        SCOPED_TRACE(document.name);
        // Far fewer entries than the shell has messages means the parsing
        // of the list has been lost.
        EXPECT_GE(document.listed.size(), 12u);
        for (const Documented &pieces : document.listed) {
            SCOPED_TRACE(joined(pieces));
            EXPECT_FALSE(pieces.empty());
            for (const std::string &piece : pieces)
                EXPECT_TRUE(written_by_the_shell(messages, piece))
                    << "\"" << piece << "\" is in no message of the shell";
        }
    }
}

} // namespace
} // namespace nautil_test
