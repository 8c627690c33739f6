#pragma once

#include <cstddef>

// The echo of a plain line with a plain prompt that does not fit on one
// screen line, written as Readline writes it (input/display/wide/wide.cpp); false when it
// must be left to Readline.
[[nodiscard]] bool tov_wide_echo(const char *prompt, const char *line, std::size_t len);
// The same echo, made but not written: its bytes (kept until the next call)
// and their count, or nullptr when Readline must show the line. It may ask
// Readline for probes: never call it while Readline shows a line.
[[nodiscard]] const char *tov_wide_render(const char *prompt, const char *line, std::size_t len,
                                          std::size_t *size);
void tov_wide_end(void);
// The store of templates mapped before any child is forked, so that what a
// here-document reader learns stays for the shell and the readers after it.
void tov_wide_setup(void);
// The echo buffer given back when a long line made it large.
void tov_wide_shrink(void);
