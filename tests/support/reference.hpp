#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

// Slow, literal renderings of how nautil's front end is meant to behave: the
// quote state is worked out from position 0 for every position asked about,
// and every inserted or deleted character rebuilds the text. The one-pass
// routines are compared against these on random lines, so that the two can
// never drift apart.

namespace nautil_ref {

// The character at i, or the terminator past the end.
inline char at(const std::string &s, std::size_t i) {
    return i < s.size() ? s[i] : '\0';
}

inline bool is_operator(char c) {
    return c == '|' || c == '<' || c == '>';
}

inline int is_in_quote(const std::string &str, std::size_t n) {
    bool simple_quoted = false;
    bool double_quoted = false;
    for (std::size_t i = 0; i < n && at(str, i) != '\0'; ++i) {
        if (str[i] == '"' && !simple_quoted)
            double_quoted = !double_quoted;
        else if (str[i] == '\'' && !double_quoted)
            simple_quoted = !simple_quoted;
    }
    return static_cast<int>(simple_quoted) + 2 * static_cast<int>(double_quoted);
}

inline bool is_separator(const std::string &s, std::size_t i, char c) {
    return at(s, i) == c || is_in_quote(s, i) != 0;
}

inline bool in_word(const std::string &s, std::size_t i, char c) {
    return at(s, i) != c || is_in_quote(s, i) != 0;
}

inline std::size_t seglen_quoted(const std::string &s, char c) {
    std::size_t i = 0;
    std::size_t count = 0;
    while (at(s, i) != '\0') {
        while (at(s, i) != '\0' && is_separator(s, i, c))
            ++i;
        if (at(s, i) != '\0')
            ++count;
        while (at(s, i) != '\0' && in_word(s, i, c))
            ++i;
    }
    return count;
}

inline std::vector<std::string> split_quoted(const std::string &s, char c) {
    std::vector<std::string> words;
    std::size_t i = 0;
    for (std::size_t n = seglen_quoted(s, c); n > 0; --n) {
        while (at(s, i) != '\0' && is_separator(s, i, c))
            ++i;
        std::size_t start = i;
        while (at(s, i) != '\0' && in_word(s, i, c))
            ++i;
        words.push_back(s.substr(start, i - start));
    }
    return words;
}

inline std::string quote_remover(std::string s) {
    constexpr std::size_t none = std::string::npos;
    std::size_t open = none;
    char kind = 0;
    std::size_t i = 0;
    while (at(s, i) != '\0') {
        char ch = s[i];
        if ((ch == '\'' || ch == '"') && open == none) {
            open = i;
            kind = ch;
        } else if (open != none && ch == kind) {
            s.erase(open, 1);
            s.erase(i - 1, 1);
            open = none;
            --i; // the character that followed the closing quote
            continue;
        }
        ++i;
    }
    return s;
}

struct Verdict {
    int result;          // 0 accepted, 1 refused
    std::string message; // what standard error receives
};

constexpr char k_pipe_message[] =
    "nautil: Pipe must be followed and preced by a command or redirection\n";

inline bool empty_verif(const std::string &s) {
    std::size_t i = 0;
    while (at(s, i) == ' ')
        ++i;
    return at(s, i) == '\0';
}

inline bool pipe_is_alone(const std::string &s) {
    bool check = false;
    std::size_t i = 0;
    while (at(s, i) != '\0') {
        while (at(s, i) == ' ')
            ++i;
        while (at(s, i) != '\0' && is_in_quote(s, i) != 0)
            ++i;
        if (at(s, i) == '\0')
            break;
        if (s[i] != '|')
            check = true;
        else if (!check)
            return true;
        else
            check = false;
        ++i;
    }
    return !check;
}

// The repeated character of a run that is too long, or 0.
inline char special_char_dub(const std::string &s) {
    std::size_t i = 0;
    while (at(s, i) != '\0') {
        while (at(s, i) != '\0' && is_in_quote(s, i) != 0)
            ++i;
        if (at(s, i) == '\0')
            return 0;
        char c = s[i];
        if (!is_operator(c)) {
            ++i;
            continue;
        }
        std::size_t y = 0;
        while (at(s, i + y) == c)
            ++y;
        if ((y > 2 && (c == '<' || c == '>')) || (y > 1 && c == '|'))
            return c;
        i += y;
    }
    return 0;
}

inline Verdict syntatic_verif(const std::string &s) {
    if (is_in_quote(s, s.size()) != 0)
        return {1, "nautil: Quote is not closed\n"};
    if (empty_verif(s))
        return {1, ""};
    if (pipe_is_alone(s))
        return {1, k_pipe_message};
    if (char c = special_char_dub(s); c != 0)
        return {1, std::string("nautil: too many ") + c + " in a row\n"};
    return {0, ""};
}

// The end of the operator run that begins at i.
inline std::size_t run_end(const std::string &s, std::size_t i) {
    std::size_t j = i;
    while (at(s, j) == s[i] && is_in_quote(s, j) == 0)
        ++j;
    return j;
}

inline std::string spacer_after(const std::string &str) {
    std::string text = str;
    std::size_t i = 0;
    while (at(text, i) != '\0') {
        if (!is_operator(text[i]) || is_in_quote(text, i) != 0) {
            ++i;
            continue;
        }
        std::size_t j = run_end(text, i);
        if (at(text, j) != '\0') {
            text = text.substr(0, j) + " " + text.substr(j);
            ++j; // the inserted space starts no run
        }
        i = j;
    }
    return text;
}

inline std::string spacer_before(const std::string &str) {
    std::string text = str;
    std::size_t i = 0;
    while (at(text, i) != '\0') {
        if (!is_operator(text[i]) || is_in_quote(text, i) != 0) {
            ++i;
            continue;
        }
        std::size_t j = run_end(text, i);
        if (i > 0) {
            text = text.substr(0, i) + " " + text.substr(i);
            ++j;
        }
        i = j;
    }
    return text;
}

inline void space_simplifier(std::string &text) {
    std::size_t i = 0;
    while (at(text, i) != '\0') {
        if (is_in_quote(text, i) == 0 && text[i] == ' ' && at(text, i + 1) == ' ') {
            std::size_t k = 0;
            while (at(text, i + k) == ' ')
                ++k;
            text.erase(i + 1, k - 1);
        }
        ++i;
    }
}

inline std::string normalizer(const std::string &str) {
    if (empty_verif(str))
        return " ";
    std::string out = spacer_before(spacer_after(str));
    space_simplifier(out);
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// The words of a line at spaces, as stretches [first, second) of it.
inline std::vector<std::pair<std::size_t, std::size_t>> word_places(const std::string &s) {
    std::vector<std::pair<std::size_t, std::size_t>> places;
    std::size_t i = 0;
    while (at(s, i) != '\0') {
        while (at(s, i) != '\0' && is_separator(s, i, ' '))
            ++i;
        if (at(s, i) == '\0')
            break;
        std::size_t start = i;
        while (at(s, i) != '\0' && in_word(s, i, ' '))
            ++i;
        places.emplace_back(start, i);
    }
    return places;
}

// A redirection stage's cut: every word that begins with op and every word
// right after one goes, each with the space before it, or with the space
// after it when nothing is left before it. One erase per word.
inline std::string redirect_remove(const std::string &line, char op) {
    std::vector<std::pair<std::size_t, std::size_t>> places = word_places(line);
    std::string text = line;
    std::size_t removed = 0;
    for (std::size_t k = 0; k < places.size(); ++k) {
        bool is_operator = line[places[k].first] == op;
        bool after_operator = k > 0 && line[places[k - 1].first] == op;
        if (!is_operator && !after_operator)
            continue;
        std::size_t start = places[k].first - removed;
        std::size_t end = places[k].second - removed;
        if (start > 0)
            --start;
        else if (at(text, end) == ' ')
            ++end;
        text.erase(start, end - start);
        removed += end - start;
    }
    return text;
}

// What the opening walk of a stage does with all the words of a line: for
// each word but the last that is one of the two operators, the operator and
// its operand, unquoted unless the operator is "<<".
inline std::vector<std::string> redirect_opened(const std::string &line, char op) {
    std::vector<std::string> words = split_quoted(line, ' ');
    const std::string single(1, op);
    const std::string twice(2, op);
    std::vector<std::string> opened;
    for (std::size_t k = 0; k + 1 < words.size(); ++k) {
        if (words[k] != single && words[k] != twice)
            continue;
        opened.push_back(words[k] + " " +
                         (words[k] == "<<" ? words[k + 1] : quote_remover(words[k + 1])));
    }
    return opened;
}

// Random lines over the characters the front end cares about, from a fixed
// seed so that a failure can be replayed.
class LineSource {
  public:
    explicit LineSource(unsigned seed) : engine_(seed) {}

    std::string next(std::size_t max_len = 24) {
        static constexpr char alphabet[] = "ab  '\"|<>";
        std::uniform_int_distribution<std::size_t> len(0, max_len);
        std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
        std::string line(len(engine_), ' ');
        for (char &c : line)
            c = alphabet[pick(engine_)];
        return line;
    }

  private:
    std::mt19937 engine_;
};

constexpr unsigned k_seed = 20240611;
constexpr int k_random_lines = 4000;

} // namespace nautil_ref
