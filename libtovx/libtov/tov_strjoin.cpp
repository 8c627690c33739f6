/*
 * Measures both strings, then copies them end to end into one block of the exact size.
 */
#include "libtovx/libtovx.hpp"

char *tov_strjoin(const char *s1, const char *s2) {
    if (s1 == nullptr || s2 == nullptr)
        return nullptr;
    const std::size_t len1 = tov_strlen(s1);
    const std::size_t len2 = tov_strlen(s2);
    auto *joined = static_cast<char *>(tov_calloc(len1 + len2 + 1, 1));
    if (joined == nullptr)
        return nullptr;
    for (std::size_t i = 0; i < len1; ++i)
        joined[i] = s1[i];
    // "ab" and "c" fill indexes 0 to 2, and index 3 stays zero as the terminator.
    for (std::size_t i = 0; i < len2; ++i)
        joined[len1 + i] = s2[i];
    return joined;
}
