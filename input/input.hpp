#pragma once

#include <csignal>
#include <cstddef>
#include <sys/types.h>
#include <sys/uio.h>

// The shell's standard input.
//
// At a terminal, Readline reads the keys. Off a terminal, a line is the bytes
// up to its newline: the shell reads them itself, as data, and gives them to
// Readline only to be shown (input/echo.cpp). How the bytes are read depends
// on the kind of input:
// - a file it can seek in: in blocks, read again after every hand-over
//   (input/seekable.cpp);
// - a pipe or a stream socket: by looking at what waits without taking it,
//   then taking exactly the line (input/stream.cpp);
// - anything else: one byte per read.
// Whatever the kind, the shell never takes a byte after its line, so that a
// command or the here-document reader reads on right after it.

// The face the rest of the shell calls.

// Chooses how the input is read, once, before the first line.
void tov_input_setup(void);
// One line read with the prompt, as readline gives it: a heap text without
// its newline, or nullptr at end of input.
[[nodiscard]] char *tov_input_line(const char *prompt);
// Before anything else may read the input or change it (a command, the
// here-document reader): a seekable input's offset goes back to the end of
// what the shell has used, and whatever the shell knows about the input
// ahead is forgotten. The shell reads the input again from where the others
// leave it.
void tov_input_hand_over(void);
// At the end of the shell: the input handed over for good, the buffers freed.
void tov_input_end(void);
// 1 when standard input is a terminal.
int tov_input_is_terminal(void);
// 1 once a line could not be held for want of memory: the input then ends,
// as if there were no more of it. Off a stream the line stays in the input
// unless part of it had to be taken already.
int tov_input_lost(void);

// In the here-document reader off a terminal, for the next line only: when
// it is stop, it is taken and shown, but left in the input.
void tov_input_leave(const char *stop);
// 1 when the line last taken was so left; an input read one byte at a time
// cannot leave it.
int tov_input_left(void);

// In the here-document reader off a terminal: each read that takes bytes
// from the input puts the last of them in *cell too, in the same system call,
// so that whoever finds the reader dead knows whether it stopped inside a
// line (the cell holds something other than a newline) or at a line's start,
// whatever moment it died at. nullptr: no cell.
void tov_input_track(char *cell);

// Between the input's own files.

// A line being taken: the bytes up to its newline, the newline left out.
struct t_input_line {
    char *bytes; // heap, NUL-terminated once taken whole; nullptr while empty
    std::size_t len;
    std::size_t capacity;
    bool started;            // a byte of the line has been taken
    bool consumed;           // a part of the line is gone from the input
    sig_atomic_t interrupts; // the interrupt count when it was
    bool dropped;            // a byte went missing: the line is dropped whole
    bool lost;               // no memory for the line: it is dropped whole
};

// Room for n more bytes at the end of the line; nullptr when none can be had,
// and the line is then lost.
[[nodiscard]] char *tov_line_room(t_input_line *line, std::size_t n);
// Keeps the n bytes just written at the end of the line, without their NUL
// bytes. Marks the line started.
void tov_line_commit(t_input_line *line, std::size_t n);
// Both, for bytes held elsewhere.
void tov_line_add(t_input_line *line, const char *bytes, std::size_t n);
// The line emptied for the next one; its bytes freed.
void tov_line_reset(t_input_line *line);

// What a source gives for a line.
enum class t_take {
    line,  // the line, whole, or the last bytes of the input without newline
    end,   // the input ended before a byte of a line
    later, // no whole line waits, and the caller did not want to wait
};

// Whether a line that starts a take, of len bytes before its newline, is to
// stay in the input (tov_input_leave).
[[nodiscard]] bool tov_input_leaves(const char *bytes, std::size_t len);

// Each source appends the next line's bytes to the line, and consumes
// exactly the line and its newline from the input, or none of them when
// tov_input_leaves says so.
void tov_seekable_setup(off_t at);
[[nodiscard]] t_take tov_seekable_take(t_input_line *line);
void tov_seekable_hand_over(void);

// kind: the input's file type bits from fstat.
void tov_stream_setup(mode_t kind);
[[nodiscard]] t_take tov_stream_take(t_input_line *line, bool wait);
void tov_stream_hand_over(void);

// The next whole line of a non-terminal input, interrupted and broken lines
// dropped: t_take::line with its bytes in line, t_take::end, or t_take::later
// when wait is false and no whole line waits (the bytes taken so far stay in
// line for the next call).
[[nodiscard]] t_take tov_input_take(t_input_line *line, bool wait);

// What the signal handlers note, for the echo to act on at a safe point.
enum class t_noted {
    redraw,         // an interrupt: a newline, and the prompt drawn again
    quit,           // a quit: "bozoman"
    quit_in_reader, // a quit while the here-document reader runs: "pb"
};
// Called by a handler; async-signal-safe.
void tov_echo_note(t_noted what);
// Blocks the keyboard's signals (SIGINT, SIGQUIT) and gives the mask before,
// for a wait that lets them through alone (ppoll, pselect) or for a spell in
// which no handler may run.
void tov_block_keyboard(sigset_t *before);
// Does what the noted signals ask, once each; at a safe point only: never in
// a handler, except when Readline passes a signal on from its own handling.
void tov_echo_signals(void);

// Readline's side off a terminal: its settings, and the echo of a line.
void tov_echo_setup(bool terminal);
// A line shown without Readline: Readline is given its prompt all the same,
// which a later interrupt draws again.
void tov_echo_hold_prompt(const char *prompt);
// What Readline writes to show text as a line with prompt, captured instead
// of written: a heap text in *out of *size bytes. False when Readline could
// not show it or the capture failed. Readline's prompt is prompt after it.
[[nodiscard]] bool tov_echo_capture(const char *prompt, const char *text, char **out,
                                    std::size_t *size);
// The echo of a plain line with a plain prompt that does not fit on one
// screen line, written as Readline writes it (input/wide.cpp); false when it
// must be left to Readline.
[[nodiscard]] bool tov_wide_echo(const char *prompt, const char *line, std::size_t len);
// The same echo, made but not written: its bytes (kept until the next call)
// and their count, or nullptr when Readline must show the line. It may ask
// Readline for probes: never call it while Readline shows a line.
[[nodiscard]] const char *tov_wide_render(const char *prompt, const char *line, std::size_t len,
                                          std::size_t *size);
void tov_wide_end(void);
// The echo buffer given back when a long line made it large.
void tov_wide_shrink(void);
[[nodiscard]] char *tov_echo_line(const char *prompt);
void tov_echo_end(void);

// What nautil sets up for a shell at a terminal: the prompt it hands to
// Readline, the keys, and how Tab completion quotes a file name.

extern "C" {

// The prompt as Readline may be given it: bytes 0x01 and 0x02, which
// Readline takes for the start and end of invisible text, shown as "^A" and
// "^B". Takes prompt, which may be null: gives it back when it holds neither
// byte, else a new text and prompt freed; nullptr when prompt was null or
// the new text cannot be made (prompt freed then too).
[[nodiscard]] char *tov_prompt_printable(char *prompt);

// Called once Readline knows the screen's width, at a terminal or not: a
// screen too narrow for Readline's redisplay is drawn wider. (A terminal
// resized that narrow later is not.)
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
