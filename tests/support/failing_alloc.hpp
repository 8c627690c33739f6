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
// the replacement is itself replaced. Tests ask active() first. The same
// replacement can watch given blocks for their free (watch, watch_of).

#if defined(__SANITIZE_ADDRESS__)
#define NAUTIL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NAUTIL_TEST_ASAN 1
#endif
#endif
#ifdef NAUTIL_TEST_ASAN
#undef NAUTIL_FAILING_ALLOC
#define NAUTIL_FAILING_ALLOC 0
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

// Blocks watched for their release. free marks a watched block as freed, so
// a test can tell that a routine gave back the blocks it was handed even when
// a later allocation reuses an address, which the live list cannot.
constexpr std::size_t k_max_watched = 4096;

struct Watched {
    const void *block;
    bool freed;
};

inline Watched watched[k_max_watched];
inline std::size_t watched_count = 0;

inline void watch(const void *block) {
    if (watched_count < k_max_watched)
        watched[watched_count++] = {block, false};
}

// The latest watch of block; nullptr when it was never watched.
inline Watched *watch_of(const void *block) {
    for (std::size_t i = watched_count; i-- > 0;)
        if (watched[i].block == block)
            return &watched[i];
    return nullptr;
}

inline void note_free(const void *block) {
    if (Watched *w = watch_of(block))
        w->freed = true;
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

// Why active() is false, for the message of a test that skips.
inline const char *inactive_reason() {
#ifdef NAUTIL_TEST_ASAN
    return "AddressSanitizer owns the allocator in this build, so no allocation can be made "
           "to fail";
#else
    return "the test allocator is itself replaced in this run (as valgrind does), so no "
           "allocation can be made to fail";
#endif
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
    if (nautil_test::alloc::watched_count != 0 && ptr != nullptr)
        nautil_test::alloc::note_free(ptr);
    __libc_free(ptr);
}
}
#endif
