#include "libtovx/libtovx.hpp"

namespace {

std::size_t nb_digit(unsigned int magnitude) {
    std::size_t digits = 1;
    while (magnitude >= 10) {
        magnitude /= 10;
        ++digits;
    }
    return digits;
}

} // namespace

char *tov_itoa(int n) {
    if (n == 0)
        return tov_strdup("0");
    // Negated as unsigned so that INT_MIN has a magnitude at all.
    const unsigned int magnitude =
        n < 0 ? 0u - static_cast<unsigned int>(n) : static_cast<unsigned int>(n);
    const std::size_t len = nb_digit(magnitude) + (n < 0 ? 1 : 0);
    auto *text = static_cast<char *>(tov_calloc(len + 1, 1));
    if (text == nullptr)
        return nullptr;
    if (n < 0)
        text[0] = '-';
    unsigned int rest = magnitude;
    for (std::size_t i = len; rest != 0; --i) {
        text[i - 1] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    return text;
}
