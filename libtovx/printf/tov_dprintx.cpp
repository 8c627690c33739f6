#include "libtovx/printf/tov_printf_private.hpp"

int tov_dprintx(int fd, unsigned int n) {
    return tov_dprintul_base(fd, n, "0123456789abcdef");
}
