#pragma once

#include <cstdint>

// Whether a block handed to free really went back to the allocator. Under
// AddressSanitizer the sanitizer's allocator answers, its quarantine keeping
// freed blocks from being reused at once. Elsewhere the test allocator of
// tests/support/failing_alloc.hpp (which heap_probe.cpp puts into this
// program) marks the blocks a test watched as they are freed. When that allocator is itself
// replaced, as under valgrind, nothing can tell, and the tests that need the
// answer skip; valgrind's own leak and double-free checks cover them there.

#ifndef NAUTIL_FAILING_ALLOC
#define NAUTIL_FAILING_ALLOC 0
#endif
#include "support/failing_alloc.hpp"

#ifdef NAUTIL_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace nautil_test {

// Starts watching a live block for its free. Addresses are kept as
// integers, since the pointers are dead once freed.
inline std::uintptr_t watch(const void *block) {
#ifndef NAUTIL_TEST_ASAN
    alloc::watch(block);
#endif
    return reinterpret_cast<std::uintptr_t>(block);
}

// Whether frees can be observed in this run: a block of its own is watched
// and freed. The calls go through volatile pointers, so that the compiler
// cannot drop the pair.
inline bool heap_probe_active() {
#ifdef NAUTIL_TEST_ASAN
    return true;
#else
    static const bool active = [] {
        void *(*volatile get)(std::size_t) = &std::malloc;
        void (*volatile give_back)(void *) = &std::free;
        void *block = get(16);
        if (block == nullptr)
            return false;
        watch(block);
        give_back(block);
        const alloc::Watched *w = alloc::watch_of(block);
        return w != nullptr && w->freed;
    }();
    return active;
#endif
}

// True while the watched block at address is allocated and not yet freed;
// false when frees cannot be observed here.
inline bool heap_block_live(std::uintptr_t address) {
    const auto *block = reinterpret_cast<const void *>(address);
#ifdef NAUTIL_TEST_ASAN
    return __sanitizer_get_ownership(block) != 0;
#else
    if (!heap_probe_active())
        return false;
    const alloc::Watched *w = alloc::watch_of(block);
    return w == nullptr || !w->freed;
#endif
}

} // namespace nautil_test

#define NAUTIL_REQUIRE_HEAP_PROBE()                                                                \
    do {                                                                                           \
        if (!nautil_test::heap_probe_active())                                                     \
            GTEST_SKIP() << "frees cannot be observed: the test allocator is itself replaced in "  \
                            "this run (as valgrind does), whose own checks cover these frees";     \
    } while (0)
