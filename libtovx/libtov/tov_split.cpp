#include <cstdlib>

#include "libtovx/libtovx.hpp"

namespace {

// The separator runs stop at the terminator too, so that c = 0 cannot walk
// past the end of s.
const char *skip_separators(const char *s, char c) {
    while (*s != '\0' && *s == c)
        ++s;
    return s;
}

const char *skip_word(const char *s, char c) {
    while (*s != '\0' && *s != c)
        ++s;
    return s;
}

std::size_t seglen(const char *s, char c) {
    std::size_t count = 0;
    s = skip_separators(s, c);
    while (*s != '\0') {
        ++count;
        s = skip_separators(skip_word(s, c), c);
    }
    return count;
}

char **segsplitter(char **tab, const char *s, char c, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const char *start = skip_separators(s, c);
        s = skip_word(start, c);
        tab[i] = tov_substr(start, 0, static_cast<std::size_t>(s - start));
        if (tab[i] == nullptr)
            return static_cast<char **>(tov_cancel(tab, i));
    }
    return tab;
}

} // namespace

char **tov_split(const char *s, char c) {
    if (s == nullptr)
        return nullptr;
    const std::size_t count = seglen(s, c);
    auto **tab = static_cast<char **>(tov_calloc(count + 1, sizeof(char *)));
    if (tab == nullptr)
        return nullptr;
    return segsplitter(tab, s, c, count);
}

void *tov_cancel(char **tab, std::size_t len) {
    if (tab == nullptr)
        return nullptr;
    for (std::size_t i = 0; i < len; ++i)
        std::free(tab[i]);
    std::free(tab);
    return nullptr;
}
