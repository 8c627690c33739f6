#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "redirect.hpp"
#include "utils/tov_quote_scan.hpp"
#include "utils/utils.hpp"

namespace {

constexpr std::size_t k_failed = SIZE_MAX;

const t_redirect_op *find_operator(const char *word, const t_redirect *stage) {
    for (const t_redirect_op &op : stage->ops)
        if (tov_strcmp(word, op.word) == 0)
            return &op;
    return nullptr;
}

// Passes over the spaces before the next word and gives its start, or false
// at the end of the line.
bool next_word(t_scan *scan, std::size_t *start) {
    tov_scan_skip_separators(scan, ' ');
    *start = scan->i;
    return scan->str[scan->i] != '\0';
}

// The words that a stage cuts out, in order: every operator word (one that
// begins with the operator character) and the word right after each. The
// walk goes from one unquoted operator character to the next and looks at
// the words around them only, so a line with few operators costs one quick
// search.
typedef struct s_cut_walk {
    t_scan scan;
    char set[2];  // the operator character, as the set to search for
    bool chained; // the last word given was an operator word
} t_cut_walk;

t_cut_walk cut_walk(const char *line, char op_char) {
    return t_cut_walk{{line, 0, 0}, {op_char, '\0'}, false};
}

// An unquoted operator character begins a word when a space stands before
// it: a space changes no quote state, so that one stands outside quotes too.
bool next_operator_word(t_scan *scan, const char *set, std::size_t *start) {
    for (;;) {
        tov_scan_find(scan, set);
        if (scan->str[scan->i] == '\0')
            return false;
        if (scan->i == 0 || scan->str[scan->i - 1] == ' ') {
            *start = scan->i;
            return true;
        }
        ++scan->i; // inside a word; an operator is no quote
    }
}

// The next word to cut, from start up to end, or false after the last one.
bool next_cut_word(t_cut_walk *walk, std::size_t *start, std::size_t *end) {
    if (!(walk->chained && next_word(&walk->scan, start)) &&
        !next_operator_word(&walk->scan, walk->set, start))
        return false;
    tov_scan_skip_word(&walk->scan, ' ');
    *end = walk->scan.i;
    walk->chained = walk->scan.str[*start] == walk->set[0];
    return true;
}

// Counts, or with out copies into it, the words that a stage cuts. Between
// two words that follow each other here, either both follow each other in
// the line or the first is no operator word, so the validity check and the
// opening walk see in this table exactly what they would see in all the
// words of the line. A failed copy frees the words copied into out and gives
// k_failed, which no count of words can be.
std::size_t pick_words(const char *line, char op_char, char **out) {
    // Most lines hold no operator character of a stage at all.
    if (strchr(line, op_char) == nullptr)
        return 0;
    t_cut_walk walk = cut_walk(line, op_char);
    std::size_t count = 0;
    std::size_t start = 0;
    std::size_t end = 0;
    while (next_cut_word(&walk, &start, &end)) {
        if (out != nullptr) {
            out[count] = tov_strndup(line + start, end - start);
            if (out[count] == nullptr) {
                for (std::size_t i = 0; i < count; ++i)
                    free(out[i]);
                return k_failed;
            }
        }
        ++count;
    }
    return count;
}

// Moves the kept stretch [from, to) of line down to *w.
void keep(char *line, std::size_t *w, std::size_t from, std::size_t to) {
    if (*w != from)
        memmove(line + *w, line + from, to - from);
    *w += to - from;
}

} // namespace

char **tov_redirect_words(t_data *data, const char *line, const t_redirect *stage) {
    const std::size_t count = pick_words(line, stage->op_char, nullptr);
    auto *words = static_cast<char **>(malloc((count + 1) * sizeof(char *)));
    if (words != nullptr) {
        words[count] = nullptr;
        // Most lines have no redirection of a stage: no second walk for them.
        if (count > 0 && pick_words(line, stage->op_char, words) != count) {
            free(words);
            words = nullptr;
        }
    }
    if (words == nullptr) {
        tov_eprintf("nautil: malloc failed\n");
        data->exit_code = k_status_failure;
    }
    return words;
}

int tov_redirect_is_valid(t_data *data, char **words, const t_redirect *stage) {
    if (words[0] == nullptr)
        return 1;
    std::size_t last = 0;
    while (words[last + 1] != nullptr)
        ++last;
    if (words[last][0] != stage->op_char)
        return 1;
    // The output stage words it the same way, "infile" included.
    tov_eprintf("nautil: %s: must be followed by an infile\n", words[last]);
    data->exit_code = k_status_refused;
    return 0;
}

int tov_redirect_get(char **words, const t_redirect *stage) {
    int held = stage->default_fd;
    if (words[0] == nullptr)
        return held;
    const t_redirect_op *op = find_operator(words[0], stage);
    for (std::size_t i = 0; words[i + 1] != nullptr; ++i) {
        // Classified before opening unquotes it in place: a quoted operand
        // such as '<' must not turn into an operator of its own.
        const t_redirect_op *next_op = find_operator(words[i + 1], stage);
        if (op != nullptr) {
            tov_close_above_std(held);
            held = op->open_operand(words[i + 1]);
            // An interrupt broke the open off: nothing after it is opened.
            if (held == k_fd_abandoned) {
                tov_redirect_drop(words + i + 2, stage);
                return held;
            }
        }
        op = next_op;
    }
    return held;
}

void tov_redirect_drop(char **words, const t_redirect *stage) {
    if (words[0] == nullptr)
        return;
    const t_redirect_op *op = find_operator(words[0], stage);
    for (std::size_t i = 0; words[i + 1] != nullptr; ++i) {
        const t_redirect_op *next_op = find_operator(words[i + 1], stage);
        if (op != nullptr && op->drop_operand != nullptr)
            op->drop_operand(words[i + 1]);
        op = next_op;
    }
}

// Cutting word after word, each takes the space before it, or the space after
// it when nothing is left before it. Nothing kept before a word means w is 0;
// otherwise the last byte kept is a space of the gap before the word, since a
// gap loses a space to the word after it only in the first case. What lies
// between the cut words is moved down in whole stretches.
void tov_redirect_remove(char *line, const t_redirect *stage) {
    t_cut_walk walk = cut_walk(line, stage->op_char);
    std::size_t w = 0;
    std::size_t kept = 0; // start of what is kept and not yet moved
    std::size_t start = 0;
    std::size_t end = 0;
    while (next_cut_word(&walk, &start, &end)) {
        keep(line, &w, kept, start);
        if (w > 0)
            --w;
        else if (line[end] == ' ')
            ++end;
        kept = end;
    }
    keep(line, &w, kept, kept + strlen(line + kept));
    line[w] = '\0';
}
