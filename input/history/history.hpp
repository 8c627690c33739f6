#pragma once

// The history at a terminal, kept in a file across sessions: where the
// shell's environment at start says (NAUTIL_HISTFILE, else
// $XDG_STATE_HOME/nautil/history, else ~/.local/state/nautil/history).

// At start, at a terminal only: the file's last lines into Readline's
// history. A file that cannot or may not be used is said once on standard
// error; the history is then kept in memory only.
void tov_history_setup(void);
// line (not empty) into the history, and at once into the file.
void tov_history_add(const char *line);
// At the end of the shell: the file let go.
void tov_history_end(void);
