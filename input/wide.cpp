#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <readline/readline.h>

#include "../libtovx/libtovx.hpp"
#include "input.hpp"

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
// The probe bytes: printable ASCII but the space.
constexpr unsigned char k_first_probe = 0x21;
constexpr std::size_t k_probe_bytes = 94;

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
    return tov_echo_capture(prompt, probe, out, size);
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

} // namespace

bool tov_wide_echo(const char *prompt, const char *line, std::size_t len) {
    if (len == 0 || len > k_longest)
        return false;
    if (g_wide.prompt != nullptr && std::strcmp(g_wide.prompt, prompt) != 0)
        tov_forget_templates();
    const t_template *kept = tov_template_for(prompt, len);
    if (kept == nullptr)
        return false;
    if (g_wide.out_capacity < kept->size) {
        char *grown = static_cast<char *>(realloc(g_wide.out, kept->size));
        if (grown == nullptr)
            return false;
        g_wide.out = grown;
        g_wide.out_capacity = kept->size;
    }
    std::memcpy(g_wide.out, kept->bytes, kept->size);
    for (std::size_t k = 0; k < kept->count; ++k)
        g_wide.out[kept->places[k].at] = line[kept->places[k].index];
    // A later interrupt redraws Readline's prompt: it must be this one.
    if (rl_prompt == nullptr || std::strcmp(rl_prompt, prompt) != 0)
        rl_set_prompt(prompt);
    struct iovec echo = {g_wide.out, kept->size};
    tov_echo_write(&echo, 1);
    return true;
}

void tov_wide_end(void) {
    tov_forget_templates();
    free(g_wide.out);
    g_wide.out = nullptr;
    g_wide.out_capacity = 0;
}
