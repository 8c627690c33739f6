// Allocation failure on demand for the shell binary of the reliability tests.
// The binary is linked with --wrap=malloc,--wrap=calloc,--wrap=realloc, so
// only the calls that nautil's own objects make arrive here; Readline, the C
// and C++ libraries and the sanitizer runtimes keep the real allocator.
//
// NAUTIL_FAIL_AT=N makes the N-th allocation fail (counting from 1);
// NAUTIL_FAIL_MODE=once fails that one alone, NAUTIL_FAIL_MODE=from fails it
// and every later one. The count lives in a shared mapping, so the shell and
// every child it forks draw from one sequence: in "once" mode exactly one
// allocation fails across the whole process tree. Each injected failure
// appends one line to the file named by NAUTIL_FAIL_LOG: the names of the
// functions on the stack of the failed call, innermost first, "?" where a
// frame has no exported name.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

extern "C" {
void *__real_malloc(std::size_t size);
void *__real_calloc(std::size_t nmemb, std::size_t size);
void *__real_realloc(void *ptr, std::size_t size);
void *__wrap_malloc(std::size_t size);
void *__wrap_calloc(std::size_t nmemb, std::size_t size);
void *__wrap_realloc(void *ptr, std::size_t size);
}

namespace {

enum class Mode { off, once, from };

constexpr int k_max_frames = 48;
constexpr std::size_t k_record_size = 4096;

struct Shared {
    std::atomic<long> made;
};

Mode g_mode = Mode::off;
long g_fail_at = 0;
const char *g_log = nullptr;
Shared *g_shared = nullptr;

long parse_count(const char *text) {
    if (text == nullptr)
        return 0;
    char *end = nullptr;
    long value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value > 0 ? value : 0;
}

// Runs before main, so before any allocation of nautil's and before any fork.
__attribute__((constructor)) void set_up() {
    g_fail_at = parse_count(std::getenv("NAUTIL_FAIL_AT"));
    const char *mode = std::getenv("NAUTIL_FAIL_MODE");
    if (g_fail_at > 0)
        g_mode = mode != nullptr && std::strcmp(mode, "from") == 0 ? Mode::from : Mode::once;
    g_log = std::getenv("NAUTIL_FAIL_LOG");
    void *page =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page != MAP_FAILED)
        g_shared = new (page) Shared{};
    // The first backtrace loads the unwinder; better here than inside a
    // failing call.
    void *frames[1];
    backtrace(frames, 1);
}

void append(char *record, std::size_t &len, const char *text) {
    while (*text != '\0' && len + 2 < k_record_size)
        record[len++] = *text++;
}

// The exported function that holds address, or "?". A return address can sit
// just past the end of a function whose last instruction is a call.
const char *function_at(void *address) {
    const void *inside = static_cast<const char *>(address) - 1;
    Dl_info info;
    void *extra = nullptr;
    if (dladdr1(inside, &info, &extra, RTLD_DL_SYMENT) == 0 || info.dli_sname == nullptr ||
        extra == nullptr)
        return "?";
    const auto *symbol = static_cast<const ElfW(Sym) *>(extra);
    auto offset =
        reinterpret_cast<std::uintptr_t>(inside) - reinterpret_cast<std::uintptr_t>(info.dli_saddr);
    return offset < symbol->st_size ? info.dli_sname : "?";
}

void record_failure(void *caller) {
    if (g_log == nullptr)
        return;
    void *frames[k_max_frames];
    int count = backtrace(frames, k_max_frames);
    int first = 0;
    while (first < count && frames[first] != caller)
        ++first;
    if (first == count)
        first = 0;
    char record[k_record_size];
    std::size_t len = 0;
    for (int i = first; i < count; ++i) {
        if (i > first)
            append(record, len, " ");
        append(record, len, function_at(frames[i]));
    }
    record[len++] = '\n';
    int fd = open(g_log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // One write per record: with O_APPEND the records of concurrent
    // processes do not interleave.
    if (write(fd, record, len) < 0) {
        close(fd);
        return;
    }
    close(fd);
}

bool must_fail(void *caller) {
    if (g_mode == Mode::off || g_shared == nullptr)
        return false;
    long n = g_shared->made.fetch_add(1) + 1;
    bool fail = g_mode == Mode::once ? n == g_fail_at : n >= g_fail_at;
    if (fail)
        record_failure(caller);
    return fail;
}

} // namespace

__attribute__((noinline)) void *__wrap_malloc(std::size_t size) {
    if (must_fail(__builtin_return_address(0)))
        return nullptr;
    return __real_malloc(size);
}

__attribute__((noinline)) void *__wrap_calloc(std::size_t nmemb, std::size_t size) {
    if (must_fail(__builtin_return_address(0)))
        return nullptr;
    return __real_calloc(nmemb, size);
}

__attribute__((noinline)) void *__wrap_realloc(void *ptr, std::size_t size) {
    if (must_fail(__builtin_return_address(0)))
        return nullptr;
    return __real_realloc(ptr, size);
}
