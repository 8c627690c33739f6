/*
 * The sixteen digits, capitals included, set both radix and letter case.
 */
#include "libtovx/printf/tov_printf_private.hpp"

int tov_dprint_upperx(int fd, unsigned int n) {
    return tov_dprintul_base(fd, n, "0123456789ABCDEF");
}
