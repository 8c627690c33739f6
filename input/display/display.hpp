#pragma once

#include <cstddef>

extern "C" {
// Called once Readline knows the screen's width, at a terminal or not: a
// screen too narrow for Readline's redisplay is drawn wider, as it is again
// after every resize of a terminal (input/display/screen.cpp).
void tov_screen_setup(void);
}
// At a terminal, once Readline has read the user's settings: the guard also
// for a terminal that scrolls lines sideways.
void tov_screen_at_terminal(void);
// At the safe point after a resize of the terminal: the line drawn again at
// the new width.
void tov_screen_resized(void);

// Readline's side, at a terminal or not: its settings, and the echo of a line.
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
