#include "libtovx/libtovx.hpp"

int tov_atoi(const char *nptr) {
    if (nptr == nullptr)
        return 0;
    while (*nptr == ' ' || (*nptr >= '\t' && *nptr <= '\r'))
        ++nptr;
    bool negative = false;
    if (*nptr == '+' || *nptr == '-') {
        negative = *nptr == '-';
        ++nptr;
    }
    // Accumulated unsigned so that the wrap past INT_MAX is defined, then read
    // back as int (modulo 2^32).
    unsigned int value = 0;
    while (tov_isdigit(*nptr)) {
        value = value * 10 + static_cast<unsigned int>(*nptr - '0');
        ++nptr;
    }
    if (negative)
        value = 0u - value;
    return static_cast<int>(value);
}
