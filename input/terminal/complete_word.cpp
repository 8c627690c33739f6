#include <csignal>
#include <cstdlib>
#include <cstring>

#include "input/rl_load.hpp"

#include "input/terminal/parts.hpp"
#include "libtovx/libtovx.hpp"
#include "signals/signals.hpp"
#include "utils/utils.hpp"

// What Tab completes: nautil finds the word at the cursor as nautil reads
// it, what the word is (input/terminal/complete_kind.cpp), and the names that
// complete it (input/terminal/complete_names.cpp).

namespace {

[[nodiscard]] bool breaks_word(char c) {
    return c == ' ' || c == '|' || c == '<' || c == '>';
}

// The word nautil would read at the end of line[0, end): where it starts,
// and where its unclosed quote opened (or -1).
struct t_word {
    std::size_t start;
    long open_at;
    int q;
};

[[nodiscard]] t_word word_at(const char *line, std::size_t end) {
    t_word word = {0, -1, 0};
    for (std::size_t i = 0; i < end; ++i) {
        const char c = line[i];
        if (word.q == 0 && breaks_word(c)) {
            word.start = i + 1;
            word.open_at = -1;
            continue;
        }
        const int next = tov_quote_step(word.q, c);
        if (word.q == 0 && next != 0)
            word.open_at = static_cast<long>(i);
        word.q = next;
    }
    return word;
}

// Readline's list of the matches of text from names. Readline looks for an
// interrupt after each name, and on one drops the names gathered so far
// without freeing them unless they are file names: the keyboard's signals
// wait until the list is whole, and an interrupt then has Readline free it
// whole.
char **matches_of(const char *text, rl_compentry_func_t *names) {
    sigset_t before;
    tov_block_keyboard(&before);
    char **matches = rl_completion_matches(text, names);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return matches;
}

// A name that is not a file's: a directory of that name here must not earn
// it a slash in place of the space after it.
int stat_nothing(char **name) {
    (*name)[0] = '\0';
    return 1;
}

// The matches of a variable reference that starts at dollar: Readline's
// stretch, from replaced, is given back up to the $, then the reference.
char **complete_variable(const char *line, std::size_t replaced, std::size_t dollar,
                         std::size_t end, int q) {
    rl_attempted_completion_over = 1;
    if (replaced > dollar)
        return nullptr;
    char *lead = tov_strndup(line + replaced, dollar - replaced);
    char *reference = tov_strndup(line + dollar, end - dollar);
    if (lead == nullptr || reference == nullptr) {
        free(lead);
        free(reference);
        return nullptr;
    }
    tov_completion_own({lead, 0, true, q == 2});
    rl_filename_stat_hook = stat_nothing;
    char **matches = matches_of(reference, tov_variable_names);
    free(reference);
    return matches;
}

// The names from names that complete nautil's word, quoted by nautil for the
// stretch Readline replaces.
char **complete_own(const char *line, const t_word &word, std::size_t replaced, std::size_t end,
                    rl_compentry_func_t *names) {
    // Readline will not look further.
    rl_attempted_completion_over = 1;
    if (replaced > word.start && tov_is_in_quote(line, replaced) != 0)
        return nullptr;
    char *lead = nullptr;
    std::size_t kept = 0;
    if (replaced < word.start) {
        lead = tov_strndup(line + replaced, word.start - replaced);
        if (lead == nullptr)
            return nullptr;
    } else {
        char *before = tov_unquote(line + word.start, replaced - word.start, 0);
        if (before == nullptr)
            return nullptr;
        kept = std::strlen(before);
        free(before);
    }
    char *whole = tov_unquote(line + word.start, end - word.start, 0);
    if (whole == nullptr) {
        free(lead);
        return nullptr;
    }
    tov_completion_own({lead, kept, false, false});
    // The word is unquoted already: Readline's file-name generator must not
    // unquote it again.
    const int found_quote = rl_completion_found_quote;
    rl_completion_found_quote = 0;
    char **matches = matches_of(whole, names);
    rl_completion_found_quote = found_quote;
    free(whole);
    return matches;
}

} // namespace

// Readline's first step of a completion. What the word is decides the names:
// a variable reference, a command's name, cd's directory, or a file. A file
// name for a word that is Readline's word too is left to Readline, with
// nautil's hooks; every other word nautil completes itself.
char **tov_attempt_completion(const char *text, int start, int end) {
    (void)text;
    tov_completion_reset();
    const char *line = rl_line_buffer;
    const auto stop = static_cast<std::size_t>(end);
    const char readline_quote = static_cast<char>(rl_completion_quote_character);
    // Readline replaces from its unclosed quote on, when it found one.
    const auto replaced =
        static_cast<std::size_t>(readline_quote != '\0' && start > 0 ? start - 1 : start);
    const t_word word = word_at(line, stop);
    const t_word_kind kind = tov_word_kind(line, word.start);
    if (kind == t_word_kind::none) {
        rl_attempted_completion_over = 1;
        return nullptr;
    }
    const long dollar = tov_variable_at(line, word.start, stop);
    if (dollar >= 0)
        return complete_variable(line, replaced, static_cast<std::size_t>(dollar), stop, word.q);
    rl_compentry_func_t *names = rl_filename_completion_function;
    const bool path = std::memchr(line + word.start, '/', stop - word.start) != nullptr;
    if (kind == t_word_kind::directory) {
        names = tov_directory_names;
    } else if (kind == t_word_kind::command && !path && tov_names_given()) {
        // Builtins first, then PATH's order, which Readline's sort would undo.
        names = tov_command_names;
        rl_sort_completion_matches = 0;
        rl_filename_stat_hook = stat_nothing;
    }
    const bool same_quote = word.q == 0 ? readline_quote == '\0'
                                        : (readline_quote == line[word.open_at] &&
                                           static_cast<std::size_t>(word.open_at) == word.start);
    if (names == rl_filename_completion_function && replaced == word.start && same_quote)
        return nullptr;
    return complete_own(line, word, replaced, stop, names);
}
