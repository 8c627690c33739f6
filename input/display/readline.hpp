#pragma once

#include <cstddef>

// Readline shown off a terminal: in a child (input/display/apart.cpp), in
// the shell (input/display/readline.cpp), and its output stream
// (input/display/rl_out.cpp).

// Readline's display buffers made large enough for line after prompt,
// before Readline shows it, by its echo of a longer plain line, which is
// dropped; *primed holds the screen cells they hold.
void tov_prime(const char *prompt, const char *line, std::size_t len, std::size_t *primed);
// A line shown by Readline in a child, whose buffers go with it, less the
// shown_len bytes of shown that Readline already wrote of its echo; false
// when the child could not show it.
[[nodiscard]] bool tov_show_apart(const char *prompt, const char *line, const char *shown,
                                  std::size_t shown_len);

// Readline itself off a terminal (input/display/readline.cpp).
void tov_rl_setup(void);
// Whether Readline has read its settings, at its first line.
[[nodiscard]] bool tov_rl_decided(void);
// The widest prompt and plain line that Readline shows as they are, or 0
// when plain lines are to go through Readline too.
[[nodiscard]] std::size_t tov_rl_quick_width(void);
// What Readline writes to show text as a line with prompt, captured instead
// of written: a heap text in *out of *size bytes. False when Readline could
// not show it or the capture failed. Readline's prompt is prompt after it.
[[nodiscard]] bool tov_rl_capture(const char *prompt, const char *text, char **out,
                                  std::size_t *size);
// The same, with the cursor put back at the start of the line before
// Readline draws it, and the echo dropped: Readline's display buffers grow
// to hold the whole line, while it compares only the first screen line's
// worth of them.
[[nodiscard]] bool tov_rl_prime(const char *prompt, const char *text);
// A line shown by Readline in steps: its prompt shown, its text inserted,
// and its newline taken (accept) or the end of the input.
void tov_rl_begin(const char *prompt);
void tov_rl_insert(const char *text);
void tov_rl_finish(bool accept);
// Readline's output stream set up (input/display/rl_out.cpp): stdout when none can
// be made.
void tov_rl_out_setup(void);
// What Readline writes from tov_rl_capture_begin to tov_rl_capture_end is
// captured into a heap text, *out of *size bytes, through the same stream:
// Readline keeps the stream it last wrote to, which must never be one that
// is gone. Begin is false when
// there is no stream of the shell's own; end is false when memory ran
// short (*out is then nullptr).
[[nodiscard]] bool tov_rl_capture_begin(void);
[[nodiscard]] bool tov_rl_capture_end(char **out, std::size_t *size);
// What Readline writes from now to the next tov_rl_keep is dropped; it is
// kept again once Readline has taken the newline (tov_rl_finish).
void tov_rl_discard(void);
void tov_rl_keep(void);
// What Readline has written and not yet given out, written out: its size,
// and a copy into copy when it is at most most bytes (else most + 1).
[[nodiscard]] std::size_t tov_rl_shown(char *copy, std::size_t most);
// Everything Readline has written, out.
void tov_rl_drain(void);
// A line shown without Readline: Readline is given its prompt all the same,
// which a later interrupt draws again.
void tov_rl_hold_prompt(const char *prompt);
// After an interrupt: a newline, and the prompt drawn again.
void tov_rl_redraw(void);
void tov_rl_end(void);
