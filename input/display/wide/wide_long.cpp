#include <cstdlib>
#include <cstring>

#include "input/rl_load.hpp"

#include "input/display/wide/parts.hpp"
#include "libtovx/libtovx.hpp"

// The echo of a line longer than a template is kept for, from three
// templates of shorter lines whose lengths differ by a step, the screen's
// width (or one less: the width Readline wraps at): each step more of line
// adds one block of echo, a screen line, and moves the rest along. The three
// must show exactly that shape, or the line is left to Readline.

namespace {

// The longest probe whose bytes two probes tell apart.
constexpr std::size_t k_probe_longest = 94 * 93 - 1;

// A token of echo: a byte Readline writes (-1 - the byte), or the index of
// a byte of the line.
using t_token = std::int64_t;

struct t_span {
    t_token *tokens;
    std::size_t len;
};

struct t_long {
    char *prompt;      // nullptr: none kept
    std::size_t step;  // line bytes a block shows
    std::size_t base;  // the length head and tail are for
    std::size_t width; // the screen's width and height it was made on
    int rows;
    t_span head;
    t_span block; // for the first step; each later one is shifted by a step
    t_span tail;  // for base; shifted by a step for each block
};

t_long g_long = {};

void long_forget() {
    free(g_long.prompt);
    free(g_long.head.tokens);
    free(g_long.block.tokens);
    free(g_long.tail.tokens);
    g_long = t_long{};
}

[[nodiscard]] t_token shift(t_token token, std::size_t by) {
    return token < 0 ? token : token + static_cast<t_token>(by);
}

[[nodiscard]] bool tokens_of(const t_wide_template *kept, t_span *span) {
    span->len = kept->size;
    span->tokens = static_cast<t_token *>(malloc(sizeof(t_token) * (kept->size + 1)));
    if (span->tokens == nullptr)
        return false;
    for (std::size_t k = 0; k < kept->size; ++k)
        span->tokens[k] = -1 - static_cast<t_token>(static_cast<unsigned char>(kept->bytes[k]));
    for (std::size_t k = 0; k < kept->count; ++k) {
        const t_wide_run &run = kept->runs[k];
        for (std::uint32_t j = 0; j < run.count; ++j)
            span->tokens[run.at + j] = run.index + j;
    }
    return true;
}

[[nodiscard]] bool span_copy(const t_token *from, std::size_t len, t_span *span) {
    span->len = len;
    span->tokens = static_cast<t_token *>(malloc(sizeof(t_token) * (len + 1)));
    if (span->tokens == nullptr)
        return false;
    if (len > 0)
        std::memcpy(span->tokens, from, sizeof(t_token) * len);
    return true;
}

// Whether to[at, at + len) is from[0, len) shifted by by.
[[nodiscard]] bool is_shifted(const t_token *to, const t_token *from, std::size_t len,
                              std::size_t by) {
    for (std::size_t j = 0; j < len; ++j)
        if (to[j] != shift(from[j], by))
            return false;
    return true;
}

// Head, block and tail from the echoes of base, base + step and base + 2 *
// step bytes; false when they are not of that shape.
[[nodiscard]] bool long_shape(const t_span *t0, const t_span *t1, const t_span *t2,
                              std::size_t step) {
    std::size_t common = 0;
    while (common < t0->len && common < t1->len && t0->tokens[common] == t1->tokens[common])
        ++common;
    for (std::size_t p = common + 1; p-- > 0;) {
        const std::size_t rest = t0->len - p;
        if (t1->len < p + rest ||
            !is_shifted(t1->tokens + t1->len - rest, t0->tokens + p, rest, step))
            continue;
        const std::size_t block = t1->len - rest - p;
        // The third echo: head, the block, the block a step on, the tail two
        // steps on.
        if (t2->len != p + 2 * block + rest ||
            std::memcmp(t2->tokens, t1->tokens, sizeof(t_token) * (p + block)) != 0 ||
            !is_shifted(t2->tokens + p + block, t1->tokens + p, block, step) ||
            !is_shifted(t2->tokens + p + 2 * block, t0->tokens + p, rest, 2 * step))
            return false;
        return span_copy(t0->tokens, p, &g_long.head) &&
               span_copy(t1->tokens + p, block, &g_long.block) &&
               span_copy(t0->tokens + p, rest, &g_long.tail);
    }
    return false;
}

// The three echoes of base, base + step, base + 2 * step bytes, asked of
// Readline, and their shape kept.
[[nodiscard]] bool long_derive(const char *prompt, std::size_t base, std::size_t step) {
    t_wide_template kept[3] = {};
    t_span spans[3] = {};
    bool made = true;
    for (std::size_t k = 0; made && k < 3; ++k)
        made = tov_wide_derive(prompt, base + k * step, &kept[k]) && tokens_of(&kept[k], &spans[k]);
    made = made && long_shape(&spans[0], &spans[1], &spans[2], step);
    for (std::size_t k = 0; k < 3; ++k) {
        tov_wide_template_free(&kept[k]);
        free(spans[k].tokens);
    }
    return made;
}

// The shape for a line of len bytes, kept or asked for.
[[nodiscard]] bool long_for(const char *prompt, std::size_t len) {
    int rows = 0;
    int cols = 0;
    rl_get_screen_size(&rows, &cols);
    const auto width = static_cast<std::size_t>(cols < 0 ? 0 : cols);
    if (g_long.prompt != nullptr && g_long.width == width && g_long.rows == rows &&
        g_long.step > 0 && len % g_long.step == g_long.base % g_long.step && len >= g_long.base &&
        std::strcmp(g_long.prompt, prompt) == 0)
        return true;
    long_forget();
    if (width < 3 || !tov_wide_prompt_whole(prompt))
        return false;
    const std::size_t steps[] = {width, width - 1};
    // The shorter lines already take more screen lines than the screen
    // has: Readline shows a line that does not fit on the screen otherwise.
    const auto screen_lines = static_cast<std::size_t>(rows < 1 ? 1 : rows) + 2;
    for (std::size_t step : steps) {
        const std::size_t base = screen_lines * step + len % step;
        if (base + 2 * step > len || base + 2 * step > k_probe_longest)
            continue;
        if (long_derive(prompt, base, step)) {
            g_long.prompt = tov_strdup(prompt);
            if (g_long.prompt == nullptr)
                break;
            g_long.step = step;
            g_long.base = base;
            g_long.width = width;
            g_long.rows = rows;
            return true;
        }
        long_forget();
    }
    long_forget();
    return false;
}

// Puts the tokens, shifted by by, as echo bytes at out; false at an index
// outside the line.
[[nodiscard]] bool put_span(const t_span *span, std::size_t by, const char *line, std::size_t len,
                            char *out) {
    for (std::size_t j = 0; j < span->len; ++j) {
        const t_token token = span->tokens[j];
        if (token < 0) {
            out[j] = static_cast<char>(-1 - token);
            continue;
        }
        const auto index = static_cast<std::size_t>(token) + by;
        if (index >= len)
            return false;
        out[j] = line[index];
    }
    return true;
}

} // namespace

std::size_t tov_wide_long_echo(const char *prompt, const char *line, std::size_t len) {
    if (!long_for(prompt, len))
        return 0;
    const std::size_t blocks = (len - g_long.base) / g_long.step;
    const std::size_t size = g_long.head.len + blocks * g_long.block.len + g_long.tail.len;
    char *out = tov_wide_out(size);
    if (out == nullptr)
        return 0;
    if (!put_span(&g_long.head, 0, line, len, out))
        return 0;
    out += g_long.head.len;
    for (std::size_t j = 0; j < blocks; ++j) {
        if (!put_span(&g_long.block, j * g_long.step, line, len, out))
            return 0;
        out += g_long.block.len;
    }
    if (!put_span(&g_long.tail, blocks * g_long.step, line, len, out))
        return 0;
    return size;
}

void tov_wide_long_forget(void) {
    long_forget();
}
