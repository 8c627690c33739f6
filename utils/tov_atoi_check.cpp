#include "libtovx/libtovx.hpp"
#include "utils/utils.hpp"

namespace {

constexpr long long k_int_max = 2147483647LL;

int is_blank(char c) {
    return c == ' ' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\v';
}

} // namespace

// A text with neither sign nor digits passes: only a bad character, a bare
// sign or a value outside int fails.
int tov_atoi_check(const char *nptr) {
    std::size_t i = 0;
    while (is_blank(nptr[i]))
        ++i;
    int negative = 0;
    std::size_t sign = 0;
    if (nptr[i] == '+' || nptr[i] == '-') {
        negative = nptr[i] == '-';
        sign = 1;
        ++i;
    }
    // The magnitude stops growing one past the limit, so it never overflows.
    const long long limit = negative ? k_int_max + 1 : k_int_max;
    long long value = 0;
    std::size_t digits = 0;
    while (tov_isdigit(nptr[i])) {
        value = value * 10 + (nptr[i] - '0');
        if (value > limit)
            return 0;
        ++i;
        ++digits;
    }
    if (nptr[i] != '\0')
        return 0;
    if (sign && digits == 0)
        return 0;
    return 1;
}
