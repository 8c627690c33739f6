/*
 * Prints an unsigned number in decimal through the shared base routine.
 */
#include "libtovx/printf/tov_printf_private.hpp"

int tov_dprintul(t_sink *sink, unsigned long long n) {
    return tov_dprintul_base(sink, n, "0123456789");
}
