#include "libtovx/libtovx.hpp"

char *tov_strndup(const char *src, std::size_t n) {
    if (src == nullptr || src[0] == '\0')
        return nullptr;
    // Sized to the bytes copied rather than to n + 1, which would wrap to 0
    // for n = SIZE_MAX and waste memory whenever src is shorter than n.
    std::size_t len = 0;
    while (len < n && src[len] != '\0')
        ++len;
    auto *copy = static_cast<char *>(tov_calloc(len + 1, 1));
    if (copy == nullptr)
        return nullptr;
    for (std::size_t i = 0; i < len; ++i)
        copy[i] = src[i];
    return copy;
}
