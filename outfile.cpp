#include "redirect.hpp"
#include "utils/utils.hpp"

namespace {

int open_truncated(char *operand) {
    return tov_file_is_writable(tov_quote_remover(operand));
}

int open_appended(char *operand) {
    return tov_file_is_appendable(tov_quote_remover(operand));
}

// A word such as ">>>" matches neither row: it opens nothing, yet is cut with the word after it.
constexpr t_redirect k_output = {
    '>', 1, {{">", open_truncated, nullptr}, {">>", open_appended, nullptr}}};

int outfile_is_valid(t_data *data, char **words) {
    return tov_redirect_is_valid(data, words, &k_output);
}

int get_outfile(char **words) {
    return tov_redirect_get(words, &k_output);
}

void remove_outfile(char *line) {
    tov_redirect_remove(line, &k_output);
}

} // namespace

int tov_outfile(t_data *data, char *line) {
    char **words = tov_redirect_words(data, line, &k_output);
    if (words == nullptr)
        return k_fd_refused;
    if (!outfile_is_valid(data, words)) {
        tov_freer_tab(words);
        return k_fd_refused;
    }
    int fd = get_outfile(words);
    // No operator word, nothing to cut: the line is left as it is.
    const bool cut = words[0] != nullptr;
    tov_freer_tab(words);
    if (cut)
        remove_outfile(line);
    return fd;
}
