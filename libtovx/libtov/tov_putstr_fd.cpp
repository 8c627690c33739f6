/*
 * Hands the bytes of s to tov_putchar_fd one by one, the terminator excluded.
 */
#include "libtovx/libtovx.hpp"

void tov_putstr_fd(const char *s, int fd) {
    if (s == nullptr)
        return;
    while (*s != '\0')
        tov_putchar_fd(*s++, fd);
}
