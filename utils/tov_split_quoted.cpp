#include <cstdlib>
#include <cstring>

#include "libtovx/libtovx.hpp"
#include "utils/tov_quote_scan.hpp"
#include "utils/utils.hpp"

namespace {

// Copies the word itself rather than through tov_substr, which measures the
// whole rest of the text on every call and would make splitting quadratic.
char *copy_word(const char *word, std::size_t len) {
    auto *out = static_cast<char *>(malloc(len + 1));
    if (out == nullptr)
        return nullptr;
    memcpy(out, word, len);
    out[len] = '\0';
    return out;
}

char **segsplitter(char **tab, const char *s, char c, std::size_t count) {
    t_scan scan = {s, 0, 0};
    for (std::size_t word = 0; word < count; ++word) {
        tov_scan_skip_separators(&scan, c);
        std::size_t start = scan.i;
        tov_scan_skip_word(&scan, c);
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
        tov_scan_skip_separators(&scan, c);
        // Trailing separators lead to the terminator and must not count as a word.
        if (str[scan.i] != '\0')
            ++count;
        tov_scan_skip_word(&scan, c);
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
    return segsplitter(tab, s, c, count);
}
