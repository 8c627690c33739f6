#include <cstdlib>
#include <cstring>

#include "input/display/wide/parts.hpp"
#include "libtovx/libtovx.hpp"

// A template from Readline's own echo of two probe lines of one length.
//
// Off a terminal Readline's settings and screen never change, and it shows a
// line inserted whole from a fresh start each time. For a plain line (one
// column per byte) what it writes then depends on the prompt and on the
// line's length alone: where it wraps or scrolls, and every sequence it sends,
// is at the same place whatever the bytes. The two probes' bytes differ at
// every position: where their echoes agree, a byte Readline writes; where
// they differ, a byte of the line, whose position the two probe bytes spell.

namespace {

// The probe bytes: printable ASCII but the space.
constexpr unsigned char k_first_probe = 0x21;
constexpr std::size_t k_probe_bytes = 94;

// Whether Readline shows the prompt as it is before a line. A screen that
// scrolls sideways shows a prompt wider than itself in part, after a '<', as
// it shows a long line after the prompt; and Readline writes a screen line
// only from the first cell that changes, so a line whose first shown bytes
// happened to be those of the prompt's tail would not be written where a
// probe's are.
struct t_prompt_shown {
    char *prompt; // nullptr: none asked yet
    bool whole;
};

t_prompt_shown g_prompt_shown = {};

// Byte i of the first probe, and of the second: never the same, and the two
// together tell i, for any i below 94 * 93.
[[nodiscard]] char probe_byte(std::size_t i, bool second) {
    const std::size_t low = i % k_probe_bytes;
    if (!second)
        return static_cast<char>(k_first_probe + low);
    return static_cast<char>(k_first_probe + (i / k_probe_bytes + low + 1) % k_probe_bytes);
}

[[nodiscard]] bool probe_index(unsigned char first, unsigned char second, std::size_t *i) {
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

[[nodiscard]] bool capture_probe(const char *prompt, char *probe, std::size_t len, bool second,
                                 char **out, std::size_t *size) {
    for (std::size_t i = 0; i < len; ++i)
        probe[i] = probe_byte(i, second);
    probe[len] = '\0';
    return tov_rl_capture(prompt, probe, out, size);
}

// The runs of line bytes where the echoes differ, into runs (room for one a
// differing byte); their count, or 0 when a byte tells no position of the
// line. Consecutive bytes of the line at consecutive places make one run.
[[nodiscard]] std::size_t runs_of(const char *first, const char *second, std::size_t size,
                                  std::size_t len, t_wide_run *runs) {
    std::size_t count = 0;
    for (std::size_t k = 0; k < size; ++k) {
        if (first[k] == second[k])
            continue;
        std::size_t index = 0;
        if (!probe_index(static_cast<unsigned char>(first[k]),
                         static_cast<unsigned char>(second[k]), &index) ||
            index >= len)
            return 0;
        t_wide_run *last = count > 0 ? &runs[count - 1] : nullptr;
        if (last != nullptr && last->at + last->count == k && last->index + last->count == index) {
            ++last->count;
            continue;
        }
        runs[count++] = {static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(index), 1};
    }
    return count;
}

} // namespace

bool tov_wide_derive(const char *prompt, std::size_t len, t_wide_template *made) {
    *made = t_wide_template{};
    char *probe = static_cast<char *>(malloc(len + 1));
    if (probe == nullptr)
        return false;
    char *first = nullptr;
    char *second = nullptr;
    std::size_t first_size = 0;
    std::size_t second_size = 0;
    bool done = capture_probe(prompt, probe, len, false, &first, &first_size) &&
                capture_probe(prompt, probe, len, true, &second, &second_size) &&
                first_size == second_size;
    free(probe);
    std::size_t differ = 0;
    for (std::size_t k = 0; done && k < first_size; ++k)
        if (first[k] != second[k])
            ++differ;
    auto *runs =
        done ? static_cast<t_wide_run *>(malloc(sizeof(t_wide_run) * (differ + 1))) : nullptr;
    const std::size_t count =
        runs != nullptr ? runs_of(first, second, first_size, len, runs) : std::size_t{0};
    free(second);
    // A line always shows: an echo without a byte of it is of no shape.
    if (count == 0) {
        free(first);
        free(runs);
        return false;
    }
    *made = {first, first_size, runs, count};
    return true;
}

void tov_wide_template_free(t_wide_template *made) {
    free(made->bytes);
    free(made->runs);
    *made = t_wide_template{};
}

bool tov_wide_prompt_whole(const char *prompt) {
    if (g_prompt_shown.prompt != nullptr && std::strcmp(g_prompt_shown.prompt, prompt) == 0)
        return g_prompt_shown.whole;
    tov_wide_prompt_forget();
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

void tov_wide_prompt_forget(void) {
    free(g_prompt_shown.prompt);
    g_prompt_shown = t_prompt_shown{};
}
