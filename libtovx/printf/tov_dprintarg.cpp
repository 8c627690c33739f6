/*
 * Picks the printing routine for one conversion character and returns its count; the list comes by
 * pointer, so each argument read here moves the caller's position on.
 */
#include <cstdarg>

#include "libtovx/printf/tov_printf_private.hpp"

int tov_dprintarg(t_sink *sink, int arg, va_list *ap) {
    switch (arg) {
    case 'c':
        // A char passed through an ellipsis is promoted to int, so it must be read as int.
        return tov_putchar_fd_p(sink, static_cast<char>(va_arg(*ap, int)));
    case 's':
        return tov_putstr_fd_p(sink, va_arg(*ap, const char *));
    case 'p':
        return tov_dprintptr(sink, va_arg(*ap, void *));
    case 'd':
    case 'i':
        return tov_dprintl_base(sink, va_arg(*ap, int), "0123456789");
    case 'u':
        return tov_dprintul(sink, va_arg(*ap, unsigned int));
    case 'x':
        return tov_dprintx(sink, va_arg(*ap, unsigned int));
    case 'X':
        return tov_dprint_upperx(sink, va_arg(*ap, unsigned int));
    case '%':
        return tov_putchar_fd_p(sink, '%');
    case 'S':
        return tov_dprintstrtab(sink, va_arg(*ap, char **));
    default:
        return 0;
    }
}
