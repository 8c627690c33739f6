/*
 * Prints a pointer as 0x and lowercase hexadecimal, or (nil) for null; address 255 gives 0xff,
 * count 4.
 */
#include <cstdint>

#include "libtovx/printf/tov_printf_private.hpp"

int tov_dprintptr(t_sink *sink, void *ptr) {
    if (ptr == nullptr)
        return tov_putstr_fd_p(sink, "(nil)");
    tov_putstr_fd_p(sink, "0x");
    const int digits =
        tov_dprintul_base(sink, reinterpret_cast<std::uintptr_t>(ptr), "0123456789abcdef");
    if (digits < 0)
        return -1;
    return 2 + digits;
}
