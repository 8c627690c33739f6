#include "libtovx/printf/tov_printf_private.hpp"

int tov_putstr_fd_p(int fd, const char *str) {
    if (str == nullptr)
        str = "(null)";
    int count = 0;
    for (; str[count] != '\0'; ++count)
        tov_putchar_fd_p(fd, str[count]);
    return count;
}
