#include <cstdlib>

#include "libtovx/libtovx.hpp"
#include "utils/utils.hpp"

namespace {

// A scan over str that knows the quote state of the position it stands on.
struct t_scan {
    const char *str;
    std::size_t i;
    int q; // quote state of position i
};

void scan_next(t_scan *scan) {
    scan->q = tov_quote_step(scan->q, scan->str[scan->i]);
    ++scan->i;
}

// Passes over unquoted separators and over anything quoted. With the
// separators the callers use this is exactly a run of unquoted separators.
void skip_separators(t_scan *scan, char c) {
    while (scan->str[scan->i] != '\0' && (scan->str[scan->i] == c || scan->q != 0))
        scan_next(scan);
}

// Stops at the next unquoted separator or at the terminator.
void skip_word(t_scan *scan, char c) {
    while (scan->str[scan->i] != '\0' && (scan->str[scan->i] != c || scan->q != 0))
        scan_next(scan);
}

// Copies the word itself rather than through tov_substr, which measures the
// whole rest of the text on every call and would make splitting quadratic.
char *copy_word(const char *word, std::size_t len) {
    auto *out = static_cast<char *>(malloc(len + 1));
    if (out == nullptr)
        return nullptr;
    tov_strncpy(out, word, len);
    out[len] = '\0';
    return out;
}

char **tov_segsplitter(char **tab, const char *s, char c, std::size_t count) {
    t_scan scan = {s, 0, 0};
    for (std::size_t word = 0; word < count; ++word) {
        skip_separators(&scan, c);
        std::size_t start = scan.i;
        skip_word(&scan, c);
        tab[word] = copy_word(s + start, scan.i - start);
        if (tab[word] == nullptr)
            return static_cast<char **>(tov_cancel(tab, word));
    }
    return tab;
}

} // namespace

std::size_t tov_seglen_quoted(const char *str, char c) {
    t_scan scan = {str, 0, 0};
    std::size_t count = 0;
    while (str[scan.i] != '\0') {
        skip_separators(&scan, c);
        if (str[scan.i] != '\0')
            ++count;
        skip_word(&scan, c);
    }
    return count;
}

char **tov_split_quoted(const char *s, char c) {
    if (s == nullptr)
        return nullptr;
    std::size_t count = tov_seglen_quoted(s, c);
    auto *tab = static_cast<char **>(malloc((count + 1) * sizeof(char *)));
    if (tab == nullptr)
        return nullptr;
    tab[count] = nullptr;
    return tov_segsplitter(tab, s, c, count);
}
