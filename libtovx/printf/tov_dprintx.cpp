/*
 * Prints lowercase hexadecimal without a prefix: 255 gives ff, count 2.
 */
#include "libtovx/printf/tov_printf_private.hpp"

int tov_dprintx(t_sink *sink, unsigned int n) {
    return tov_dprintul_base(sink, n, "0123456789abcdef");
}
