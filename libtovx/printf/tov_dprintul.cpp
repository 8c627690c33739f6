#include "libtovx/printf/tov_printf_private.hpp"

int tov_dprintul(int fd, unsigned long long n) {
    return tov_dprintul_base(fd, n, "0123456789");
}
