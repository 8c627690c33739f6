/*
 * Compares up to n bytes and gives the difference of the first pair that differs, or 0.
 */
#include "libtovx/libtovx.hpp"

int tov_strncmp(const char *s1, const char *s2, std::size_t n) {
    if (n == 0)
        return 0;
    // A null text compares as an empty one.
    const auto *a = reinterpret_cast<const unsigned char *>(s1 != nullptr ? s1 : "");
    const auto *b = reinterpret_cast<const unsigned char *>(s2 != nullptr ? s2 : "");
    std::size_t i = 0;
    // i stops at n - 1 at the latest, so the subtraction reads no byte past the n-th: n = 3 reads
    // indexes 0 to 2.
    while (i + 1 < n && a[i] == b[i] && a[i] != '\0')
        ++i;
    return a[i] - b[i];
}
