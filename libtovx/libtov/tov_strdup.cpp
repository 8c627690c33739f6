/*
 * Copies s into a new block; an empty s gives an empty string, not nullptr.
 */
#include "libtovx/libtovx.hpp"

char *tov_strdup(const char *s) {
    if (s == nullptr)
        return nullptr;
    const std::size_t len = tov_strlen(s);
    // The byte past len is never written: the zero fill makes it the terminator.
    auto *copy = static_cast<char *>(tov_calloc(len + 1, 1));
    if (copy == nullptr)
        return nullptr;
    for (std::size_t i = 0; i < len; ++i)
        copy[i] = s[i];
    return copy;
}
