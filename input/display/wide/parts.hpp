#pragma once

#include <cstdint>

#include "input/display/readline.hpp"
#include "input/display/wide/wide.hpp"

// What the files of the wide echo share (input/display/wide/wide*.cpp): a template made
// from Readline's echo of two probes, the store that keeps one per prompt
// and length, and the echo buffer.

// Lines up to this long have a template of their own; a longer one is shown
// from the shape of three shorter ones (input/display/wide/wide_long.cpp).
constexpr std::size_t k_wide_longest = 4096;

// count bytes of the line from index on, at at in the echo.
struct t_wide_run {
    std::uint32_t at;
    std::uint32_t index;
    std::uint32_t count;
};

// The echo of a line of one length: bytes, with the line's bytes put in at
// the runs. Its two arrays are heap when made, or in the store once kept.
struct t_wide_template {
    char *bytes;
    std::size_t size;
    t_wide_run *runs;
    std::size_t count;
};

// The template for lines of len bytes after prompt, from Readline's echo of
// two probes, into *made (heap, freed by tov_wide_template_free); false when
// the echo is not of that shape or memory is short.
[[nodiscard]] bool tov_wide_derive(const char *prompt, std::size_t len, t_wide_template *made);
void tov_wide_template_free(t_wide_template *made);
// Whether Readline shows prompt as it is before a line: only then does the
// echo of every line after it start where the probes' echoes do.
[[nodiscard]] bool tov_wide_prompt_whole(const char *prompt);
void tov_wide_prompt_forget(void);

// What the store knows of a length after a prompt.
enum class t_wide_known : unsigned char { never, once, kept, refused };
// Looks up len after prompt; for kept, *found points into the store.
[[nodiscard]] t_wide_known tov_wide_find(const char *prompt, std::size_t len,
                                         t_wide_template *found);
// Notes that len was seen once, or that Readline's echo of it has no template.
void tov_wide_note(const char *prompt, std::size_t len, t_wide_known known);
// A copy of made kept for len after prompt, in *kept; false when there is no
// room for it (made stays the caller's either way).
[[nodiscard]] bool tov_wide_keep(const char *prompt, std::size_t len, const t_wide_template *made,
                                 t_wide_template *kept);
// The store let go of by this process.
void tov_wide_store_end(void);

// The echo buffer with room for size bytes, or nullptr; kept until the next
// call.
[[nodiscard]] char *tov_wide_out(std::size_t size);
// The buffer given back.
void tov_wide_out_free(void);
// The echo of a line longer than k_wide_longest into tov_wide_out's buffer:
// its size, or 0 when Readline is to show it.
[[nodiscard]] std::size_t tov_wide_long_echo(const char *prompt, const char *line, std::size_t len);
void tov_wide_long_forget(void);
