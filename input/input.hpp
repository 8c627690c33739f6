#pragma once

#include <csignal>
#include <cstddef>
#include <sys/types.h>
#include <sys/uio.h>

#include "input/take/dropped.hpp"

// The shell's input: standard input, or the descriptor of a script (-c TEXT
// or FILE), read as standard input is read off a terminal, with no echo.
//
// At a terminal, Readline reads the keys. Off a terminal, a line is the bytes
// up to its newline: the shell reads them itself, as data, and gives them to
// Readline only to be shown (input/display/). How the bytes are read depends
// on the kind of input:
// - a file it can seek in: in blocks, read again after every hand-over
//   (input/take/seekable.cpp);
// - a pipe or a stream socket: by looking at what waits without taking it,
//   then taking exactly the line (input/take/stream.cpp);
// - anything else: one byte per read.
// Whatever the kind, the shell never takes a byte after its line, so that a
// command reads on right after it. A here-document's body is read the same
// way, a line at a time, and its delimiter line taken with it.

// The face the rest of the shell calls.

// Chooses how the input is read, once, before the first line.
void tov_input_setup(void);
// Or, in its place: the lines are a script's, read from fd (open, and not
// inherited by commands) as standard input would be read off a terminal,
// but with no prompt and no echo. Standard input stays the commands'. fd
// stays the caller's, to close after tov_input_end.
void tov_input_setup_script(int fd);
// Or, when Readline cannot be loaded: standard input read as off a terminal
// whatever it is, without Readline: each prompt written before its line as it
// is, and, where no terminal echoes the line, the line after it with a
// newline.
void tov_input_setup_plain(void);
// 1 when the lines are a script's.
[[nodiscard]] int tov_input_is_script(void);
// 1 when the input is a file that holds no byte after what the shell has
// used: no line is left to run.
[[nodiscard]] int tov_input_at_end(void);
// One line read with the prompt, as readline gives it: a heap text without
// its newline, or nullptr at end of input.
[[nodiscard]] char *tov_input_line(const char *prompt);
// Before anything else may read the input or change it (a command, an
// output file of the line, the here-document reader at a terminal): a seekable input's offset goes
// back to the end of what the shell has used, and whatever the shell knows about the input ahead is
// forgotten. The shell reads the input again from where the others leave it.
void tov_input_hand_over(void);
// At the end of the shell: the input handed over for good, the buffers freed.
void tov_input_end(void);
// 1 when standard input is a terminal.
int tov_input_is_terminal(void);
// After a nullptr from tov_input_line: what became of the line, told once
// (t_dropped::none when asked again). A broken or lost command line was read
// to its newline and dropped whole, its bytes given to the spill on their
// way (tov_input_spill_to).
[[nodiscard]] t_dropped tov_input_dropped(void);
// The errno of the read that failed (t_dropped::read_failed).
[[nodiscard]] int tov_input_error(void);
// The bytes of every command line that is dropped go to spill as they are
// taken (nullptr: nowhere), so that whoever reads the input can still find
// what follows such a line: the bodies of its here-documents.
void tov_input_spill_to(void (*spill)(const char *bytes, std::size_t n));
