#include <cstdlib>

#include "input/display/wide/parts.hpp"

// The buffer the echo of a wide line is made in, kept from one line to the
// next unless a long line made it large.

namespace {

// The largest echo buffer kept from one line to the next.
constexpr std::size_t k_kept_out = std::size_t{64} * 1024;

struct t_wide_out {
    char *bytes;
    std::size_t capacity;
};

t_wide_out g_wide_out = {};

} // namespace

char *tov_wide_out(std::size_t size) {
    if (g_wide_out.capacity >= size)
        return g_wide_out.bytes;
    char *grown = static_cast<char *>(realloc(g_wide_out.bytes, size));
    if (grown == nullptr)
        return nullptr;
    g_wide_out.bytes = grown;
    g_wide_out.capacity = size;
    return grown;
}

void tov_wide_shrink(void) {
    // The echo of a long line is not kept for the rest of the session.
    if (g_wide_out.capacity <= k_kept_out)
        return;
    tov_wide_out_free();
}

void tov_wide_out_free(void) {
    free(g_wide_out.bytes);
    g_wide_out = t_wide_out{};
}
