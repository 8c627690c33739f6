/*
 * Passes the conversion character to tov_dprintarg after stepping over digits: "%12d" prints like
 * "%d".
 */
#include <cstdarg>

#include "libtovx/libtovx.hpp"
#include "libtovx/printf/tov_printf_private.hpp"

int tov_dprintflag(t_sink *sink, const char *flag, va_list *ap) {
    if (tov_skipflag(flag) == 0)
        return -1;
    ++flag;
    while (tov_isdigit(*flag))
        ++flag;
    return tov_dprintarg(sink, *flag, ap);
}
