#include "libtovx/printf/tov_printf_private.hpp"

int tov_isarg(int c) {
    // The terminator counts, so that a scan of "%12" stops there.
    constexpr char k_conversions[] = "cspdiuxX%S";
    for (const char *conv = k_conversions; *conv != '\0'; ++conv)
        if (c == *conv)
            return 1;
    return c == '\0';
}
