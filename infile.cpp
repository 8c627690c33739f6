#include "redirect.hpp"
#include "utils/tov_quote_scan.hpp"
#include "utils/utils.hpp"

namespace {

int open_infile(char *operand) {
    return tov_file_is_readable(tov_quote_remover(operand));
}

// The delimiter is compared as written, quotes included.
int open_heredoc(char *operand) {
    return tov_heredoc(operand);
}

// Off a terminal, the body of a here-document that an abandoned line never
// read is still in the input: it is read and dropped, so that it never runs
// as commands. At a terminal the interrupt has thrown away what was typed.
void drop_heredoc(const char *operand) {
    if (!tov_input_is_terminal())
        tov_heredoc_drop(operand);
}

constexpr t_redirect k_input = {
    '<', 0, {{"<", open_infile, nullptr}, {"<<", open_heredoc, drop_heredoc}}};

int tov_infile_is_valid(t_data *data, char **words) {
    return tov_redirect_is_valid(data, words, &k_input);
}

// Here-documents are read here, at their place among the input files.
int tov_get_infile(char **words) {
    return tov_redirect_get(words, &k_input);
}

void tov_remove_infile(char *line) {
    tov_redirect_remove(line, &k_input);
}

// The next word of a raw line as the normaliser and the cut at spaces would
// make it: a run of one operator character is a word of its own, and any
// other word runs to the next unquoted space or operator character, quoted
// stretches whole. A quote that never closes takes the rest of the line into
// its word, as the cut at unquoted spaces would. Between words the quote
// state is 0.
bool next_line_word(t_scan *scan, std::size_t *start, std::size_t *len) {
    while (scan->str[scan->i] == ' ')
        ++scan->i;
    *start = scan->i;
    const char c = scan->str[scan->i];
    if (c == '\0')
        return false;
    if (c == '|' || c == '<' || c == '>') {
        while (scan->str[scan->i] == c)
            ++scan->i;
    } else {
        tov_scan_find(scan, " |<>");
    }
    *len = scan->i - *start;
    return true;
}

bool is_heredoc_word(const char *word, std::size_t len) {
    return len == 2 && word[0] == '<' && word[1] == '<';
}

} // namespace

// One walk over the raw line, as the two stages would see it in turn: the
// output stage cuts every word that begins with ">" and the word right after
// each; of the words left, the input stage takes the word right after a "<<"
// as its delimiter, as written, even when it is itself an operator word.
void tov_infile_drop_refused(const char *line) {
    t_scan scan = {line, 0, 0};
    bool after_output_word = false;
    bool after_heredoc = false;
    std::size_t start = 0;
    std::size_t len = 0;
    while (next_line_word(&scan, &start, &len)) {
        const char *word = line + start;
        const bool output_word = word[0] == '>';
        const bool cut = output_word || after_output_word;
        after_output_word = output_word;
        if (cut)
            continue;
        if (after_heredoc)
            tov_heredoc_drop_word(word, len);
        after_heredoc = is_heredoc_word(word, len);
    }
}

void tov_infile_drop(t_data *data, char *line) {
    char **words = tov_redirect_words(data, line, &k_input);
    if (words == nullptr)
        return;
    tov_redirect_drop(words, &k_input);
    tov_freer_tab(words);
}

int tov_infile(t_data *data, char *line) {
    char **words = tov_redirect_words(data, line, &k_input);
    if (words == nullptr)
        return k_fd_refused;
    if (!tov_infile_is_valid(data, words)) {
        tov_freer_tab(words);
        return k_fd_refused;
    }
    int fd = tov_get_infile(words);
    // No operator word, nothing to cut: the line is left as it is.
    const bool cut = words[0] != nullptr;
    tov_freer_tab(words);
    if (cut)
        tov_remove_infile(line);
    return fd;
}
