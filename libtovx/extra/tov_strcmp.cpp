#include "libtovx/libtovx.hpp"

int tov_strcmp(const char *s1, const char *s2) {
    // Signed on purpose: the environment store's order depends on bytes of
    // 0x80 and above sorting before ASCII. A null text compares as empty.
    const auto *a = reinterpret_cast<const signed char *>(s1 != nullptr ? s1 : "");
    const auto *b = reinterpret_cast<const signed char *>(s2 != nullptr ? s2 : "");
    std::size_t i = 0;
    while (a[i] == b[i] && a[i] != '\0')
        ++i;
    return a[i] - b[i];
}
