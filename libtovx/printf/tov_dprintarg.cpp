#include <cstdarg>

#include "libtovx/printf/tov_printf_private.hpp"

int tov_dprintarg(int fd, int arg, va_list *ap) {
    switch (arg) {
    case 'c':
        return tov_putchar_fd_p(fd, static_cast<char>(va_arg(*ap, int)));
    case 's':
        return tov_putstr_fd_p(fd, va_arg(*ap, const char *));
    case 'p':
        return tov_dprintptr(fd, va_arg(*ap, void *));
    case 'd':
    case 'i':
        return tov_dprintl_base(fd, va_arg(*ap, int), "0123456789");
    case 'u':
        return tov_dprintul(fd, va_arg(*ap, unsigned int));
    case 'x':
        return tov_dprintx(fd, va_arg(*ap, unsigned int));
    case 'X':
        return tov_dprint_upperx(fd, va_arg(*ap, unsigned int));
    case '%':
        return tov_putchar_fd_p(fd, '%');
    case 'S':
        return tov_dprintstrtab(fd, va_arg(*ap, char **));
    default:
        return 0;
    }
}
