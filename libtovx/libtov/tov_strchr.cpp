/*
 * Finds the first byte of s equal to c, cut to char.
 */
#include "libtovx/libtovx.hpp"

char *tov_strchr(const char *s, int c) {
    if (s == nullptr)
        return nullptr;
    const char wanted = static_cast<char>(c);
    // Compared before the end test, so c = 0 finds the terminator.
    while (*s != wanted) {
        if (*s == '\0')
            return nullptr;
        ++s;
    }
    return const_cast<char *>(s);
}
