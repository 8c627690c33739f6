/*
 * Zeroes n bytes at s through tov_memset; n = 0 touches nothing.
 */
#include "libtovx/libtovx.hpp"

void tov_bzero(void *s, std::size_t n) {
    tov_memset(s, 0, n);
}
