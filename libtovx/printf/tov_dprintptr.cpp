#include <cstdint>

#include "libtovx/printf/tov_printf_private.hpp"

int tov_dprintptr(int fd, void *ptr) {
    if (ptr == nullptr)
        return tov_putstr_fd_p(fd, "(nil)");
    tov_putstr_fd_p(fd, "0x");
    const int digits =
        tov_dprintul_base(fd, reinterpret_cast<std::uintptr_t>(ptr), "0123456789abcdef");
    if (digits < 0)
        return -1;
    return 2 + digits;
}
