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

// The delimiters of the here-documents of a line that is dropped, found as
// its bytes come, in one pass: the whole line at once, or in pieces as it is
// read when it cannot be held. It reads the words as the normaliser and the
// cut at spaces would make them: a run of one operator character is a word
// of its own, and any other word runs to the next unquoted space or operator
// character, quoted stretches whole; a quote that never closes takes the
// rest of the line into its word. As the two stages would in turn, it passes
// over every word that begins with ">" and the word right after each; of
// the words left, the one right after a "<<" is a delimiter, as written,
// even when it is itself an operator word.
constexpr std::size_t k_kept_room = 4096;

struct t_drop_scan {
    bool in_word;
    char op;            // the operator character of the word, or 0
    std::size_t op_len; // the length of an operator word so far
    int q;              // the quote state inside the word
    bool keep;          // the word is a delimiter
    bool after_output_word;
    bool after_heredoc;
    // The delimiters, each ended by a NUL byte, in room until it is full,
    // then in a heap copy.
    char *kept;
    std::size_t kept_len;
    std::size_t kept_capacity;
    bool overflow; // a delimiter could not be kept for want of memory
    char room[k_kept_room];
};

t_drop_scan g_scan = {};

void keep_byte(char c) {
    t_drop_scan *scan = &g_scan;
    if (scan->kept == nullptr) {
        scan->kept = scan->room;
        scan->kept_capacity = k_kept_room;
    }
    if (scan->kept_len == scan->kept_capacity) {
        const std::size_t capacity = scan->kept_capacity * 2;
        auto *grown = static_cast<char *>(malloc(capacity));
        if (grown == nullptr) {
            scan->overflow = true;
            return;
        }
        memcpy(grown, scan->kept, scan->kept_len);
        if (scan->kept != scan->room)
            free(scan->kept);
        scan->kept = grown;
        scan->kept_capacity = capacity;
    }
    scan->kept[scan->kept_len++] = c;
}

bool is_operator(char c) {
    return c == '|' || c == '<' || c == '>';
}

void start_word(char c) {
    t_drop_scan *scan = &g_scan;
    scan->in_word = true;
    scan->op = is_operator(c) ? c : '\0';
    scan->op_len = 1;
    scan->q = scan->op != '\0' ? 0 : tov_quote_next(0, c);
    scan->keep = scan->after_heredoc && !scan->after_output_word && c != '>';
    if (scan->keep)
        keep_byte(c);
}

void end_word() {
    t_drop_scan *scan = &g_scan;
    const bool output_word = scan->op == '>';
    const bool cut = output_word || scan->after_output_word;
    scan->after_output_word = output_word;
    if (!cut) {
        if (scan->keep)
            keep_byte('\0');
        scan->after_heredoc = scan->op == '<' && scan->op_len == 2;
    }
    scan->in_word = false;
    scan->keep = false;
}

void scan_byte(char c) {
    t_drop_scan *scan = &g_scan;
    if (!scan->in_word) {
        if (c != ' ')
            start_word(c);
        return;
    }
    if (scan->op != '\0' && c == scan->op) {
        ++scan->op_len;
        if (scan->keep)
            keep_byte(c);
        return;
    }
    if (scan->op != '\0' || (scan->q == 0 && (c == ' ' || is_operator(c)))) {
        end_word();
        if (c != ' ')
            start_word(c);
        return;
    }
    scan->q = tov_quote_next(scan->q, c);
    if (scan->keep)
        keep_byte(c);
}

} // namespace

void tov_dropped_line_feed(const char *bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        scan_byte(bytes[i]);
}

void tov_dropped_line_drop(void) {
    if (g_scan.in_word)
        end_word();
    // Every line read from here on is a body line: none reaches the scan.
    for (std::size_t at = 0; at < g_scan.kept_len;) {
        const std::size_t len = strlen(g_scan.kept + at);
        tov_heredoc_drop_word(g_scan.kept + at, len);
        at += len + 1;
    }
    if (g_scan.overflow)
        tov_eprintf("nautil: malloc failed\n");
    if (g_scan.kept != g_scan.room)
        free(g_scan.kept);
    g_scan = t_drop_scan{};
}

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
