#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>

#include "input/rl_load.hpp"

#include "input/display/readline.hpp"
#include "libtovx/libtovx.hpp"

// Readline's output off a terminal goes into a stream of the shell's own,
// which the shell writes out: one write a line instead of one for each of
// Readline's flushes, and a write that a signal breaks off goes on instead
// of losing its bytes.

namespace {

constexpr std::size_t k_out_size = std::size_t{64} * 1024;

struct t_out {
    FILE *stream;
    bool discard; // Readline's writes are dropped
    // Readline's writes are captured into a memory stream of the shell's,
    // which Readline never sees: its stream stays this one.
    FILE *sink;
    bool capture_failed; // memory ran short on the way
    char *captured;
    std::size_t captured_len;
    std::size_t len;
    char bytes[k_out_size];
};

t_out g_rl_out = {};

void out_flush() {
    if (g_rl_out.len == 0)
        return;
    struct iovec part = {g_rl_out.bytes, g_rl_out.len};
    g_rl_out.len = 0;
    tov_writev_fd(&part, 1, STDOUT_FILENO);
}

ssize_t out_write(void *cookie, const char *bytes, std::size_t n) {
    (void)cookie;
    if (g_rl_out.sink != nullptr) {
        if (fwrite(bytes, 1, n, g_rl_out.sink) != n)
            g_rl_out.capture_failed = true;
        return static_cast<ssize_t>(n);
    }
    if (g_rl_out.discard)
        return static_cast<ssize_t>(n);
    if (g_rl_out.len + n > k_out_size)
        out_flush();
    if (n > k_out_size) {
        struct iovec part = {const_cast<char *>(bytes), n};
        tov_writev_fd(&part, 1, STDOUT_FILENO);
    } else {
        std::memcpy(g_rl_out.bytes + g_rl_out.len, bytes, n);
        g_rl_out.len += n;
    }
    return static_cast<ssize_t>(n);
}

// Readline's output stream; stdout when none can be made.
} // namespace

void tov_rl_out_setup(void) {
    cookie_io_functions_t calls = {};
    calls.write = out_write;
    g_rl_out.stream = fopencookie(nullptr, "w", calls);
    if (g_rl_out.stream == nullptr)
        return;
    (void)setvbuf(g_rl_out.stream, nullptr, _IOFBF, k_out_size);
    rl_outstream = g_rl_out.stream;
}

bool tov_rl_capture_begin(void) {
    if (g_rl_out.stream == nullptr)
        return false;
    // What Readline wrote before is no part of the capture.
    (void)fflush(g_rl_out.stream);
    g_rl_out.capture_failed = false;
    g_rl_out.captured = nullptr;
    g_rl_out.captured_len = 0;
    g_rl_out.sink = open_memstream(&g_rl_out.captured, &g_rl_out.captured_len);
    return g_rl_out.sink != nullptr;
}

bool tov_rl_capture_end(char **out, std::size_t *size) {
    const bool flushed = fflush(g_rl_out.stream) == 0;
    const bool closed = fclose(g_rl_out.sink) == 0;
    g_rl_out.sink = nullptr;
    *out = g_rl_out.captured;
    *size = g_rl_out.captured_len;
    g_rl_out.captured = nullptr;
    if (flushed && closed && !g_rl_out.capture_failed)
        return true;
    free(*out);
    *out = nullptr;
    *size = 0;
    return false;
}

void tov_rl_keep(void) {
    g_rl_out.discard = false;
}

void tov_rl_discard(void) {
    g_rl_out.discard = true;
}

std::size_t tov_rl_shown(char *copy, std::size_t most) {
    if (g_rl_out.stream != nullptr)
        (void)fflush(g_rl_out.stream);
    const std::size_t len = g_rl_out.len;
    if (len <= most)
        std::memcpy(copy, g_rl_out.bytes, len);
    out_flush();
    return g_rl_out.stream != nullptr ? len : most + 1;
}

void tov_rl_drain(void) {
    if (g_rl_out.stream != nullptr)
        (void)fflush(g_rl_out.stream);
    out_flush();
}
