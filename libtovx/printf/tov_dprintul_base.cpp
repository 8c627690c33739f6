#include "libtovx/libtovx.hpp"
#include "libtovx/printf/tov_printf_private.hpp"

// The base helpers have twins in the object module tov_ultoa, which may link
// against nothing of this folder.

namespace {

int has_repeat(const char *str) {
    for (std::size_t i = 0; str[i] != '\0'; ++i) {
        // Only 255 distinct non-NUL bytes exist, so a longer text repeats one;
        // this also keeps the check bounded on long input.
        if (i == 255)
            return 1;
        for (std::size_t j = 0; j < i; ++j)
            if (str[j] == str[i])
                return 1;
    }
    return 0;
}

std::size_t base_size(const char *base) {
    const std::size_t len = tov_strlen(base);
    if (len < 2 || has_repeat(base))
        return 0;
    return len;
}

std::size_t str_size(unsigned long long n, std::size_t base_size) {
    if (n == 0)
        return 2;
    std::size_t size = 1;
    for (; n != 0; n /= base_size)
        ++size;
    return size;
}

} // namespace

int tov_dprintul_base(t_sink *sink, unsigned long long n, const char *base) {
    if (base == nullptr)
        return -1;
    const std::size_t radix = base_size(base);
    if (radix == 0)
        return -1;
    const std::size_t digits = str_size(n, radix) - 1;
    // Most significant digit first: filled from the end. Base two gives the
    // most digits, one per bit.
    char text[sizeof(n) * 8];
    for (std::size_t i = digits; i-- > 0; n /= radix)
        text[i] = base[n % radix];
    tov_sink_copy(sink, text, digits);
    return static_cast<int>(digits);
}
