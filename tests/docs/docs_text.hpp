#pragma once

#include <string>
#include <vector>

#include "command.hpp"

// The documents under test, as texts to search.
namespace nautil_test {

// The path of nautil.1 in the source tree.
std::string manual_page();

// nautil.1 as groff formats it for a plain terminal: no hyphenation, no
// bold or underlining.
CommandResult render_manual_page();

// The text with every run of spaces, tabs and newlines made one space, and
// none at either end.
std::string collapse_spaces(const std::string &text);

// README.md with the "\|" of table cells read as "|", spaces collapsed.
std::string readme_text();

// Every text of a message that the shell's stages and utilities write: each
// format handed to the formatted-output routines and each text constant that
// starts with "nautil: ", with its final newline taken off, and the messages
// that no single format holds whole. The builtin routines are left out, since
// no command reaches them.
std::vector<std::string> shell_messages();

// The texts of msg between its conversions (%s, %c, ...), in order; the
// spaces at their ends are kept.
std::vector<std::string> fixed_pieces(const std::string &format);

// True when collapsed (made by collapse_spaces) holds piece, with the spaces
// inside piece collapsed and one kept at each end that has one.
bool contains_piece(const std::string &collapsed, const std::string &piece);

} // namespace nautil_test
