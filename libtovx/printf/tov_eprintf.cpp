/*
 * Formats a message to descriptor 2; a null format gives -1.
 */
#include <cstdarg>

#include "libtovx/libtovx.hpp"

int tov_eprintf(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    const int count = tov_vdprintf(2, format, ap);
    va_end(ap);
    return count;
}
