#pragma once

#include <cstddef>
#include <cstdlib>

#include "libtovx/libtovx.hpp"

// A tov_calloc in place of the library's: the same routine, which can be told
// to fail its n-th call from now. The header defines the routine itself, so
// exactly one source file of a test program includes it, and only a program
// that wants its allocations to fail links it.
namespace nautil_test {

// The calls left until the one that fails; 0 once it has failed, or when no
// failure is due.
inline int calls_until_failure = 0;

// Makes the n-th call of tov_calloc from now fail; 0 makes none fail.
inline void fail_allocation(int n) {
    calls_until_failure = n;
}

} // namespace nautil_test

extern "C" void *tov_calloc(std::size_t nmemb, std::size_t size) {
    int &calls = nautil_test::calls_until_failure;
    if (calls > 0 && --calls == 0)
        return nullptr;
    if (nmemb != 0 && nmemb * size / nmemb != size)
        return nullptr;
    void *block = malloc(nmemb * size);
    if (block != nullptr)
        tov_bzero(block, nmemb * size);
    return block;
}
