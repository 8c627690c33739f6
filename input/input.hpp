#pragma once

// What nautil sets up for a shell at a terminal: the prompt it hands to
// Readline, the keys, and how Tab completion quotes a file name.

extern "C" {

// The prompt as Readline may be given it: bytes 0x01 and 0x02, which
// Readline takes for the start and end of invisible text, shown as "^A" and
// "^B". Takes prompt, which may be null: gives it back when it holds neither
// byte, else a new text and prompt freed; nullptr when prompt was null or
// the new text cannot be made (prompt freed then too).
[[nodiscard]] char *tov_prompt_printable(char *prompt);

// Called once before the first line, at a terminal or not: Readline's
// display is kept clear of the screen widths it cannot scroll on.
void tov_display_setup(void);

// Called once at a terminal, after Readline has read the user's settings:
// the paste-start marker is no longer a key while bracketed paste is off,
// and completion quotes file names as nautil reads them.
void tov_terminal_setup(void);

// A new text that nautil reads back as the one word name: name itself when
// nothing in it needs quoting, else single quotes, double quotes, or for a
// name with both kinds of quote adjacent quoted parts. open is a quote the
// text should use when it can ('\'' or '"', 0 for none); with leave_open the
// last quoted part stays open, for more to be typed into it. nullptr when the
// text cannot be made.
[[nodiscard]] char *tov_quote_name(const char *name, char open, int leave_open);
}
