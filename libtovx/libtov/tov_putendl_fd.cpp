/*
 * Writes s and then a newline, which an empty s still gets.
 */
#include "libtovx/libtovx.hpp"

void tov_putendl_fd(const char *s, int fd) {
    if (s == nullptr)
        return;
    tov_putstr_fd(s, fd);
    tov_putchar_fd('\n', fd);
}
