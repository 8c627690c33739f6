#include "libtovx/libtovx.hpp"

char *tov_substr(const char *s, unsigned int start, std::size_t len) {
    if (s == nullptr)
        return nullptr;
    // Bounded scans instead of the length of all of s: the splitters cut
    // word after word out of one long text, and measuring the rest of it for
    // every word would make them quadratic.
    std::size_t from = 0;
    while (from < start && s[from] != '\0')
        ++from;
    std::size_t count = 0;
    while (count < len && s[from + count] != '\0')
        ++count;
    auto *part = static_cast<char *>(tov_calloc(count + 1, 1));
    if (part == nullptr)
        return nullptr;
    for (std::size_t i = 0; i < count; ++i)
        part[i] = s[from + i];
    return part;
}
