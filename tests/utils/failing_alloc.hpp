#pragma once

#include <cstddef>
#include <cstdlib>

// Allocation failure on demand, for the tests of failure paths. Include this
// header in exactly one source file of a test program: it replaces malloc,
// calloc, realloc and free for the whole program, forwarding to the C
// library. While a window is open it counts the allocations, makes the one
// asked for fail, and remembers every block still live, so that a test can
// tell that a failed call freed what it made. Under AddressSanitizer the
// allocator belongs to the sanitizer and nothing is replaced; under valgrind
// the replacement is itself replaced. Tests ask active() first.

#if defined(__SANITIZE_ADDRESS__)
#define NAUTIL_FAILING_ALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NAUTIL_FAILING_ALLOC 0
#endif
#endif
#ifndef NAUTIL_FAILING_ALLOC
#define NAUTIL_FAILING_ALLOC 1
#endif

namespace nautil_test::alloc {

constexpr std::size_t k_max_live = 4096;

struct Window {
    bool open = false;
    long fail_at = -1; // index of the allocation that fails; -1 for none
    long made = 0;     // allocations asked for while the window is open
    void *live[k_max_live] = {};
    std::size_t live_count = 0;
};

inline Window window;

inline void remember(void *p) {
    if (p != nullptr && window.live_count < k_max_live)
        window.live[window.live_count++] = p;
}

inline void forget(void *p) {
    for (std::size_t i = 0; i < window.live_count; ++i) {
        if (window.live[i] == p) {
            window.live[i] = window.live[--window.live_count];
            return;
        }
    }
}

// True when this allocation is the one that must fail.
inline bool must_fail() {
    if (!window.open)
        return false;
    return window.made++ == window.fail_at;
}

inline void open(long fail_at) {
    window.fail_at = fail_at;
    window.made = 0;
    window.live_count = 0;
    window.open = true;
}

inline void close() {
    window.open = false;
}

// Whether a failure asked for really happens here. Called through a volatile
// pointer so that the compiler cannot drop the probe.
inline bool active() {
    void *(*volatile probe)(std::size_t) = &std::malloc;
    open(0);
    void *p = probe(1);
    close();
    std::free(p);
    return p == nullptr;
}

// Runs call with allocation k failing, for k = 0, 1, ... until a run makes
// every allocation it asks for; check receives the result, whether an
// allocation failed in that run and the number of blocks left live.
template <typename Call, typename Check> void each_failure(Call call, Check check) {
    for (long k = 0;; ++k) {
        open(k);
        auto result = call();
        close();
        bool failed = window.made > k;
        check(result, failed, window.live_count, k);
        if (!failed)
            return;
    }
}

} // namespace nautil_test::alloc

#if NAUTIL_FAILING_ALLOC
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t nmemb, std::size_t size);
void *__libc_realloc(void *ptr, std::size_t size);
void __libc_free(void *ptr);

void *malloc(std::size_t size) noexcept {
    using namespace nautil_test::alloc;
    if (must_fail())
        return nullptr;
    void *p = __libc_malloc(size);
    if (window.open)
        remember(p);
    return p;
}

void *calloc(std::size_t nmemb, std::size_t size) noexcept {
    using namespace nautil_test::alloc;
    if (must_fail())
        return nullptr;
    void *p = __libc_calloc(nmemb, size);
    if (window.open)
        remember(p);
    return p;
}

void *realloc(void *ptr, std::size_t size) noexcept {
    using namespace nautil_test::alloc;
    if (must_fail())
        return nullptr;
    void *p = __libc_realloc(ptr, size);
    if (window.open && p != nullptr) {
        forget(ptr);
        remember(p);
    }
    return p;
}

void free(void *ptr) noexcept {
    if (nautil_test::alloc::window.open)
        nautil_test::alloc::forget(ptr);
    __libc_free(ptr);
}
}
#endif
