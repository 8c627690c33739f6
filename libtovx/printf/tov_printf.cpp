/*
 * Both functions wrap their arguments in a va_list for tov_vdprintf, which works on its own copy;
 * va_end stays here.
 */
#include <cstdarg>

#include "libtovx/libtovx.hpp"

int tov_printf(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    const int count = tov_vdprintf(1, format, ap);
    va_end(ap);
    return count;
}

int tov_dprintf(int fd, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    const int count = tov_vdprintf(fd, format, ap);
    va_end(ap);
    return count;
}
