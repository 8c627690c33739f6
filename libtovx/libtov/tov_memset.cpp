/*
 * Fills n bytes at s with the low byte of c: 0x141 stores 0x41.
 */
#include "libtovx/libtovx.hpp"

void *tov_memset(void *s, int c, std::size_t n) {
    auto *bytes = static_cast<unsigned char *>(s);
    const auto value = static_cast<unsigned char>(c);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = value;
    return s;
}
