#pragma once

#include <csignal>
#include <sys/types.h>

// The shell's signals (signals/signals.cpp): their install, with the Ctrl-C
// and Ctrl-\ handlers that main.cpp hands in and the cells of file.cpp and
// heredoc.cpp that those read; the handlers only note what came; what it asks
// for is done at the safe points the rest of the shell calls tov_signals_act
// at.

// The count of interrupts (SIGINT) so far, which the handler counts. Off a
// terminal, a command line that an interrupt catches half read is dropped
// whole.
volatile sig_atomic_t *tov_get_interrupts(void);

// What the handlers note, for the shell to act on at a safe point.
enum class t_noted {
    redraw,         // an interrupt: a newline, and the prompt drawn again
    quit,           // a quit: "bozoman"
    quit_in_reader, // a quit while the here-document reader runs: "pb"
};
// Called by a handler; async-signal-safe.
void tov_signals_note(t_noted what);
// An interrupt noted while a builtin wrote its output in the shell ended
// that output: the loop draws the next prompt once the line is done, so the
// redraw is not done, and only the line break for that prompt is written,
// after the ^C that the terminal echoed. A script shows no prompt and gets no
// line break.
void tov_signals_interrupt_done(void);
// Blocks the keyboard's signals (SIGINT, SIGQUIT) and gives the mask before,
// for a wait that lets them through alone (ppoll, pselect) or for a spell in
// which no handler may run.
void tov_block_keyboard(sigset_t *before);
// Does what the noted signals ask, once each; at a safe point only, never in
// a handler.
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

// Where the acting draws the prompt again after an interrupt, and what it
// gives out first of what is still to be written; Readline passes a signal on
// to tov_signals_act.
void tov_signals_setup(void (*redraw_prompt)(void), void (*flush)(void));
// At a terminal, set up before the first line: SIGWINCH is noted by the
// shell's handler from now on (not Readline's), and resized called at the
// next safe point after a resize, the wait for a key among them, before the
// interrupt's redraw. Readline keeps one caught signal at a time, and a
// resize it caught would take the place of an interrupt caught with it.
void tov_signals_watch_resize(void (*resized)(void));
// Interrupts and quits are blocked but during a wait for the input on fd to
// be readable, and acted on before it and after.
void tov_input_wait(int fd);
// At a terminal, for Readline's key reader: waits until a key can be read
// from fd (true), or comes back once a signal has been dealt with (false):
// one that Readline caught is handled by Readline, one the shell noted is
// acted on. The signals Readline catches are blocked but during the wait
// itself, so that none is left unhandled while the shell waits.
[[nodiscard]] bool tov_signals_key_wait(int fd);
