#include "libtovx/libtovx.hpp"

char *tov_substr(const char *s, unsigned int start, std::size_t len) {
    if (s == nullptr)
        return nullptr;
    const std::size_t total = tov_strlen(s);
    const std::size_t from = start < total ? start : total;
    // Sized to what is copied, not to len: callers pass len as an upper bound.
    const std::size_t count = total - from < len ? total - from : len;
    auto *part = static_cast<char *>(tov_calloc(count + 1, 1));
    if (part == nullptr)
        return nullptr;
    for (std::size_t i = 0; i < count; ++i)
        part[i] = s[from + i];
    return part;
}
