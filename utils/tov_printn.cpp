/*
 * Writes at most n characters to descriptor 1, one at a time.
 */
#include "libtovx/libtovx.hpp"

void tov_printn(const char *str, std::size_t n) {
    if (str == nullptr)
        return;
    for (std::size_t i = 0; i < n && str[i] != '\0'; ++i)
        tov_putchar_fd(str[i], 1);
}
