#include "utils/utils.hpp"

// Copies through terminators on purpose: callers splice stretches of known
// length and place the terminator themselves.
std::size_t tov_strncpy(char *dst, const char *src, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = src[i];
    return n;
}
