#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <readline/readline.h>

#include "nautil.hpp"

// How Readline reads the shell's standard input when it is not a terminal.
//
// Readline's own reader asks the system about every byte: a read of one
// byte, with a wait for input before it and a look for more input after it.
// nautil feeds it instead:
// - from a file it can seek in (a regular file), 64 KiB at a time. The
//   commands of a line and the here-document reader share that input with
//   the shell, so before any of them starts, the file offset is put back to
//   the end of what the shell has used (tov_input_hand_over). When the
//   shell reads again, it takes the input back where they left it: its
//   buffer stays good only while nobody moved the offset.
// - from anything else (a pipe, a socket), one byte per read, so that the
//   shell never takes a byte after its line. How many bytes wait in the pipe
//   is asked once, and counted down, instead of once per byte.
// At a terminal Readline keeps its own reader.
//
// From a seekable input, a plain line (printable ASCII up to its newline,
// with each of those bytes bound to self-insert and the newline to
// accept-line) costs no call to Readline per byte:
// - when it fits on one screen line with its prompt, Readline would only
//   write the prompt, the line and a newline: the shell takes and echoes it
//   itself (tov_quick_line);
// - when it is longer, Readline gets it whole before its first key, and
//   shows it as it shows the same bytes read one by one when they are all
//   there (tov_insert_whole); it reads the newline itself.
// Before the first line, once Readline has read its settings, the shell
// checks that they allow both.
//
// Lines read off a terminal go into no history: no key can recall them
// there, and the history would only grow with the session.

namespace {

constexpr std::size_t k_chunk = std::size_t{64} * 1024;
// The longest line the buffer grows to hold whole, so that it can be given
// to Readline at once; a longer one goes through Readline byte by byte.
constexpr std::size_t k_line_most = std::size_t{64} * 1024 * 1024;

enum class t_source { terminal, seekable, stream };

struct t_input {
    t_source source;
    // Seekable: buffer[pos, len) holds the input from offset at + pos on.
    off_t at;
    std::size_t pos;
    std::size_t len;
    // The file offset was handed over at handed_at; a command or the
    // here-document reader may have moved it since.
    bool handed_over;
    off_t handed_at;
    // Stream: bytes known to wait in the pipe.
    std::size_t waiting;
    // Whether a line may bypass Readline, decided once Readline has read
    // its settings; and the widest prompt and line that still fit.
    bool quick_allowed;
    std::size_t quick_width;
    // A plain line of this length starts at pos, for Readline to take whole.
    std::size_t whole;
    // Readline has been asked for a line.
    bool started;
    // Readline read the last line key by key: decide the plain-line paths
    // again before the next one.
    bool recheck;
    // The buffer: first the fixed chunk, then a heap block when a line
    // needs more.
    unsigned char *buffer;
    std::size_t capacity;
    unsigned char chunk[k_chunk];
};

t_input g_input = {};

// What Readline does with a read that a signal interrupted: a pending
// interrupt or quit runs its handler now; a hang-up or a termination ends
// the line.
[[nodiscard]] bool tov_resume_after_signal() {
    const int sig = rl_pending_signal();
    if (sig == SIGHUP || sig == SIGTERM)
        return false;
    rl_check_signals();
    if (rl_signal_event_hook != nullptr)
        (*rl_signal_event_hook)();
    return true;
}

[[nodiscard]] int tov_read_failed() {
    return RL_ISSTATE(RL_STATE_READCMD) ? READERR : EOF;
}

// Takes the input back after a hand-over: the buffer is still the input
// only when nobody read past the offset that was handed over.
void tov_take_back() {
    g_input.handed_over = false;
    const off_t now = lseek(STDIN_FILENO, 0, SEEK_CUR);
    if (now == g_input.handed_at)
        return;
    g_input.at = now == -1 ? g_input.handed_at : now;
    g_input.pos = 0;
    g_input.len = 0;
}

int tov_getc_seekable(FILE *stream) {
    (void)stream;
    if (g_input.handed_over)
        tov_take_back();
    while (g_input.pos == g_input.len) {
        rl_check_signals();
        const off_t next = g_input.at + static_cast<off_t>(g_input.len);
        const ssize_t got = pread(STDIN_FILENO, g_input.buffer, g_input.capacity, next);
        if (got > 0) {
            g_input.at = next;
            g_input.pos = 0;
            g_input.len = static_cast<std::size_t>(got);
            break;
        }
        if (got == 0)
            return EOF;
        if (errno != EINTR || !tov_resume_after_signal())
            return tov_read_failed();
    }
    return g_input.buffer[g_input.pos++];
}

int tov_getc_stream(FILE *stream) {
    (void)stream;
    for (;;) {
        rl_check_signals();
        unsigned char c;
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got == 1) {
            if (g_input.waiting > 0)
                --g_input.waiting;
            return c;
        }
        if (got == 0)
            return EOF;
        if (errno != EINTR || !tov_resume_after_signal())
            return tov_read_failed();
    }
}

// A regular file always has input ready, its end included, as a wait on it
// would say.
int tov_available_seekable() {
    return 1;
}

// Ready when bytes wait or the writers are gone; the count is asked once and
// counted down by the reads.
int tov_available_stream() {
    if (g_input.waiting > 0)
        return 1;
    struct pollfd ready = {STDIN_FILENO, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0)
        return 0;
    int count = 0;
    if (ioctl(STDIN_FILENO, FIONREAD, &count) == 0 && count > 0)
        g_input.waiting = static_cast<std::size_t>(count);
    return 1;
}

// Off a terminal, Readline's preparation of the terminal only finds that
// there is none, which it notes for good; asked again for every line, it
// would ask the system again each time.
void tov_prep_once(int meta) {
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    rl_prep_terminal(meta);
}

void tov_deprep_nothing() {}

[[nodiscard]] bool tov_is_plain(unsigned char c) {
    return c >= 0x20 && c < 0x7f;
}

[[nodiscard]] bool tov_variable_is(const char *name, const char *value) {
    const char *set = rl_variable_value(name);
    return set != nullptr && std::strcmp(set, value) == 0;
}

// Readline's insert mode, its default (the other is overwrite mode).
constexpr int k_insert_mode = 1;
constexpr int k_emacs_mode = 1;

// Readline echoes a plain line as it is only in emacs mode, inserting, with
// plain characters inserting themselves, the newline accepting the line and
// neither horizontal scrolling nor a mode shown in the prompt; and only when
// nothing is left over from the keys of an earlier line: no active mark,
// which the redisplay would show, no keyboard macro being defined or run,
// no key pushed back.
[[nodiscard]] bool tov_readline_only_echoes() {
    if (rl_editing_mode != k_emacs_mode || rl_insert_mode != k_insert_mode ||
        rl_mark_active_p() != 0 || rl_pending_input != 0 ||
        RL_ISSTATE(RL_STATE_MACRODEF | RL_STATE_MACROINPUT | RL_STATE_INPUTPENDING))
        return false;
    if (!tov_variable_is("horizontal-scroll-mode", "off") ||
        !tov_variable_is("show-mode-in-prompt", "off"))
        return false;
    Keymap map = rl_get_keymap_by_name("emacs");
    if (map == nullptr || map[static_cast<unsigned char>('\n')].type != ISFUNC ||
        map[static_cast<unsigned char>('\n')].function != rl_newline)
        return false;
    for (unsigned int c = 0x20; c < 0x7f; ++c)
        if (map[c].type != ISFUNC || map[c].function != rl_insert)
            return false;
    return true;
}

// Decides whether plain lines may pass by Readline, at the first line and
// again after every line that Readline read key by key: only such a line can
// have changed a setting, a binding or a state that the decision rests on.
void tov_check_quick() {
    g_input.recheck = false;
    g_input.quick_allowed = false;
    int rows = 0;
    int cols = 0;
    rl_get_screen_size(&rows, &cols);
    // Two columns short of the width: Readline starts to wrap or scroll
    // at the last column or the one before it.
    if (cols < 3 || !tov_readline_only_echoes())
        return;
    g_input.quick_width = static_cast<std::size_t>(cols) - 2;
    g_input.quick_allowed = true;
}

// Makes room for at least want bytes from pos on: what is left moves to the
// front, into a larger block when the buffer is too small. False when no
// block can be had.
[[nodiscard]] bool tov_make_room(std::size_t want) {
    const std::size_t left = g_input.len - g_input.pos;
    if (want > g_input.capacity) {
        std::size_t capacity = g_input.capacity;
        while (capacity < want)
            capacity *= 2;
        auto *grown = static_cast<unsigned char *>(malloc(capacity));
        if (grown == nullptr)
            return false;
        std::memcpy(grown, g_input.buffer + g_input.pos, left);
        if (g_input.buffer != g_input.chunk)
            free(g_input.buffer);
        g_input.buffer = grown;
        g_input.capacity = capacity;
    } else {
        std::memmove(g_input.buffer, g_input.buffer + g_input.pos, left);
    }
    g_input.at += static_cast<off_t>(g_input.pos);
    g_input.pos = 0;
    g_input.len = left;
    return true;
}

// Reads on after the end of the buffer, growing it when it is full; false
// at the end of the input, on an error, or when no room can be had.
[[nodiscard]] bool tov_read_more() {
    if (g_input.len == g_input.capacity &&
        (g_input.len - g_input.pos >= k_line_most || !tov_make_room(g_input.len - g_input.pos + 1)))
        return false;
    const ssize_t got =
        pread(STDIN_FILENO, g_input.buffer + g_input.len, g_input.capacity - g_input.len,
              g_input.at + static_cast<off_t>(g_input.len));
    if (got <= 0)
        return false;
    g_input.len += static_cast<std::size_t>(got);
    return true;
}

// The length of the line at pos when it is plain up to its newline, which
// is then in the buffer; -1 when it is not plain, has no newline, or is
// longer than k_line_most. The input is taken back first if it was handed
// over.
[[nodiscard]] ssize_t tov_plain_line() {
    if (g_input.handed_over)
        tov_take_back();
    std::size_t len = 0;
    for (;;) {
        const unsigned char *start = g_input.buffer + g_input.pos;
        const std::size_t left = g_input.len - g_input.pos;
        while (len < left && tov_is_plain(start[len]))
            ++len;
        if (len < left)
            return start[len] == '\n' ? static_cast<ssize_t>(len) : -1;
        if (!tov_read_more())
            return -1;
    }
}

[[nodiscard]] bool tov_prompt_is_plain(const char *prompt, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i)
        if (!tov_is_plain(static_cast<unsigned char>(prompt[i])))
            return false;
    return true;
}

// The plain line at pos, of len bytes, taken and echoed without Readline.
[[nodiscard]] char *tov_quick_line(const char *prompt, std::size_t prompt_len, std::size_t len) {
    auto *line = static_cast<char *>(malloc(len + 1));
    if (line == nullptr)
        return nullptr;
    std::memcpy(line, g_input.buffer + g_input.pos, len);
    line[len] = '\0';
    g_input.pos += len + 1;
    // A later interrupt redraws Readline's prompt: it must be this one.
    rl_set_prompt(prompt);
    char newline = '\n';
    struct iovec echo[3] = {{const_cast<char *>(prompt), prompt_len}, {line, len}, {&newline, 1}};
    tov_writev_fd(echo, 3, STDOUT_FILENO);
    return line;
}

// Readline's hook before its first key: the plain line goes in at once and
// is shown, as Readline shows the same bytes read one by one when they are
// all there. The newline is left for Readline to read.
int tov_insert_whole() {
    unsigned char *start = g_input.buffer + g_input.pos;
    const std::size_t len = g_input.whole;
    start[len] = '\0';
    rl_insert_text(reinterpret_cast<char *>(start));
    start[len] = '\n';
    g_input.pos += len;
    rl_redisplay();
    return 0;
}

// Readline's settings that nautil makes its own, before the first line.
// - Every byte of a line is a character, in every locale: none is taken for
//   a Meta key, and the echo shows it as it is. Set before Readline reads
//   the user's inputrc, which may still change them.
// - At a terminal, a pasted newline ends the line, as Enter does: no
//   bracketed paste. Readline reads its settings here, so that this one
//   comes after the inputrc. Off a terminal no paste mode is ever switched
//   on, Readline keeps its paste setting, and it reads its settings at its
//   first line as it always did (read earlier, they would narrow the screen
//   it assumes by one column).
// - Off a terminal, a tab is a character of the line, not completion: bound
//   at the first line, once Readline has read the inputrc (tov_first_line).
void tov_bind_settings(bool terminal) {
    rl_variable_bind("input-meta", "on");
    rl_variable_bind("output-meta", "on");
    rl_variable_bind("convert-meta", "off");
    if (!terminal)
        return;
    rl_initialize();
    rl_variable_bind("enable-bracketed-paste", "off");
}

// Readline's hook at the start of the first line, after it has read its
// settings: the tab off a terminal, and whether plain lines may pass by
// Readline from a seekable input.
int tov_first_line() {
    rl_startup_hook = nullptr;
    if (g_input.source != t_source::terminal)
        rl_bind_key('\t', rl_insert);
    if (g_input.source == t_source::seekable)
        tov_check_quick();
    return 0;
}

// Readline's hook before the first key of the first line: a plain line goes
// in whole, as later ones do.
int tov_first_whole() {
    g_input.recheck = true;
    if (!g_input.quick_allowed)
        return 0;
    const ssize_t len = tov_plain_line();
    if (len <= 0)
        return 0;
    g_input.recheck = false;
    g_input.whole = static_cast<std::size_t>(len);
    return tov_insert_whole();
}

} // namespace

void tov_input_setup(void) {
    const bool terminal = isatty(STDIN_FILENO) != 0;
    tov_bind_settings(terminal);
    if (terminal) {
        g_input.source = t_source::terminal;
        return;
    }
    // No key can be typed off a terminal: the shell's own handlers run for
    // a signal, without Readline installing and removing its handlers
    // around every line.
    rl_catch_signals = 0;
    rl_catch_sigwinch = 0;
    rl_prep_term_function = tov_prep_once;
    rl_deprep_term_function = tov_deprep_nothing;
    const off_t at = lseek(STDIN_FILENO, 0, SEEK_CUR);
    if (at != -1) {
        g_input.source = t_source::seekable;
        g_input.at = at;
        g_input.buffer = g_input.chunk;
        g_input.capacity = k_chunk;
        rl_getc_function = tov_getc_seekable;
        rl_input_available_hook = tov_available_seekable;
    } else {
        g_input.source = t_source::stream;
        rl_getc_function = tov_getc_stream;
        rl_input_available_hook = tov_available_stream;
    }
}

int tov_input_is_terminal(void) {
    return g_input.source == t_source::terminal;
}

char *tov_input_line(const char *prompt) {
    if (!g_input.started) {
        g_input.started = true;
        rl_startup_hook = tov_first_line;
        if (g_input.source == t_source::seekable)
            rl_pre_input_hook = tov_first_whole;
        char *line = readline(prompt);
        rl_pre_input_hook = nullptr;
        return line;
    }
    if (g_input.source != t_source::seekable)
        return readline(prompt);
    if (g_input.recheck)
        tov_check_quick();
    if (!g_input.quick_allowed) {
        g_input.recheck = true;
        return readline(prompt);
    }
    const ssize_t len = tov_plain_line();
    const std::size_t prompt_len = std::strlen(prompt);
    if (len >= 0 && prompt_len + static_cast<std::size_t>(len) <= g_input.quick_width &&
        tov_prompt_is_plain(prompt, prompt_len)) {
        char *line = tov_quick_line(prompt, prompt_len, static_cast<std::size_t>(len));
        if (line != nullptr)
            return line;
    }
    if (len <= 0) {
        g_input.recheck = true;
        return readline(prompt);
    }
    g_input.whole = static_cast<std::size_t>(len);
    rl_pre_input_hook = tov_insert_whole;
    char *line = readline(prompt);
    rl_pre_input_hook = nullptr;
    return line;
}

void tov_input_end(void) {
    tov_input_hand_over();
    if (g_input.buffer != g_input.chunk)
        free(g_input.buffer);
    g_input.buffer = g_input.chunk;
    g_input.capacity = k_chunk;
}

void tov_input_hand_over(void) {
    if (g_input.source != t_source::seekable || g_input.handed_over)
        return;
    const off_t used = g_input.at + static_cast<off_t>(g_input.pos);
    if (lseek(STDIN_FILENO, used, SEEK_SET) == -1)
        return;
    g_input.handed_over = true;
    g_input.handed_at = used;
}
