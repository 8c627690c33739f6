#include "libtovx/printf/tov_printf_private.hpp"

int tov_dprintl_base(t_sink *sink, long long n, const char *base) {
    if (base == nullptr)
        return -1;
    if (n >= 0)
        return tov_dprintul_base(sink, static_cast<unsigned long long>(n), base);
    tov_putchar_fd_p(sink, '-');
    // Negated as unsigned: the most negative value has no positive twin.
    const int digits = tov_dprintul_base(sink, 0ull - static_cast<unsigned long long>(n), base);
    if (digits < 0)
        return -1;
    return 1 + digits;
}
