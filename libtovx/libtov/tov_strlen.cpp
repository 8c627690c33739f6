/*
 * Counts the bytes before the terminator, testing them one at a time.
 */
#include "libtovx/libtovx.hpp"

std::size_t tov_strlen(const char *s) {
    if (s == nullptr)
        return 0;
    std::size_t len = 0;
    while (s[len] != '\0')
        ++len;
    return len;
}
