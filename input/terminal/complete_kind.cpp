#include <cstring>

#include "input/terminal/parts.hpp"
#include "utils/utils.hpp"

// What the word at the cursor is, read from the line before it as nautil
// reads a line: words end at an unquoted space, `|`, `<` or `>`; `|` starts
// a command; `<`, `>` and `>>` take the next word as their file and `<<` as
// its delimiter, and neither word is the command's name, which is the first
// other word of the command.

namespace {

[[nodiscard]] bool breaks_word(char c) {
    return c == ' ' || c == '|' || c == '<' || c == '>';
}

// Whether text[0, len), its quotes taken out, is word.
[[nodiscard]] bool reads_as(const char *text, std::size_t len, const char *word) {
    int q = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < len; ++i) {
        const int next = tov_quote_step(q, text[i]);
        // A quote that opens or closes is no byte of the word.
        if (next == q) {
            if (word[at] != text[i])
                return false;
            ++at;
        }
        q = next;
    }
    return word[at] == '\0';
}

// What an operator leaves for the next word.
enum class t_pending { nothing, file, delimiter };

} // namespace

t_word_kind tov_word_kind(const char *line, std::size_t start) {
    bool named = false;
    bool cd = false;
    t_pending pending = t_pending::nothing;
    std::size_t i = 0;
    while (i < start) {
        const char c = line[i];
        if (c == ' ') {
            ++i;
        } else if (c == '|') {
            named = false;
            cd = false;
            pending = t_pending::nothing;
            ++i;
        } else if (c == '<' || c == '>') {
            const bool twice = i + 1 < start && line[i + 1] == c;
            pending = c == '<' && twice ? t_pending::delimiter : t_pending::file;
            i += twice ? 2 : 1;
        } else {
            const std::size_t from = i;
            int q = 0;
            while (i < start && (q != 0 || !breaks_word(line[i])))
                q = tov_quote_step(q, line[i++]);
            if (pending != t_pending::nothing) {
                pending = t_pending::nothing;
            } else if (!named) {
                named = true;
                cd = reads_as(line + from, i - from, "cd");
            }
        }
    }
    if (pending == t_pending::delimiter)
        return t_word_kind::none;
    if (pending == t_pending::file)
        return t_word_kind::file;
    if (!named)
        return t_word_kind::command;
    return cd ? t_word_kind::directory : t_word_kind::file;
}

long tov_variable_at(const char *line, std::size_t start, std::size_t end) {
    long dollar = -1;
    int q = 0;
    for (std::size_t i = start; i < end; ++i) {
        const char c = line[i];
        if (c == '$' && q != 1)
            dollar = static_cast<long>(i);
        else if (std::strchr(tov_needs_quotes, c) != nullptr)
            dollar = -1;
        q = tov_quote_step(q, c);
    }
    return dollar;
}
