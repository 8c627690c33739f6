/*
 * Joins str before start, fill and str from stop on in one allocation.
 */
#include <cstdlib>

#include "libtovx/libtovx.hpp"
#include "utils/utils.hpp"

char *tov_strreplace(const char *str, const char *fill, std::size_t start, std::size_t stop) {
    std::size_t len = tov_strlen(str);
    std::size_t fill_len = tov_strlen(fill);
    // Relies on start <= stop <= len. Replacing [1, 3) of "abcd" by "xyz" takes 4 - 2 + 3 + 1 = 6
    // bytes.
    auto *out = static_cast<char *>(malloc(len - (stop - start) + fill_len + 1));
    if (out == nullptr)
        return nullptr;
    std::size_t at = tov_strncpy(out, str, start);
    at += tov_strncpy(out + at, fill, fill_len);
    at += tov_strncpy(out + at, str + stop, len - stop);
    out[at] = '\0';
    return out;
}
