#pragma once

#include "../signals/signals.hpp"
#include "input.hpp"

// What the input's own files share: the line being taken, the sources that
// fill it, and Readline's side of the echo. Nothing outside input/ includes this.

// Where the lines come from.
enum class t_source { terminal, seekable, stream };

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
    // Within a body, the line so far against the delimiter, NUL bytes left
    // out: held or not, the line is known to be the delimiter or not.
    std::size_t matched;
    bool differs;
};

// Room for n more bytes at the end of the line; nullptr when none can be had,
// and the line is then lost: its bytes go on through tov_line_skip.
[[nodiscard]] char *tov_line_room(t_input_line *line, std::size_t n);
// Keeps the n bytes just written at the end of the line, without their NUL
// bytes. Marks the line started.
void tov_line_commit(t_input_line *line, std::size_t n);
// Both, for bytes held elsewhere.
void tov_line_add(t_input_line *line, const char *bytes, std::size_t n);
// Bytes of a lost line, taken from the input but not kept: still compared
// with the delimiter, or spilled.
void tov_line_skip(t_input_line *line, const char *bytes, std::size_t n);
// The line emptied for the next one; its bytes freed.
void tov_line_reset(t_input_line *line);
// Bytes of a command line that is dropped, NUL bytes left out, to the spill
// (tov_input_spill_to); within a body, nowhere.
void tov_line_spill(const char *bytes, std::size_t n);
// The delimiter compared with the next n bytes of a line, NUL bytes left
// out: *matched bytes of it matched so far, *differs once one did not.
void tov_match(const char *stop, std::size_t stop_len, std::size_t *matched, bool *differs,
               const char *bytes, std::size_t n);
// Whether bytes[0, n), NUL bytes left out, are the delimiter stop.
[[nodiscard]] bool tov_is_stop(const char *stop, std::size_t stop_len, const char *bytes,
                               std::size_t n);
// Whether a body is being read, and its delimiter (nullptr: none).
[[nodiscard]] bool tov_line_in_body(void);
[[nodiscard]] const char *tov_line_stop(std::size_t *len);

// What a source, or tov_input_take, gives for a line.
enum class t_take {
    line,    // the line, whole, or the last bytes of the input without newline
    end,     // the input ended before a byte of a line
    later,   // no whole line waits, and the caller did not want to wait
    dropped, // the line was read to its newline and dropped (tov_input_dropped)
    failed,  // a read failed: the input cannot go on
};

// Whether the line, taken to its newline, is the delimiter of the body.
[[nodiscard]] bool tov_line_is_stop(const t_input_line *line);

// Each source appends the next line's bytes to the line, and consumes
// exactly the line and its newline from the input. A source never waits
// and knows nothing of signals: when the rest of a line has yet to come it
// gives t_take::later, the bytes taken so far kept in the line. Only one
// read a byte at a time may block, and only when wait allows it.
void tov_seekable_setup(off_t at);
[[nodiscard]] t_take tov_seekable_take(t_input_line *line);
void tov_seekable_hand_over(void);
// Whether the file holds no byte after what the shell has used.
[[nodiscard]] bool tov_seekable_at_end(void);

// kind: the input's file type bits from fstat.
void tov_stream_setup(mode_t kind);
[[nodiscard]] t_take tov_stream_take(t_input_line *line, bool wait);
void tov_stream_hand_over(void);
// A socket of messages (type: SOCK_SEQPACKET or SOCK_DGRAM): whole messages
// taken into a look of the shell's own; false when no room for it can be
// had.
[[nodiscard]] bool tov_message_setup(int type);
[[nodiscard]] t_take tov_message_take(t_input_line *line);
// The first bytes waiting in a pipe (pipe) or a stream socket, up to want,
// copied into the look without taking them: their count, 0 at the end of the
// input, -1 with errno EAGAIN when nothing waits now, or -1 on an error.
// The largest look at a stream.
constexpr std::size_t k_look_most = std::size_t{64} * 1024;
[[nodiscard]] ssize_t tov_peek(bool pipe, std::size_t want);
// Where tov_peek puts what it saw: k_look_most bytes, the stream's look.
[[nodiscard]] char *tov_look(void);
// The type of the socket that the input is, or -1.
[[nodiscard]] int tov_socket_type(void);
// A command may have set a peek offset on the socket, from which every peek
// would start: the shell's look starts at the next byte of the input.
void tov_peek_from_start(void);
// Reads the n bytes that a look says are next into into: how many came,
// fewer when someone else read the input, or -1 when a read failed.
[[nodiscard]] ssize_t tov_read_looked(char *into, std::size_t n);
// A read error that says only that nothing waits now, or that the system is
// short of memory for a moment: the shell waits and reads again.
[[nodiscard]] bool tov_read_again(int error);
// A stream read one byte per read, to the newline; with wait false it gives
// t_take::later at once, as a read could block.
[[nodiscard]] t_take tov_take_bytes(t_input_line *line, bool wait);

// The source, chosen once from what fd is; a script's lines are never a
// terminal's, whatever fd is.
[[nodiscard]] t_source tov_take_setup(int fd, bool script);
// The descriptor the lines come from.
[[nodiscard]] int tov_input_fd(void);
[[nodiscard]] t_source tov_take_source(void);
void tov_take_hand_over(void);
// A new line is asked for: nothing has become of it yet.
void tov_take_forget_dropped(void);

// The next whole line of a non-terminal input: t_take::line with its bytes
// in line, t_take::end, t_take::dropped for a line dropped whole (interrupted,
// broken or lost), t_take::failed, or t_take::later when wait is false and no
// whole line waits (the bytes taken so far stay in line for the next call).
[[nodiscard]] t_take tov_input_take(t_input_line *line, bool wait);

// Readline's side off a terminal: its settings, and the echo of a line.
void tov_display_setup(bool terminal);

// The display (input/display.cpp): it shows, and never reads. A line that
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
// The store of templates mapped before any child is forked, so that what a
// here-document reader learns stays for the shell and the readers after it.
void tov_wide_setup(void);
// The echo buffer given back when a long line made it large.
void tov_wide_shrink(void);

// Readline's display buffers made large enough for line after prompt,
// before Readline shows it, by its echo of a longer plain line, which is
// dropped; *primed holds the screen cells they hold.
void tov_prime(const char *prompt, const char *line, std::size_t len, std::size_t *primed);
// A line shown by Readline in a child, whose buffers go with it, less the
// shown_len bytes of shown that Readline already wrote of its echo; false
// when the child could not show it.
[[nodiscard]] bool tov_show_apart(const char *prompt, const char *line, const char *shown,
                                  std::size_t shown_len);

// Readline itself off a terminal (input/readline.cpp).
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
// Readline's output stream set up (input/rl_out.cpp): stdout when none can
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

// Tab completion at a terminal, in nautil's own quoting: Readline's hooks
// set, once Readline has read the user's settings.
void tov_completion_setup(void);
// While the matches of a completion are shown, with their question or
// Readline's --More-- pager: the key read from the terminal as these take
// it. Ctrl-G, an end of the input and a read that failed answer "no", as
// does any key once an interrupt has cut the showing short.
[[nodiscard]] bool tov_completion_showing(void);
[[nodiscard]] int tov_completion_key(int key);
[[nodiscard]] bool tov_completion_cut_short(void);
// An interrupt while matches are shown ends their showing as "no" does, the
// line emptied, and the prompt is then drawn afresh by Readline: true. False
// when no matches are shown.
[[nodiscard]] bool tov_completion_interrupted(void);
// What a name may not hold bare: the word breaks, the quotes and $.
extern const char tov_needs_quotes[];

// A word that nautil completes itself (input/complete_word.cpp) is replaced
// as this says by nautil's quoting hook (input/completion.cpp). lead: the
// bytes Readline replaces before nautil's word starts, given back as they
// are (nullptr: none); kept: the length of the word's text, unquoted, that
// lies before the stretch Readline replaces. A variable reference is put
// after lead as it is, and a unique one closes the double quotes it stands
// in when close is set.
struct t_own_word {
    char *lead;
    std::size_t kept;
    bool variable;
    bool close;
};
// Before each completion: no word of nautil's own, Readline's settings back.
void tov_completion_reset(void);
// The matches of this completion are for word, which takes word.lead.
void tov_completion_own(t_own_word word);
// Readline's first step of a completion.
char **tov_attempt_completion(const char *text, int start, int end);
// text[0, len) with its quotes taken out, read from quote state q on; a new
// text, nullptr when it cannot be made.
[[nodiscard]] char *tov_unquote(const char *text, std::size_t len, int q);

// What the word being completed names, by the words and operators before it
// (input/complete_kind.cpp): a command's name, the file of a <, > or >>, the
// directory of cd, any other file, or nothing (the delimiter of a <<).
enum class t_word_kind { command, file, directory, none };
// The kind of the word that starts at start, after a word break, in line.
[[nodiscard]] t_word_kind tov_word_kind(const char *line, std::size_t start);
// Where the variable reference that line[start, end) ends with starts: the
// index of its $, outside single quotes and followed by nothing that a name
// offered may not hold; -1 when the word does not end with one.
[[nodiscard]] long tov_variable_at(const char *line, std::size_t start, std::size_t end);

// Readline's generators of the names that complete text
// (input/complete_names.cpp), each a new text handed to Readline. When
// memory runs out on the way, none: every name is found before the first is
// given. Commands: the builtins, then the executable files of the
// directories of PATH in PATH order, each name once; nothing without a name
// source. Variables: text is $ and the start of a name. Directories: the
// file names that name a directory.
[[nodiscard]] char *tov_command_names(const char *text, int state);
[[nodiscard]] char *tov_variable_names(const char *text, int state);
[[nodiscard]] char *tov_directory_names(const char *text, int state);
// Whether a name source was given.
[[nodiscard]] bool tov_names_given(void);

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

// Vi mode's commands that kill text at a terminal start as commands that
// follow no kill, and ~ changes case one character at a time, so that
// Readline's kill ring loses none of the text they kill (input/vi_kill.cpp);
// a binding of the user's own stays.
void tov_vi_kill_setup(void);

// The history file of a shell at a terminal (input/history.cpp and its
// neighbours). Every shell appends to it under an exclusive flock and
// rewrites it under the same lock; each looks at what the folder's entry
// names once it holds the lock, and opens that file when it no longer holds
// it. The file and its folder are open only while a line is read or written,
// so that the shell holds no descriptor between lines; the folder is reached
// and checked again for every line (input/history_folder.cpp), and every
// open, look and rename of that line goes through its descriptor, never
// through a path.
struct t_history_file {
    int fd;            // the file while a line is read or written, else -1
    int dir;           // its folder, checked, while the file is open, else -1
    char *start;       // the absolute path walked to first, links followed as checked (heap)
    const char *below; // the folders under it, "a/b", walked without links and made (static)
    bool own;          // NAUTIL_HISTFILE: no link once a folder of the user is entered
    char *leaf;        // the file's name in its folder, or nullptr when none is used (heap)
    char *path;        // as the messages give it (heap)
    dev_t dev;         // the file that the counts are of
    ino_t ino;
    off_t known;          // the bytes of it counted so far
    std::size_t newlines; // the newlines among them
    bool ends_line;       // the known bytes end with a newline, or are none
    bool trim_failed;     // a rewrite failed: no other is tried
};
constexpr t_history_file k_no_history_file = {-1, -1, nullptr, "", false, nullptr, nullptr,
                                              0,  0,  0,       0,  true,  false};
// The lines the file is cut to, and the count it is cut past.
constexpr std::size_t k_history_kept = 10000;
constexpr std::size_t k_history_most = 20000;

// The file's folder reached from "/" and checked step by step, its missing
// folders made with mode 0700: an O_PATH descriptor of it, or -1 with
// *reason naming the folder and why it is not used (a static text, good
// until the next call).
[[nodiscard]] int tov_history_folder(const t_history_file *file, const char **reason);
// The folder reached again into file->dir and the file opened in it: the
// file's descriptor, or -1 with *reason saying why it is not used and
// file->dir closed.
[[nodiscard]] int tov_history_open(t_history_file *file, const char **reason);
// The file opened again in file->dir, which stays open, with O_NOFOLLOW,
// created with mode 0600 when missing, and checked on the descriptor: the
// descriptor, or -1 with *reason saying why it is not used.
[[nodiscard]] int tov_history_reopen(const t_history_file *file, const char **reason);
// The file and its folder let go, for the next line to reach again.
void tov_history_close(t_history_file *file);
// Why the open file fd may not be used (not a regular file, another user's,
// writable by group or others), or nullptr when it may.
[[nodiscard]] const char *tov_history_refusal(int fd);
// The session's one message about the file, when none came before it.
void tov_history_refused(const t_history_file *file, const char *reason);
void tov_history_failed(const t_history_file *file, int error);
void tov_history_short_of_memory(void);
// The file opened and its last lines given to Readline's history, under a
// shared lock; false (its message told) when it is not to be used.
[[nodiscard]] bool tov_history_load(t_history_file *file);
// The line and its newline appended in one write, under the lock, and the
// file rewritten to its last lines once it holds too many. A failure is told
// and leaves the file as it was; a file that may no longer be used is let go.
void tov_history_append(t_history_file *file, const char *line);
// Under the exclusive lock, with every byte of the file known: a new file of
// its last k_history_kept lines put in its place, and held from then on.
void tov_history_trim(t_history_file *file);
// Where the last keep lines of the first size bytes of fd start (0 when
// they hold fewer), the newlines among those bytes and whether they end with
// one; false with errno when a read fails.
[[nodiscard]] bool tov_history_tail(int fd, off_t size, std::size_t keep, off_t *start,
                                    std::size_t *newlines, bool *ends_line);
// n bytes of fd from at into into; false with errno when they cannot be read.
[[nodiscard]] bool tov_history_read(int fd, char *into, std::size_t n, off_t at);
