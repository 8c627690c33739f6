#pragma once

#include <cstdint>

// Whether a block handed to free really went back to the allocator can only be
// asked of AddressSanitizer's allocator, whose quarantine keeps freed blocks
// from being reused at once. Plain builds cannot tell, and the tests that need
// the answer skip there; the sanitizer build runs them.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NAUTIL_TEST_HEAP_PROBE 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define NAUTIL_TEST_HEAP_PROBE 1
#endif

#ifdef NAUTIL_TEST_HEAP_PROBE
#include <sanitizer/allocator_interface.h>
#endif

namespace nautil_test {

#ifdef NAUTIL_TEST_HEAP_PROBE
constexpr bool k_heap_probe = true;
#else
constexpr bool k_heap_probe = false;
#endif

// Addresses are kept as integers, since the pointers are dead once freed.
inline std::uintptr_t address_of(const void *p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

// True while the block at address is allocated and not yet freed.
inline bool heap_block_live(std::uintptr_t address) {
#ifdef NAUTIL_TEST_HEAP_PROBE
    return __sanitizer_get_ownership(reinterpret_cast<const void *>(address)) != 0;
#else
    static_cast<void>(address);
    return false;
#endif
}

} // namespace nautil_test

#define NAUTIL_REQUIRE_HEAP_PROBE()                                                                \
    do {                                                                                           \
        if (!nautil_test::k_heap_probe)                                                            \
            GTEST_SKIP() << "frees are observable only in the AddressSanitizer build";             \
    } while (0)
