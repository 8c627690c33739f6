/*
 * Turns the documents and the shell's sources into texts that can be compared. The sources are
 * scanned with regular expressions for message literals, which are then cut into the pieces
 * between their conversions; the README and the groff output are reduced to single spaces. Both
 * sides meet in contains_piece, which takes the document already collapsed and the piece as it was
 * cut.
 */
#include "docs_text.hpp"

#include <algorithm>
#include <dirent.h>
#include <regex>
#include <utility>

namespace nautil_test {

namespace {

const std::string k_source_dir = NAUTIL_SOURCE_DIR;

// Messages that no format string holds whole: the pipe message is written in
// two calls, the prompt's failure comes from the pwd routine's constant.
const char *const k_assembled_messages[] = {
    "nautil: Pipe must be followed and preced by a command or redirection",
    "Error getcwd",
    // The builtin commands write theirs from pieces, in one write.
    "nautil: cd: %s: %s",
    "nautil: cd: %s not set",
    "nautil: export: `%s': not a valid identifier",
    "nautil: unset: `%s': not a valid identifier",
    "nautil: exit %s: numeric argument required",
    "nautil: exit too many arguments",
    "nautil: %s: write error: %s",
};

// Only \n and \t are translated; after any other backslash the next character stands for itself,
// so \" gives a quote. A lone backslash at the end is kept.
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

// The sources of dir, and with below those of its folders too.
std::vector<std::string> sources_in(const std::string &dir, bool below = false) {
    std::vector<std::string> files;
    if (DIR *handle = opendir(dir.c_str())) {
        while (dirent *entry = readdir(handle)) {
            std::string name = entry->d_name;
            if (name.ends_with(".cpp")) {
                // Skipping "." and ".." keeps the recursion from running forever.
                files.push_back(dir + "/" + name);
            } else if (below && entry->d_type == DT_DIR && name != "." && name != "..") {
                for (std::string &file : sources_in(dir + "/" + name, true))
                    files.push_back(std::move(file));
            }
        }
        closedir(handle);
    }
    // readdir promises no order, so sorting keeps the messages in the same order on every run.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

std::string manual_page() {
    return k_source_dir + "/nautil.1";
}

CommandResult render_manual_page() {
    return run_command({"groff", "-man", "-Tascii", "-P-cbou", "-rHY=0", "-ww", manual_page()});
}

std::string collapse_spaces(const std::string &text) {
    std::string out;
    bool in_space = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t') {
            in_space = true;
            continue;
        }
        // A space is written only once a later character arrives, which is what drops the spaces
        // at both ends.
        if (in_space && !out.empty())
            out += ' ';
        in_space = false;
        out += c;
    }
    return out;
}

std::string readme_text() {
    std::string text = read_file(k_source_dir + "/README.md");
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only the backslash is skipped here; the next turn copies the bar.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '|')
            continue;
        out += text[i];
    }
    return collapse_spaces(out);
}

std::vector<std::string> shell_messages() {
    std::vector<std::string> messages(std::begin(k_assembled_messages),
                                      std::end(k_assembled_messages));
    // The backslash before the last quote keeps the group's closing parenthesis and that quote
    // from ending the raw string early.
    const std::regex format(R"(tov_[ed]?printf\s*\(\s*(?:\w+\s*,\s*)?"((?:[^"\\]|\\.)*)\")");
    const std::regex constant(R"("(nautil: (?:[^"\\]|\\.)*)\")");
    // The root is read without its subfolders, so only the folders named below add to it.
    std::vector<std::string> files = sources_in(k_source_dir);
    for (const char *folder : {"/utils", "/input", "/signals", "/builtins"})
        for (const std::string &file : sources_in(k_source_dir + folder, true))
            files.push_back(file);
    for (const std::string &file : files) {
        std::string text = read_file(file);
        for (const std::regex &pattern : {format, constant}) {
            for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
                std::string message = unescape_c((*it)[1]);
                while (!message.empty() && message.back() == '\n')
                    message.pop_back();
                // A "nautil: " format matches both patterns but is listed once.
                if (std::find(messages.begin(), messages.end(), message) == messages.end())
                    messages.push_back(message);
            }
        }
    }
    return messages;
}

std::vector<std::string> fixed_pieces(const std::string &format) {
    // The -1 below selects the text between matches: "nautil: cd: %s not set" gives "nautil: cd: "
    // and " not set". Pieces that are empty or only spaces are dropped.
    static const std::regex conversion("%[0-9]*[cspdiuxXS]");
    std::vector<std::string> pieces;
    for (std::sregex_token_iterator piece(format.begin(), format.end(), conversion, -1), none;
         piece != none; ++piece) {
        std::string text = *piece;
        if (!collapse_spaces(text).empty())
            pieces.push_back(text);
    }
    return pieces;
}

bool contains_piece(const std::string &collapsed, const std::string &piece) {
    std::string needle = collapse_spaces(piece);
    if (needle.empty())
        return true;
    // The end spaces keep word boundaries: " not set" does not match inside "cannot set". The
    // early return also ensures that piece has a front and a back.
    const std::string before = piece.front() == ' ' ? " " : "";
    const std::string after = piece.back() == ' ' ? " " : "";
    needle = before + needle + after;
    return collapsed.find(needle) != std::string::npos;
}

} // namespace nautil_test
