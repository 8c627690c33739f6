#include <unistd.h>

#include "redirect.hpp"
#include "utils/utils.hpp"

namespace {

constexpr int k_status_refused = 2;
constexpr int k_status_failure = 1;

const t_redirect_op *find_operator(const char *word, const t_redirect *stage) {
    for (const t_redirect_op &op : stage->ops)
        if (tov_strcmp(word, op.word) == 0)
            return &op;
    return nullptr;
}

} // namespace

char **tov_redirect_words(t_data *data, const char *line) {
    char **words = tov_split_quoted(line, ' ');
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
            if (held > 2)
                close(held);
            held = op->open_operand(words[i + 1]);
            // An interrupt broke the open off: nothing after it is opened.
            if (held == k_fd_abandoned)
                return held;
        }
        op = next_op;
    }
    return held;
}

// Cutting word after word, each takes the space before it, or the space after
// it when nothing is left before it. Nothing kept before a word means w is 0;
// otherwise the last byte kept is a space of the gap before the word, since a
// gap loses a space to the word after it only in the first case.
void tov_redirect_remove(char *line, const t_redirect *stage) {
    std::size_t w = 0;
    std::size_t r = 0;
    int q = 0;
    bool after_operator = false;
    while (line[r] != '\0') {
        if (line[r] == ' ') {
            line[w++] = line[r++];
            continue;
        }
        std::size_t start = r;
        bool is_operator = line[r] == stage->op_char;
        while (line[r] != '\0' && (line[r] != ' ' || q != 0)) {
            q = tov_quote_step(q, line[r]);
            ++r;
        }
        bool cut = is_operator || after_operator;
        after_operator = is_operator;
        if (!cut) {
            while (start < r)
                line[w++] = line[start++];
        } else if (w > 0) {
            --w;
        } else if (line[r] == ' ') {
            ++r;
        }
    }
    line[w] = '\0';
}
