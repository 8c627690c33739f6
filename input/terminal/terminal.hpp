#pragma once

extern "C" {

// Called once Readline knows the screen's width, at a terminal or not: a
// screen too narrow for Readline's redisplay is drawn wider, as it is again
// after every resize of a terminal (tov_terminal_setup).
void tov_screen_setup(void);

// Called once at a terminal, after Readline has read the user's settings:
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
