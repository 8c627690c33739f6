#include <cstdlib>

#include "libtovx/libtovx.hpp"

char *tov_strfjoin(char *s1, char *s2) {
    char *joined = tov_strjoin(s1 != nullptr ? s1 : "", s2 != nullptr ? s2 : "");
    // On failure the caller keeps both inputs and decides what to free.
    if (joined == nullptr)
        return nullptr;
    std::free(s1);
    if (s2 != s1)
        std::free(s2);
    return joined;
}
