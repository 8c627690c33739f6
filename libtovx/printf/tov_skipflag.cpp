/*
 * Measures the conversion at str: "%5d" gives 3, ordinary text 0, and a lone final '%' -1.
 */
#include "libtovx/libtovx.hpp"
#include "libtovx/printf/tov_printf_private.hpp"

int tov_skipflag(const char *str) {
    if (str[0] != '%')
        return 0;
    if (str[1] == '\0')
        return -1;
    int digits = 0;
    while (tov_isdigit(str[1 + digits]))
        ++digits;
    if (!tov_isarg(str[1 + digits]))
        return 0;
    return 2 + digits;
}
