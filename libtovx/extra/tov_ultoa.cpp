#include "libtovx/libtovx.hpp"

// The base helpers are copied here, not shared with the formatted output,
// because this object module must link against nothing but tov_calloc and
// tov_strlen.

namespace {

// No local arrays here (a table of seen bytes would be the obvious choice),
// so that a stack protector cannot add a dependency on __stack_chk_fail.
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

char *tov_ultoa_base(unsigned long long n, const char *base) {
    if (base == nullptr)
        return nullptr;
    const std::size_t radix = base_size(base);
    if (radix == 0)
        return nullptr;
    const std::size_t digits = str_size(n, radix) - 1;
    auto *text = static_cast<char *>(tov_calloc(digits + 1, 1));
    if (text == nullptr)
        return nullptr;
    // Filled from the least significant end; the zero fill terminates it.
    for (std::size_t i = digits; i > 0; --i) {
        text[i - 1] = base[n % radix];
        n /= radix;
    }
    return text;
}
