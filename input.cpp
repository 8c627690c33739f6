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
// A line that Readline would only echo is taken without it (tov_quick_line):
// printable ASCII that fits on one screen line with its prompt, each byte
// bound to self-insert and the newline to accept-line. Readline writes
// exactly the prompt, the line and a newline for such a line; set up at its
// first line, the shell checks that Readline's settings still say so.

namespace {

constexpr std::size_t k_chunk = std::size_t{64} * 1024;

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
    bool quick_checked;
    bool quick_allowed;
    std::size_t quick_width;
    unsigned char buffer[k_chunk];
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
        const ssize_t got = pread(STDIN_FILENO, g_input.buffer, k_chunk, next);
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

// Readline echoes a plain line as it is only in emacs mode, with plain
// characters inserting themselves, the newline accepting the line and
// neither horizontal scrolling nor a mode shown in the prompt.
[[nodiscard]] bool tov_readline_only_echoes() {
    if (rl_editing_mode != 1 || !tov_variable_is("horizontal-scroll-mode", "off") ||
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

void tov_check_quick() {
    g_input.quick_checked = true;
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

// Keeps at least want bytes of the input in the buffer when the input has
// them, moving what is left of the buffer to its front first.
void tov_fill(std::size_t want) {
    std::size_t left = g_input.len - g_input.pos;
    if (left >= want)
        return;
    std::memmove(g_input.buffer, g_input.buffer + g_input.pos, left);
    g_input.at += static_cast<off_t>(g_input.pos);
    g_input.pos = 0;
    g_input.len = left;
    while (g_input.len < want) {
        const ssize_t got = pread(STDIN_FILENO, g_input.buffer + g_input.len, k_chunk - g_input.len,
                                  g_input.at + static_cast<off_t>(g_input.len));
        if (got <= 0)
            return;
        g_input.len += static_cast<std::size_t>(got);
    }
}

// The next line, taken and echoed without Readline when Readline would only
// echo it; nullptr, with nothing taken, when Readline must read it.
[[nodiscard]] char *tov_quick_line(const char *prompt) {
    if (g_input.source != t_source::seekable || !g_input.quick_allowed)
        return nullptr;
    const std::size_t prompt_len = std::strlen(prompt);
    if (prompt_len > g_input.quick_width)
        return nullptr;
    for (std::size_t i = 0; i < prompt_len; ++i)
        if (!tov_is_plain(static_cast<unsigned char>(prompt[i])))
            return nullptr;
    if (g_input.handed_over)
        tov_take_back();
    const std::size_t most = g_input.quick_width - prompt_len;
    tov_fill(most + 1);
    const unsigned char *start = g_input.buffer + g_input.pos;
    const std::size_t left = g_input.len - g_input.pos;
    std::size_t len = 0;
    while (len < left && len <= most && tov_is_plain(start[len]))
        ++len;
    if (len == left || len > most || start[len] != '\n')
        return nullptr;
    auto *line = static_cast<char *>(malloc(len + 1));
    if (line == nullptr)
        return nullptr;
    std::memcpy(line, start, len);
    line[len] = '\0';
    g_input.pos += len + 1;
    // A later interrupt redraws Readline's prompt: it must be this one.
    rl_set_prompt(prompt);
    char newline = '\n';
    struct iovec echo[3] = {{const_cast<char *>(prompt), prompt_len}, {line, len}, {&newline, 1}};
    (void)writev(STDOUT_FILENO, echo, 3);
    return line;
}

// Readline's settings that nautil makes its own, before the first line.
// - Every byte of a line is a character, in every locale: none is taken for
//   a Meta key, and the echo shows it as it is. Set before Readline reads
//   the user's inputrc, which may still change them.
// - A pasted newline ends the line, as Enter does: no bracketed paste.
// - Off a terminal, a tab is a character of the line, not completion.
void tov_bind_settings(bool terminal) {
    rl_variable_bind("input-meta", "on");
    rl_variable_bind("output-meta", "on");
    rl_variable_bind("convert-meta", "off");
    rl_initialize();
    rl_variable_bind("enable-bracketed-paste", "off");
    if (!terminal)
        rl_bind_key('\t', rl_insert);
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
        rl_getc_function = tov_getc_seekable;
        rl_input_available_hook = tov_available_seekable;
    } else {
        g_input.source = t_source::stream;
        rl_getc_function = tov_getc_stream;
        rl_input_available_hook = tov_available_stream;
    }
}

int tov_input_keeps_history(void) {
    return g_input.source == t_source::terminal;
}

char *tov_input_line(const char *prompt) {
    char *line = tov_quick_line(prompt);
    if (line != nullptr)
        return line;
    line = readline(prompt);
    if (!g_input.quick_checked && g_input.source == t_source::seekable)
        tov_check_quick();
    return line;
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
