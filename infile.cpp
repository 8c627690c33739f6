#include <cstdlib>
#include <cstring>

#include "input/body.hpp"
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
    if (tov_body_at_terminal() == 0)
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

} // namespace

void tov_infile_drop_refused(const char *line) {
    tov_dropped_line_feed(line, strlen(line));
    tov_dropped_line_drop();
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
