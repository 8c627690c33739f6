#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <readline/readline.h>

#include "../libtovx/libtovx.hpp"
#include "source.hpp"

// The echo of plain lines too wide for one screen line, as Readline writes
// it, without a call to Readline for each.
//
// Off a terminal Readline's settings and screen never change, and it shows a
// line inserted whole from a fresh start each time. For a plain line (one
// column per byte) what it writes then depends on the prompt and on the
// line's length alone: where it wraps or scrolls, and every sequence it sends,
// is at the same place whatever the bytes. The shell asks Readline once per
// prompt and length, with two probe lines of that length whose bytes differ
// at every position, and keeps what it wrote as a template: where the two
// echoes agree, a byte Readline writes; where they differ, a byte of the
// line, whose position the two probe bytes spell. A line of that length is
// then the template with its own bytes put in.
//
// A length is asked for the second time it is seen: a line whose length
// comes once costs one call to Readline, as without templates.

namespace {

// Lines up to this long; a longer one is left to Readline.
constexpr std::size_t k_longest = 4096;
constexpr std::size_t k_slots = 64;
// The largest echo buffer kept from one line to the next.
constexpr std::size_t k_kept_out = std::size_t{64} * 1024;
// The probe bytes: printable ASCII but the space.
constexpr unsigned char k_first_probe = 0x21;
constexpr std::size_t k_probe_bytes = 94;
// The longest probe whose bytes two probes tell apart.
constexpr std::size_t k_probe_longest = k_probe_bytes * (k_probe_bytes - 1) - 1;

enum class t_seen : unsigned char { never, once, refused };

struct t_place {
    std::uint32_t at;    // in the template
    std::uint32_t index; // in the line
};

struct t_template {
    std::size_t len; // the line length it is for; 0 for an empty slot
    char *bytes;
    std::size_t size;
    t_place *places;
    std::size_t count;
};

struct t_wide {
    char *prompt; // the prompt of the templates, or nullptr when none is kept
    t_template slots[k_slots];
    t_seen seen[k_longest + 1];
    char *out;
    std::size_t out_capacity;
};

t_wide g_wide = {};

// Whether Readline shows the prompt as it is before a line. Only then does
// the echo of every line after it start where the two probes' echoes do:
// Readline writes a screen line only from the first cell that changes, and a
// screen that scrolls sideways shows a prompt wider than itself in part,
// after a '<', as it shows a long line after the prompt. A line whose first
// shown bytes happened to be those of the prompt's tail would not be written
// where a probe's are.
struct t_prompt_shown {
    char *prompt; // nullptr: none asked yet
    bool whole;
};

t_prompt_shown g_prompt_shown = {};

[[nodiscard]] bool tov_prompt_shown_whole(const char *prompt) {
    if (g_prompt_shown.prompt != nullptr && std::strcmp(g_prompt_shown.prompt, prompt) == 0)
        return g_prompt_shown.whole;
    free(g_prompt_shown.prompt);
    g_prompt_shown = t_prompt_shown{};
    char *echo = nullptr;
    std::size_t size = 0;
    if (!tov_rl_capture(prompt, "", &echo, &size))
        return false;
    const std::size_t len = std::strlen(prompt);
    // A prompt that starts as the scroll marker does could be taken for it.
    const bool whole = prompt[0] != '<' && size == len + 1 && std::memcmp(echo, prompt, len) == 0 &&
                       echo[len] == '\n';
    free(echo);
    g_prompt_shown.prompt = tov_strdup(prompt);
    if (g_prompt_shown.prompt == nullptr)
        return false;
    g_prompt_shown.whole = whole;
    return whole;
}

void tov_template_free(t_template *kept) {
    free(kept->bytes);
    free(kept->places);
    *kept = t_template{};
}

void tov_forget_templates() {
    for (t_template &kept : g_wide.slots)
        tov_template_free(&kept);
    std::memset(g_wide.seen, 0, sizeof(g_wide.seen));
    free(g_wide.prompt);
    g_wide.prompt = nullptr;
}

// Byte i of the first probe, and of the second: never the same, and the two
// together tell i, for any i below 94 * 93.
[[nodiscard]] char tov_probe_byte(std::size_t i, bool second) {
    const std::size_t low = i % k_probe_bytes;
    if (!second)
        return static_cast<char>(k_first_probe + low);
    return static_cast<char>(k_first_probe + (i / k_probe_bytes + low + 1) % k_probe_bytes);
}

[[nodiscard]] bool tov_probe_index(unsigned char first, unsigned char second, std::size_t *i) {
    if (first < k_first_probe || second < k_first_probe)
        return false;
    const std::size_t low = first - k_first_probe;
    const std::size_t other = second - k_first_probe;
    if (low >= k_probe_bytes || other >= k_probe_bytes)
        return false;
    const std::size_t high = (other + 2 * k_probe_bytes - low - 1) % k_probe_bytes;
    *i = high * k_probe_bytes + low;
    return true;
}

[[nodiscard]] bool tov_capture_probe(const char *prompt, char *probe, std::size_t len, bool second,
                                     char **out, std::size_t *size) {
    for (std::size_t i = 0; i < len; ++i)
        probe[i] = tov_probe_byte(i, second);
    probe[len] = '\0';
    return tov_rl_capture(prompt, probe, out, size);
}

// The template for lines of len bytes after prompt, from Readline's echo of
// the two probes; false when Readline's echo is not of that shape.
[[nodiscard]] bool tov_derive(const char *prompt, std::size_t len, t_template *kept) {
    char *probe = static_cast<char *>(malloc(len + 1));
    if (probe == nullptr)
        return false;
    char *first = nullptr;
    char *second = nullptr;
    std::size_t first_size = 0;
    std::size_t second_size = 0;
    bool made = tov_capture_probe(prompt, probe, len, false, &first, &first_size) &&
                tov_capture_probe(prompt, probe, len, true, &second, &second_size) &&
                first_size == second_size;
    free(probe);
    std::size_t count = 0;
    for (std::size_t k = 0; made && k < first_size; ++k)
        if (first[k] != second[k])
            ++count;
    t_place *places =
        made ? static_cast<t_place *>(malloc(sizeof(t_place) * (count + 1))) : nullptr;
    made = places != nullptr;
    std::size_t placed = 0;
    for (std::size_t k = 0; made && k < first_size; ++k) {
        if (first[k] == second[k])
            continue;
        std::size_t index = 0;
        made = tov_probe_index(static_cast<unsigned char>(first[k]),
                               static_cast<unsigned char>(second[k]), &index) &&
               index < len;
        places[placed++] = {static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(index)};
    }
    free(second);
    if (!made) {
        free(first);
        free(places);
        return false;
    }
    *kept = {len, first, first_size, places, count};
    return true;
}

// The template for lines of len bytes, or nullptr when Readline is to show
// this one.
[[nodiscard]] const t_template *tov_template_for(const char *prompt, std::size_t len) {
    t_template *kept = &g_wide.slots[len % k_slots];
    if (kept->len == len)
        return kept;
    if (g_wide.seen[len] != t_seen::once) {
        if (g_wide.seen[len] == t_seen::never)
            g_wide.seen[len] = t_seen::once;
        return nullptr;
    }
    if (!tov_prompt_shown_whole(prompt))
        return nullptr;
    if (g_wide.prompt == nullptr) {
        g_wide.prompt = tov_strdup(prompt);
        if (g_wide.prompt == nullptr)
            return nullptr;
    }
    tov_template_free(kept);
    if (!tov_derive(prompt, len, kept)) {
        g_wide.seen[len] = t_seen::refused;
        return nullptr;
    }
    return kept;
}

// ---- Longer lines ----------------------------------------------------------
//
// A line longer than a template is kept for is shown from three templates of
// shorter lines whose lengths differ by a step, the screen's width (or one
// less: the width Readline wraps at): each step more of line adds one block
// of echo, a screen line, and moves the rest along. The three must show
// exactly that shape, or the line is left to Readline.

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

void tov_long_forget() {
    free(g_long.prompt);
    free(g_long.head.tokens);
    free(g_long.block.tokens);
    free(g_long.tail.tokens);
    g_long = t_long{};
}

[[nodiscard]] t_token tov_shift(t_token token, std::size_t by) {
    return token < 0 ? token : token + static_cast<t_token>(by);
}

[[nodiscard]] bool tov_tokens_of(const t_template *kept, t_span *span) {
    span->len = kept->size;
    span->tokens = static_cast<t_token *>(malloc(sizeof(t_token) * (kept->size + 1)));
    if (span->tokens == nullptr)
        return false;
    for (std::size_t k = 0; k < kept->size; ++k)
        span->tokens[k] = -1 - static_cast<t_token>(static_cast<unsigned char>(kept->bytes[k]));
    for (std::size_t k = 0; k < kept->count; ++k)
        span->tokens[kept->places[k].at] = kept->places[k].index;
    return true;
}

[[nodiscard]] bool tov_span_copy(const t_token *from, std::size_t len, t_span *span) {
    span->len = len;
    span->tokens = static_cast<t_token *>(malloc(sizeof(t_token) * (len + 1)));
    if (span->tokens == nullptr)
        return false;
    if (len > 0)
        std::memcpy(span->tokens, from, sizeof(t_token) * len);
    return true;
}

// Whether to[at, at + len) is from[0, len) shifted by by.
[[nodiscard]] bool tov_is_shifted(const t_token *to, const t_token *from, std::size_t len,
                                  std::size_t by) {
    for (std::size_t j = 0; j < len; ++j)
        if (to[j] != tov_shift(from[j], by))
            return false;
    return true;
}

// Head, block and tail from the echoes of base, base + step and base + 2 *
// step bytes; false when they are not of that shape.
[[nodiscard]] bool tov_long_shape(const t_span *t0, const t_span *t1, const t_span *t2,
                                  std::size_t step) {
    std::size_t common = 0;
    while (common < t0->len && common < t1->len && t0->tokens[common] == t1->tokens[common])
        ++common;
    for (std::size_t p = common + 1; p-- > 0;) {
        const std::size_t rest = t0->len - p;
        if (t1->len < p + rest ||
            !tov_is_shifted(t1->tokens + t1->len - rest, t0->tokens + p, rest, step))
            continue;
        const std::size_t block = t1->len - rest - p;
        // The third echo: head, the block, the block a step on, the tail two
        // steps on.
        if (t2->len != p + 2 * block + rest ||
            std::memcmp(t2->tokens, t1->tokens, sizeof(t_token) * (p + block)) != 0 ||
            !tov_is_shifted(t2->tokens + p + block, t1->tokens + p, block, step) ||
            !tov_is_shifted(t2->tokens + p + 2 * block, t0->tokens + p, rest, 2 * step))
            return false;
        return tov_span_copy(t0->tokens, p, &g_long.head) &&
               tov_span_copy(t1->tokens + p, block, &g_long.block) &&
               tov_span_copy(t0->tokens + p, rest, &g_long.tail);
    }
    return false;
}

// The three echoes of base, base + step, base + 2 * step bytes, asked of
// Readline, and their shape kept.
[[nodiscard]] bool tov_long_derive(const char *prompt, std::size_t base, std::size_t step) {
    t_template kept[3] = {};
    t_span spans[3] = {};
    bool made = true;
    for (std::size_t k = 0; made && k < 3; ++k)
        made = tov_derive(prompt, base + k * step, &kept[k]) && tov_tokens_of(&kept[k], &spans[k]);
    made = made && tov_long_shape(&spans[0], &spans[1], &spans[2], step);
    for (std::size_t k = 0; k < 3; ++k) {
        tov_template_free(&kept[k]);
        free(spans[k].tokens);
    }
    return made;
}

// The shape for a line of len bytes, kept or asked for.
[[nodiscard]] bool tov_long_for(const char *prompt, std::size_t len) {
    int rows = 0;
    int cols = 0;
    rl_get_screen_size(&rows, &cols);
    const auto width = static_cast<std::size_t>(cols < 0 ? 0 : cols);
    if (g_long.prompt != nullptr && g_long.width == width && g_long.rows == rows &&
        g_long.step > 0 && len % g_long.step == g_long.base % g_long.step && len >= g_long.base &&
        std::strcmp(g_long.prompt, prompt) == 0)
        return true;
    tov_long_forget();
    if (width < 3 || !tov_prompt_shown_whole(prompt))
        return false;
    const std::size_t steps[] = {width, width - 1};
    // The shorter lines already take more screen lines than the screen
    // has: Readline shows a line that does not fit on the screen otherwise.
    const auto screen_lines = static_cast<std::size_t>(rows < 1 ? 1 : rows) + 2;
    for (std::size_t step : steps) {
        const std::size_t base = screen_lines * step + len % step;
        if (base + 2 * step > len || base + 2 * step > k_probe_longest)
            continue;
        if (tov_long_derive(prompt, base, step)) {
            g_long.prompt = tov_strdup(prompt);
            if (g_long.prompt == nullptr)
                break;
            g_long.step = step;
            g_long.base = base;
            g_long.width = width;
            g_long.rows = rows;
            return true;
        }
        tov_long_forget();
    }
    tov_long_forget();
    return false;
}

[[nodiscard]] bool tov_out_room(std::size_t size) {
    if (g_wide.out_capacity >= size)
        return true;
    char *grown = static_cast<char *>(realloc(g_wide.out, size));
    if (grown == nullptr)
        return false;
    g_wide.out = grown;
    g_wide.out_capacity = size;
    return true;
}

// Puts the tokens, shifted by by, as echo bytes at out; false at an index
// outside the line.
[[nodiscard]] bool tov_put_span(const t_span *span, std::size_t by, const char *line,
                                std::size_t len, char *out) {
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

// The echo of a line longer than a template is kept for, into g_wide.out;
// its size, or 0 when it is left to Readline.
[[nodiscard]] std::size_t tov_long_echo(const char *prompt, const char *line, std::size_t len) {
    if (!tov_long_for(prompt, len))
        return 0;
    const std::size_t blocks = (len - g_long.base) / g_long.step;
    const std::size_t size = g_long.head.len + blocks * g_long.block.len + g_long.tail.len;
    if (!tov_out_room(size))
        return 0;
    char *out = g_wide.out;
    if (!tov_put_span(&g_long.head, 0, line, len, out))
        return 0;
    out += g_long.head.len;
    for (std::size_t j = 0; j < blocks; ++j) {
        if (!tov_put_span(&g_long.block, j * g_long.step, line, len, out))
            return 0;
        out += g_long.block.len;
    }
    if (!tov_put_span(&g_long.tail, blocks * g_long.step, line, len, out))
        return 0;
    return size;
}

} // namespace

const char *tov_wide_render(const char *prompt, const char *line, std::size_t len,
                            std::size_t *size) {
    *size = 0;
    if (len > k_longest) {
        *size = tov_long_echo(prompt, line, len);
        return *size == 0 ? nullptr : g_wide.out;
    }
    if (len == 0)
        return nullptr;
    if (g_wide.prompt != nullptr && std::strcmp(g_wide.prompt, prompt) != 0)
        tov_forget_templates();
    const t_template *kept = tov_template_for(prompt, len);
    if (kept == nullptr || !tov_out_room(kept->size))
        return nullptr;
    std::memcpy(g_wide.out, kept->bytes, kept->size);
    for (std::size_t k = 0; k < kept->count; ++k)
        g_wide.out[kept->places[k].at] = line[kept->places[k].index];
    *size = kept->size;
    return g_wide.out;
}

bool tov_wide_echo(const char *prompt, const char *line, std::size_t len) {
    std::size_t size = 0;
    const char *echo = tov_wide_render(prompt, line, len, &size);
    if (echo == nullptr)
        return false;
    tov_rl_hold_prompt(prompt);
    struct iovec part = {const_cast<char *>(echo), size};
    tov_writev_fd(&part, 1, STDOUT_FILENO);
    tov_wide_shrink();
    return true;
}

void tov_wide_shrink(void) {
    // The echo of a long line is not kept for the rest of the session.
    if (g_wide.out_capacity <= k_kept_out)
        return;
    free(g_wide.out);
    g_wide.out = nullptr;
    g_wide.out_capacity = 0;
}

void tov_wide_end(void) {
    tov_forget_templates();
    free(g_prompt_shown.prompt);
    g_prompt_shown = t_prompt_shown{};
    tov_long_forget();
    free(g_wide.out);
    g_wide.out = nullptr;
    g_wide.out_capacity = 0;
}
