#include <cstdlib>

#include "libtovx/libtovx.hpp"

void *tov_calloc(std::size_t nmemb, std::size_t size) {
    // The product is checked before malloc sees it: a wrapped size would hand
    // back a block far smaller than the caller goes on to fill.
    if (nmemb != 0 && nmemb * size / nmemb != size)
        return nullptr;
    void *block = std::malloc(nmemb * size);
    if (block == nullptr)
        return nullptr;
    tov_bzero(block, nmemb * size);
    return block;
}
