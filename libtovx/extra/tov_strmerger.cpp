#include <cstdarg>

#include "libtovx/libtovx.hpp"

char *tov_strmerger(std::size_t n, ...) {
    if (n < 2)
        return nullptr;
    // Measured first and built once, rather than joined pairwise into a
    // growing text that is copied again at every step.
    va_list ap;
    va_start(ap, n);
    va_list measure;
    va_copy(measure, ap);
    std::size_t total = 0;
    bool has_null = false;
    for (std::size_t i = 0; i < n; ++i) {
        const char *piece = va_arg(measure, const char *);
        if (piece == nullptr)
            has_null = true;
        total += tov_strlen(piece);
    }
    va_end(measure);
    char *merged = nullptr;
    if (!has_null)
        merged = static_cast<char *>(tov_calloc(total + 1, 1));
    if (merged != nullptr) {
        std::size_t at = 0;
        for (std::size_t i = 0; i < n; ++i)
            for (const char *piece = va_arg(ap, const char *); *piece != '\0'; ++piece)
                merged[at++] = *piece;
    }
    va_end(ap);
    return merged;
}
