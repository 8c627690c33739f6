/*
 * Scans str for c and gives 1 or 0, a null str holding nothing.
 */
#include "libtovx/libtovx.hpp"

int tov_is_in(const char *str, char c) {
    if (str == nullptr)
        return 0;
    // The terminator ends the scan before it is compared, so c = 0 gives 0.
    for (; *str != '\0'; ++str)
        if (*str == c)
            return 1;
    return 0;
}
