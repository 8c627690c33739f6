#include "libtovx/libtovx.hpp"

// Two-way string matching (Crochemore and Perrin): constant extra space and
// time linear in len plus the length of little, where the plain
// shift-by-one search would be quadratic on inputs like "aaa...ab".

namespace {

using byte = unsigned char;

// Start (minus one, wrapping) of the maximal suffix of needle under the
// byte order, or under the reverse order when reverse is set; *period gets
// the period of that suffix.
std::size_t maximal_suffix(const byte *needle, std::size_t len, bool reverse, std::size_t *period) {
    std::size_t ip = static_cast<std::size_t>(-1);
    std::size_t jp = 0;
    std::size_t k = 1;
    std::size_t p = 1;
    while (jp + k < len) {
        const byte a = needle[ip + k];
        const byte b = needle[jp + k];
        if (a == b) {
            if (k == p) {
                jp += p;
                k = 1;
            } else {
                ++k;
            }
        } else if (reverse ? a < b : a > b) {
            jp += k;
            k = 1;
            p = jp - ip;
        } else {
            ip = jp++;
            k = p = 1;
        }
    }
    *period = p;
    return ip;
}

bool same_bytes(const byte *a, const byte *b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

} // namespace

char *tov_strnstr(const char *big, const char *little, std::size_t len) {
    if (little == nullptr || little[0] == '\0')
        return const_cast<char *>(big);
    if (big == nullptr)
        return nullptr;
    std::size_t hay_len = 0;
    while (hay_len < len && big[hay_len] != '\0')
        ++hay_len;
    const std::size_t l = tov_strlen(little);
    if (l > hay_len)
        return nullptr;
    const auto *needle = reinterpret_cast<const byte *>(little);
    const auto *hay = reinterpret_cast<const byte *>(big);

    std::size_t p;
    std::size_t p_rev;
    std::size_t ms = maximal_suffix(needle, l, false, &p);
    const std::size_t ms_rev = maximal_suffix(needle, l, true, &p_rev);
    // The later of the two suffix starts is a critical factorisation; the +1
    // lets the wrapped -1 compare as the smallest.
    if (ms_rev + 1 > ms + 1) {
        ms = ms_rev;
        p = p_rev;
    }
    // A periodic needle lets a full match shift by its period and remember
    // the overlap already known to match.
    std::size_t mem0;
    if (same_bytes(needle, needle + p, ms + 1)) {
        mem0 = l - p;
    } else {
        mem0 = 0;
        p = (ms > l - ms - 1 ? ms : l - ms - 1) + 1;
    }
    std::size_t mem = 0;
    std::size_t pos = 0;
    while (pos + l <= hay_len) {
        const byte *h = hay + pos;
        std::size_t k = ms + 1 > mem ? ms + 1 : mem;
        while (k < l && needle[k] == h[k])
            ++k;
        if (k < l) {
            pos += k - ms;
            mem = 0;
            continue;
        }
        k = ms + 1;
        while (k > mem && needle[k - 1] == h[k - 1])
            --k;
        if (k <= mem)
            return const_cast<char *>(big + pos);
        pos += p;
        mem = mem0;
    }
    return nullptr;
}
