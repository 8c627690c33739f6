#pragma once

#include <cstddef>

extern "C" {

// Called once at a terminal, after Readline has read the user's settings
// (tov_display_setup):
// the shell notes the terminal's resizes itself, the paste-start marker is
// no longer a key while bracketed paste is off, vi mode's kills lose
// nothing, completion quotes file names as nautil reads them, and the keys
// are read by the shell's own reader, which acts on the signals noted as it
// waits.
void tov_terminal_setup(void);
}
// What an interrupt does at a terminal: it ends the showing of a
// completion's matches, or else empties the line and draws the prompt again.
void tov_terminal_interrupted(void);

// What nautil sets up for a shell at a terminal: the prompt it hands to
// Readline, the keys, and how Tab completion quotes a file name.

extern "C" {

// The prompt as Readline may be given it: bytes 0x01 and 0x02, which
// Readline takes for the start and end of invisible text, shown as "^A" and
// "^B". Takes prompt, which may be null: gives it back when it holds neither
// byte, else a new text and prompt freed; nullptr when prompt was null or
// the new text cannot be made (prompt freed then too).
[[nodiscard]] char *tov_prompt_printable(char *prompt);
}

// Where Tab completion finds the names of commands and variables: the
// builtins and the shell's store, read through calls, so that the input
// layer knows nothing of how the store is made. Given once, after the store is made; the
// record and the store must last as long as the input.
struct t_name_source {
    void *store;
    // The text of PATH in the store, "" when it is not set; the store's.
    const char *(*path)(void *store);
    // The store's variable names in order: *at is nullptr for the first and
    // is moved on by each call; nullptr after the last. The store's texts.
    const char *(*next_name)(void *store, void **at);
    // The n-th name of a command that the shell runs itself; nullptr past
    // the last. A static text.
    const char *(*builtin)(std::size_t n);
};
// Until it is given, a command's name completes as a file name.
void tov_input_names(const t_name_source *source);
