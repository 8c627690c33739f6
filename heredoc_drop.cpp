#include <cstdlib>
#include <cstring>

#include "nautil.hpp"
#include "utils/tov_quote_scan.hpp"
#include "utils/utils.hpp"

// The here-documents of a line that the input dropped whole, or that a stage
// refused: their bodies still stand in the input after the line, and are read
// and dropped (tov_heredoc_drop_word) so that they never run as commands. The
// input hands the bytes of such a line here as it takes them
// (tov_input_spill_to, set up by main.cpp).

namespace {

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
