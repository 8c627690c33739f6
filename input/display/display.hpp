#pragma once

#include <cstddef>

// Readline's side off a terminal: its settings, and the echo of a line.
void tov_display_setup(bool terminal);

// The display (input/display/display.cpp): it shows, and never reads. A line that
// is all here is shown whole; otherwise the prompt is shown first, and the
// rest once the line has come, or the prompt is given up at the end.
void tov_display_start(const char *prompt);
// Whether a whole line may be shown at once, without its prompt first.
[[nodiscard]] bool tov_display_quick(void);
void tov_display_line(const char *prompt, const char *line, std::size_t len);
void tov_display_prompt(const char *prompt);
void tov_display_rest(const char *prompt, const char *line, std::size_t len);
void tov_display_cancel(void);
void tov_display_end(void);
