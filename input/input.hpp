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
// The count of interrupts (SIGINT) so far, which the handler counts. Off a
// terminal, a command line that an interrupt catches half read is dropped
// whole.
volatile sig_atomic_t *tov_get_interrupts(void);
// 1 when standard input is a terminal.
int tov_input_is_terminal(void);
// Why the last tov_input_line gave no line although the input goes on.
enum class t_dropped {
    none,        // it did not: the input has ended
    broken,      // an interrupt caught the line half read, or a byte of it went missing
    lost,        // the line could not be held for want of memory
    read_failed, // the input cannot be read: it ends here
};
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

// Off a terminal, until the next call: the lines taken are a here-document's
// body, which ends at stop (nullptr: command lines again). No line that is
// stop, with its NUL bytes left out, is ever dropped as half read, and one
// that cannot be held is still compared with it. With leave, the delimiter
// line is shown but left in the input, for the shell to take, whenever it
// can be (tov_input_left).
void tov_input_body(const char *stop, std::size_t len, bool leave);
// 1 when the line last taken (or dropped) in a body was the delimiter.
int tov_input_at_stop(void);
// 1 when the line last taken was the delimiter and was left in the input.
int tov_input_left(void);

// Where a reader of a here-document's body stands in the input, in memory
// that the shell shares with it. Each read from a stream moves it in the same
// system call that takes the bytes: whatever moment the reader dies at, the
// shell knows whether it stopped at a line's start, inside a line (and
// whether the part it took could still be the delimiter), or past the
// delimiter line. A file the shell can seek in needs no mark: its offset
// moves only at the reader's hand-over, to the delimiter line or the end.
struct t_mark_state {
    int inside;          // a part of the current line has been taken
    int past;            // the delimiter line has been taken whole
    std::size_t matched; // the bytes of the delimiter that the part matches
    int differs;         // the part is not the start of the delimiter
};
struct t_input_mark {
    t_mark_state at;   // where the reader stands
    t_mark_state next; // where it stands once the read in flight has taken its bytes
    // The read in flight: 0 none, 1 bytes known beforehand (next holds where
    // they lead), 2 one byte not known beforehand.
    volatile sig_atomic_t pending;
    // The last byte of the read in flight, put here by that very read; NUL
    // until then. A read never ends in a NUL byte unless all its bytes are
    // NUL, which a line leaves out anyway.
    volatile char last;
};
// In the reader: the reads of a stream keep mark. nullptr: no mark.
void tov_input_track(t_input_mark *mark);
// In the shell once the reader has ended: where it stopped.
[[nodiscard]] t_mark_state tov_input_settle(const t_input_mark *mark, const char *stop);
// In the shell, within a body: the rest of the line a dead reader stopped
// inside, taken without an echo; where that leaves the body.
[[nodiscard]] t_mark_state tov_input_rest(t_mark_state at);
// In the shell, within a body: the next line, taken without an echo (the
// delimiter line that the reader showed and left); true when it ends the
// body, as the delimiter or as the end of the input.
[[nodiscard]] bool tov_input_pass_line(void);

// The keyboard's signals (input/signals.cpp). What the handlers note, for
// the shell to act on at a safe point.
enum class t_noted {
    redraw,         // an interrupt: a newline, and the prompt drawn again
    quit,           // a quit: "bozoman"
    quit_in_reader, // a quit while the here-document reader runs: "pb"
};
// Called by a handler; async-signal-safe.
void tov_signals_note(t_noted what);
// Blocks the keyboard's signals (SIGINT, SIGQUIT) and gives the mask before,
// for a wait that lets them through alone (ppoll, pselect) or for a spell in
// which no handler may run.
void tov_block_keyboard(sigset_t *before);
// Does what the noted signals ask, once each; at a safe point only: never in
// a handler, except when Readline passes a signal on from its own handling.
void tov_signals_act(void);
// The shell's handlers, installed once for the whole run: interrupt for
// SIGINT and quit for SIGQUIT, which only note the signal (a read or a wait
// that one interrupts returns, and what it asks for is done at the next safe
// point); SIGCHLD at its default; SIGPIPE ignored by the shell itself.
void tov_signals_install(void (*interrupt)(int), void (*quit)(int));
// In a child that is to become a program, its keyboard signals still
// blocked: SIGINT, SIGQUIT and SIGPIPE as a program gets them.
void tov_signals_for_program(void);

// The shell's dispositions of SIGTERM, SIGHUP and SIGTSTP from before the
// here-document reader, which the shell catches while the reader runs: a
// termination or a hang-up of the shell ends the reader first, and at a
// terminal the shell stops only once the reader has.
struct t_endings {
    struct sigaction term;
    struct sigaction hup;
    struct sigaction stop;
};
[[nodiscard]] t_endings tov_signals_catch_endings(bool terminal);
void tov_signals_release_endings(const t_endings *before);
// The reader that a termination or hang-up ends at once (0: none any more).
void tov_signals_watch_reader(pid_t reader);
// The termination or hang-up noted while the reader ran, or 0.
[[nodiscard]] int tov_signals_ended_by(void);
// The reader has stopped: the shell stops too, as the stop asked, and goes
// on once it is continued.
void tov_signals_stop_with_reader(const t_endings *endings);
// The shell ends as the noted termination or hang-up asks.
[[noreturn]] void tov_signals_end_as_noted(void);
// In the reader: the shell's endings given back, a stop from the keyboard
// noted at a terminal, and a write beyond the limit on file sizes a failed
// write rather than the end of the reader.
void tov_signals_in_reader(const t_endings *shell_endings, bool terminal);
// In the reader at a terminal: whether a stop was noted (then forgotten),
// and the stop itself, once the terminal is given back.
[[nodiscard]] bool tov_signals_stop_asked(void);
void tov_signals_stop_now(void);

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
void tov_screen_setup(void);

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
