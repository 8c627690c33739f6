#include <cstdlib>
#include <cstring>

#include "input/take/sources.hpp"
#include "input/take/take.hpp"

// The line being taken, and the body it may belong to: a line of a body is
// compared with its delimiter as its bytes come, held or not, and the bytes
// of a command line that is dropped go to the spill.

namespace {

struct t_lines {
    // The body being read: its delimiter, or nullptr for command lines.
    const char *stop;
    std::size_t stop_len;
    void (*spill)(const char *bytes, std::size_t n);
};

t_lines g_lines = {};

// Drops the line's NUL bytes among its last n, which begin at from.
std::size_t without_nul(char *from, std::size_t n) {
    char *nul = static_cast<char *>(std::memchr(from, '\0', n));
    if (nul == nullptr)
        return n;
    char *out = nul;
    for (const char *in = nul + 1; in < from + n; ++in)
        if (*in != '\0')
            *out++ = *in;
    return static_cast<std::size_t>(out - from);
}

void mark_started(t_input_line *line) {
    if (!line->started) {
        line->started = true;
        line->interrupts = *tov_get_interrupts();
    }
}

// The line can no longer be held: what it holds goes on as a lost line's
// bytes would, and its memory is given back at once.
void lose(t_input_line *line) {
    line->lost = true;
    tov_line_spill(line->bytes, line->len);
    free(line->bytes);
    line->bytes = nullptr;
    line->len = 0;
    line->capacity = 0;
}

// The runs of bytes[0, n) between its NUL bytes, each given to run in
// order, until run gives false.
template <typename F> void each_run(const char *bytes, std::size_t n, F &&run) {
    while (n > 0) {
        const char *nul = static_cast<const char *>(std::memchr(bytes, '\0', n));
        const std::size_t len = nul == nullptr ? n : static_cast<std::size_t>(nul - bytes);
        if (!run(bytes, len) || nul == nullptr)
            return;
        n -= len + 1;
        bytes = nul + 1;
    }
}

} // namespace

void tov_match(const char *stop, std::size_t stop_len, std::size_t *matched, bool *differs,
               const char *bytes, std::size_t n) {
    each_run(bytes, n, [&](const char *run, std::size_t len) {
        if (*differs)
            return false;
        if (*matched + len > stop_len || std::memcmp(stop + *matched, run, len) != 0)
            *differs = true;
        else
            *matched += len;
        return true;
    });
}

bool tov_is_stop(const char *stop, std::size_t stop_len, const char *bytes, std::size_t n) {
    std::size_t matched = 0;
    bool differs = false;
    tov_match(stop, stop_len, &matched, &differs, bytes, n);
    return !differs && matched == stop_len;
}

void tov_line_spill(const char *bytes, std::size_t n) {
    if (g_lines.stop != nullptr || g_lines.spill == nullptr)
        return;
    each_run(bytes, n, [](const char *run, std::size_t len) {
        if (len > 0)
            g_lines.spill(run, len);
        return true;
    });
}

char *tov_line_room(t_input_line *line, std::size_t n) {
    mark_started(line);
    if (line->lost)
        return nullptr;
    // One byte more for the NUL that ends the line once taken.
    if (line->capacity - line->len < n + 1) {
        std::size_t capacity = line->capacity * 2;
        if (capacity < line->len + n + 1)
            capacity = line->len + n + 1;
        auto *grown = static_cast<char *>(realloc(line->bytes, capacity));
        if (grown == nullptr) {
            lose(line);
            return nullptr;
        }
        line->bytes = grown;
        line->capacity = capacity;
    }
    return line->bytes + line->len;
}

void tov_line_commit(t_input_line *line, std::size_t n) {
    if (line->lost || n == 0)
        return;
    char *from = line->bytes + line->len;
    const std::size_t kept = without_nul(from, n);
    if (g_lines.stop != nullptr)
        tov_match(g_lines.stop, g_lines.stop_len, &line->matched, &line->differs, from, kept);
    line->len += kept;
}

void tov_line_add(t_input_line *line, const char *bytes, std::size_t n) {
    char *room = tov_line_room(line, n);
    if (room == nullptr) {
        tov_line_skip(line, bytes, n);
        return;
    }
    std::memcpy(room, bytes, n);
    tov_line_commit(line, n);
}

void tov_line_skip(t_input_line *line, const char *bytes, std::size_t n) {
    mark_started(line);
    if (g_lines.stop != nullptr)
        tov_match(g_lines.stop, g_lines.stop_len, &line->matched, &line->differs, bytes, n);
    else
        tov_line_spill(bytes, n);
}

void tov_line_reset(t_input_line *line) {
    free(line->bytes);
    *line = t_input_line{};
}

bool tov_line_is_stop(const t_input_line *line) {
    return g_lines.stop != nullptr && !line->differs && line->matched == g_lines.stop_len;
}

bool tov_line_in_body(void) {
    return g_lines.stop != nullptr;
}

const char *tov_line_stop(std::size_t *len) {
    *len = g_lines.stop_len;
    return g_lines.stop;
}

void tov_line_spill_to(void (*spill)(const char *bytes, std::size_t n)) {
    g_lines.spill = spill;
}

void tov_line_body(const char *stop, std::size_t len) {
    g_lines.stop = stop;
    g_lines.stop_len = len;
}
