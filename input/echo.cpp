#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <readline/readline.h>

#include "../libtovx/libtovx.hpp"
#include "source.hpp"

// Readline's part in the input.
//
// At a terminal Readline reads the keys, with the settings below.
//
// Off a terminal no key is ever read: the shell takes each line itself
// (tov_input_take) and Readline shows it, prompt and text, as it shows text
// inserted at once. Readline is then given one key only, the newline that
// accepts the line, through a keymap that binds nothing else: no byte of the
// input can act as an editing key.
//
// A plain line (printable ASCII) with a plain prompt, that fits on one screen
// line with its prompt, is shown without Readline: Readline would only write
// the prompt, the line and a newline, provided that its settings let it, which
// the shell checks at the first line, once Readline has read them.
//
// When no whole line waits, the line goes through Readline, so that its
// prompt is shown before the shell waits for the rest.

namespace {

// Readline's emacs mode, its default.
constexpr int k_emacs_mode = 1;

struct t_echo {
    bool decided;      // the first line has decided whether quick is allowed
    bool quick;        // plain lines may be shown without Readline
    std::size_t width; // the widest prompt and line that still fit
    bool ready;        // a whole line waits in g_line for Readline
    bool armed;        // Readline's next key is the newline
    bool shown;        // Readline was given the line
    Keymap bare;       // binds the newline alone
    Keymap before;     // Readline's keymap while it shows a line
    const char *probe; // the text of a probe (tov_echo_capture)
    bool deferred;     // the line is shown after Readline returns
    bool apart;        // a line of another kind is, as Readline shows it
    bool large;        // the line last given out was longer than k_apart_from
    std::size_t primed; // screen cells Readline's display buffers hold
};

t_echo g_echo = {};
t_input_line g_line = {};

// Off a terminal Readline writes into this, through a stream of the shell's
// own, and the shell writes it out: once a line is shown, and before it
// waits for input, so that a prompt is seen before the wait. One write a line
// instead of one for each of Readline's flushes, and a write that a signal
// breaks off goes on instead of losing its bytes.
constexpr std::size_t k_out_size = std::size_t{64} * 1024;
struct t_out {
    FILE *stream;
    bool discard; // Readline's writes are dropped
    std::size_t len;
    char bytes[k_out_size];
};
t_out g_out = {};

void tov_out_flush() {
    if (g_out.len == 0)
        return;
    struct iovec part = {g_out.bytes, g_out.len};
    g_out.len = 0;
    tov_writev_fd(&part, 1, STDOUT_FILENO);
}

ssize_t tov_out_write(void *cookie, const char *bytes, std::size_t n) {
    (void)cookie;
    if (g_out.discard)
        return static_cast<ssize_t>(n);
    if (g_out.len + n > k_out_size)
        tov_out_flush();
    if (n > k_out_size) {
        struct iovec part = {const_cast<char *>(bytes), n};
        tov_writev_fd(&part, 1, STDOUT_FILENO);
    } else {
        std::memcpy(g_out.bytes + g_out.len, bytes, n);
        g_out.len += n;
    }
    return static_cast<ssize_t>(n);
}

// Readline's output stream off a terminal; stdout when none can be made.
void tov_out_setup() {
    cookie_io_functions_t calls = {};
    calls.write = tov_out_write;
    g_out.stream = fopencookie(nullptr, "w", calls);
    if (g_out.stream == nullptr)
        return;
    (void)setvbuf(g_out.stream, nullptr, _IOFBF, k_out_size);
    rl_outstream = g_out.stream;
}

// Everything Readline has written, out.
void tov_out_drain() {
    if (g_out.stream != nullptr)
        (void)fflush(g_out.stream);
    tov_out_flush();
}
volatile sig_atomic_t g_redraw = 0;
volatile sig_atomic_t g_quit = 0;
volatile sig_atomic_t g_quit_in_reader = 0;

int tov_after_signal() {
    tov_echo_signals();
    return 0;
}

[[nodiscard]] bool tov_is_plain(const char *text, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x7f)
            return false;
    }
    return true;
}

// Whether the line in g_line and its prompt are both plain: Readline shows
// them as they are, one column a byte.
[[nodiscard]] bool tov_plain_line_after(const char *prompt, std::size_t prompt_len) {
    return tov_is_plain(prompt, prompt_len) && tov_is_plain(g_line.bytes, g_line.len);
}

[[nodiscard]] bool tov_variable_is(const char *name, const char *value) {
    const char *set = rl_variable_value(name);
    return set != nullptr && std::strcmp(set, value) == 0;
}

// Off a terminal Readline's only key is the newline, once a line is in;
// otherwise the input has ended.
int tov_echo_getc(FILE *stream) {
    (void)stream;
    if (!g_echo.armed)
        return EOF;
    g_echo.armed = false;
    return '\n';
}

int tov_echo_available() {
    return g_echo.armed ? 1 : 0;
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

// Readline's hook at the start of the first line, once it has read its
// settings: whether Readline would show a plain line that fits as it is.
// It does in emacs mode, with neither horizontal scrolling nor a mode shown in
// the prompt, on a screen of at least three columns.
int tov_first_line() {
    rl_startup_hook = nullptr;
    g_echo.decided = true;
    int rows = 0;
    int cols = 0;
    rl_get_screen_size(&rows, &cols);
    // Off a terminal the screen keeps its width, known from here on.
    tov_display_setup();
    // Two columns short of the width: Readline starts to wrap or scroll at
    // the last column or the one before it.
    g_echo.quick = cols >= 3 && rl_editing_mode == k_emacs_mode &&
                   tov_variable_is("horizontal-scroll-mode", "off") &&
                   tov_variable_is("show-mode-in-prompt", "off");
    g_echo.width = g_echo.quick ? static_cast<std::size_t>(cols) - 2 : 0;
    return 0;
}

// Readline's hook once the prompt is shown: the line is taken if it was not
// yet, goes in whole and is shown; the newline follows as the only key.
// Readline's next and only key is the newline.
int tov_only_newline() {
    g_echo.before = rl_get_keymap();
    if (g_echo.bare != nullptr)
        rl_set_keymap(g_echo.bare);
    g_echo.armed = true;
    return 0;
}

// Readline keeps its line buffer and its display buffers as large as the
// longest line it has shown, for the rest of the session: a line longer than
// this that Readline must show is shown by Readline in a child of the shell,
// whose memory goes with it (tov_show_apart).
constexpr std::size_t k_apart_from = std::size_t{64} * 1024;

// What Readline wrote to show the prompt, before the shell waited for the
// line; a plain line too wide to fit is shown after it (tov_show_rest).
constexpr std::size_t k_shown_most = 8192;
struct t_shown {
    std::size_t len; // k_shown_most + 1: too long to keep
    char bytes[k_shown_most];
};
t_shown g_shown = {};

void tov_keep_shown() {
    if (g_out.stream != nullptr)
        (void)fflush(g_out.stream);
    g_shown.len = g_out.len <= k_shown_most ? g_out.len : k_shown_most + 1;
    if (g_shown.len <= k_shown_most)
        std::memcpy(g_shown.bytes, g_out.bytes, g_shown.len);
    tov_out_flush();
}

int tov_show_line() {
    const bool waited = !g_echo.ready;
    if (waited) {
        tov_keep_shown();
        if (tov_input_take(&g_line, true) != t_take::line)
            return 0;
    }
    g_echo.ready = false;
    g_echo.shown = true;
    // A plain line that fits after the prompt Readline has shown: Readline
    // would only write its bytes, and the newline it writes anyway.
    const bool plain = waited && g_line.len > 0 && g_echo.quick && rl_prompt != nullptr;
    const std::size_t prompt_len = plain ? std::strlen(rl_prompt) : 0;
    if (plain && tov_plain_line_after(rl_prompt, prompt_len)) {
        if (prompt_len + g_line.len <= g_echo.width) {
            struct iovec part = {g_line.bytes, g_line.len};
            tov_writev_fd(&part, 1, STDOUT_FILENO);
            return tov_only_newline();
        }
        // Too wide: what Readline would write after the prompt is written
        // once Readline has returned, and what it writes until then is
        // dropped.
        if (g_shown.len <= k_shown_most && g_out.stream != nullptr) {
            g_echo.deferred = true;
            g_out.discard = true;
            return tov_only_newline();
        }
    }
    // Any other line is shown once Readline has returned too, so that its
    // display buffers can be made ready for it first (tov_prime_display).
    if (waited && g_line.len > 0 && g_shown.len <= k_shown_most && g_out.stream != nullptr) {
        g_echo.apart = true;
        g_out.discard = true;
        return tov_only_newline();
    }
    if (g_line.len > 0) {
        rl_insert_text(g_line.bytes);
        (*rl_redisplay_function)();
    }
    return tov_only_newline();
}

// The line as the caller's heap text, and g_line empty for the next one.
[[nodiscard]] char *tov_line_release() {
    char *text = g_line.bytes;
    g_echo.large = g_line.len > k_apart_from;
    g_line = t_input_line{};
    return text;
}

// The whole plain line in g_line, shown without Readline.
[[nodiscard]] char *tov_quick_line(const char *prompt, std::size_t prompt_len) {
    tov_echo_hold_prompt(prompt);
    char newline = '\n';
    struct iovec echo[3] = {
        {const_cast<char *>(prompt), prompt_len}, {g_line.bytes, g_line.len}, {&newline, 1}};
    tov_writev_fd(echo, 3, STDOUT_FILENO);
    return tov_line_release();
}

// Readline's hook for a probe: its text goes in whole and is shown, as a
// line's would be.
int tov_show_probe() {
    rl_insert_text(g_echo.probe);
    (*rl_redisplay_function)();
    return tov_only_newline();
}

// Readline's display buffers made large enough for the line in g_line after
// prompt, before Readline shows it, by its echo of a longer plain line, which
// is dropped. Readline's redisplay compares a screen line's worth of cells
// past the end of a line that ends near the end of its buffers, and reads
// cells of them that no line wrote yet; shown after a longer line, it finds
// them there.
void tov_prime_display(const char *prompt) {
    int rows = 0;
    int cols = 0;
    rl_get_screen_size(&rows, &cols);
    // At most the cells a byte may take: a tab eight, a byte shown in octal
    // four, a control character two.
    std::size_t cells = std::strlen(prompt) + 2 * static_cast<std::size_t>(cols < 0 ? 0 : cols) + 16;
    for (std::size_t i = 0; i < g_line.len; ++i) {
        const auto c = static_cast<unsigned char>(g_line.bytes[i]);
        cells += c == '\t' ? 8 : c >= 0x7f ? 4 : c < 0x20 ? 2 : 1;
    }
    if (cells <= g_echo.primed)
        return;
    // The plain line is mapped for the moment only, so that it holds no
    // memory between lines; a line it cannot be had for is shown all the
    // same.
    void *room = mmap(nullptr, cells + 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED)
        return;
    auto *longer = static_cast<char *>(room);
    std::memset(longer, 'x', cells);
    longer[cells] = '\0';
    char *dropped = nullptr;
    std::size_t size = 0;
    if (tov_echo_capture(prompt, longer, &dropped, &size))
        g_echo.primed = cells;
    free(dropped);
    (void)munmap(room, cells + 1);
}

[[nodiscard]] bool tov_show_apart(const char *prompt, bool after_prompt) {
    constexpr int k_nothing_written = 1;
    tov_out_drain();
    // The child never runs the shell's handlers: a signal waits for the
    // shell, which takes it once the child has ended.
    sigset_t before;
    tov_block_keyboard(&before);
    const pid_t child = fork();
    if (child == 0) {
        char *echo = nullptr;
        std::size_t size = 0;
        if (!tov_echo_capture(prompt, g_line.bytes, &echo, &size))
            _exit(k_nothing_written);
        std::size_t same = 0;
        while (after_prompt && same < size && same < g_shown.len &&
               echo[same] == g_shown.bytes[same])
            ++same;
        struct iovec rest = {echo + same, size - same};
        tov_writev_fd(&rest, 1, STDOUT_FILENO);
        _exit(0);
    }
    (void)sigprocmask(SIG_SETMASK, &before, nullptr);
    if (child < 0)
        return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return true;
    return !WIFEXITED(status) || WEXITSTATUS(status) != k_nothing_written;
}

// The echo of the line in g_line after the prompt that Readline showed
// before the wait: Readline's whole echo of it, from a template for a plain
// line or asked of Readline, less that prompt.
void tov_show_rest(const char *prompt, bool plain) {
    std::size_t size = 0;
    char *asked = nullptr;
    const char *echo = plain ? tov_wide_render(prompt, g_line.bytes, g_line.len, &size) : nullptr;
    if (echo == nullptr && g_line.len > k_apart_from && tov_show_apart(prompt, true))
        return;
    if (echo == nullptr)
        tov_prime_display(prompt);
    if (echo == nullptr && tov_echo_capture(prompt, g_line.bytes, &asked, &size))
        echo = asked;
    if (echo == nullptr) {
        char newline = '\n';
        struct iovec parts[2] = {{g_line.bytes, g_line.len}, {&newline, 1}};
        tov_writev_fd(parts, 2, STDOUT_FILENO);
        return;
    }
    std::size_t same = 0;
    while (same < size && same < g_shown.len && echo[same] == g_shown.bytes[same])
        ++same;
    struct iovec rest = {const_cast<char *>(echo) + same, size - same};
    tov_writev_fd(&rest, 1, STDOUT_FILENO);
    free(asked);
    tov_wide_shrink();
}

[[nodiscard]] char *tov_readline_line(const char *prompt) {
    g_echo.shown = false;
    g_echo.armed = false;
    rl_pre_input_hook = tov_show_line;
    char *echoed = readline(prompt);
    rl_pre_input_hook = nullptr;
    g_out.discard = false;
    if (g_echo.shown)
        rl_set_keymap(g_echo.before);
    if (g_echo.deferred || g_echo.apart) {
        tov_show_rest(prompt, g_echo.deferred);
        g_echo.deferred = false;
        g_echo.apart = false;
    }
    tov_out_drain();
    free(echoed);
    if (!g_echo.shown)
        return nullptr;
    return tov_line_release();
}

} // namespace

// Readline's settings that nautil makes its own, before the first line.
// - No byte is taken for a Meta key, and the echo shows each byte as it is.
//   Set before Readline reads the user's inputrc, which may still change
//   them.
// - At a terminal, a pasted newline ends the line, as Enter does: no
//   bracketed paste. Readline reads its settings here, so that this one
//   comes after the inputrc; then the paste-start marker is no key, and Tab
//   completion quotes file names as nautil reads them (tov_terminal_setup). Off a terminal it reads
//   them at its first line, as it always did (read earlier, they would narrow the screen it assumes
//   by one column).
void tov_echo_setup(bool terminal) {
    rl_variable_bind("input-meta", "on");
    rl_variable_bind("output-meta", "on");
    rl_variable_bind("convert-meta", "off");
    rl_signal_event_hook = tov_after_signal;
    if (terminal) {
        rl_initialize();
        rl_variable_bind("enable-bracketed-paste", "off");
        tov_display_setup();
        tov_terminal_setup();
        return;
    }
    // No key can be typed off a terminal: the shell's own handlers run for a
    // signal, without Readline installing and removing its handlers around
    // every line.
    rl_catch_signals = 0;
    rl_catch_sigwinch = 0;
    rl_prep_term_function = tov_prep_once;
    rl_deprep_term_function = tov_deprep_nothing;
    rl_getc_function = tov_echo_getc;
    tov_out_setup();
    rl_input_available_hook = tov_echo_available;
    rl_startup_hook = tov_first_line;
    g_echo.bare = rl_make_bare_keymap();
    if (g_echo.bare != nullptr)
        rl_bind_key_in_map('\n', rl_newline, g_echo.bare);
}

char *tov_echo_line(const char *prompt) {
    // A large line, its words and what the shell made of them are freed by
    // now, but among smaller blocks that outlive them: the allocator is told
    // to give the free pages back before the shell waits for more.
    if (g_echo.large) {
        g_echo.large = false;
        (void)malloc_trim(0);
    }
    // Readline reads its settings at its first line: a first call shows an
    // empty line into nowhere, so that the first real line can already be
    // shown without Readline.
    if (!g_echo.decided) {
        char *nowhere = nullptr;
        std::size_t size = 0;
        (void)tov_echo_capture(prompt, "", &nowhere, &size);
        free(nowhere);
    }
    if (g_echo.quick) {
        const t_take got = tov_input_take(&g_line, false);
        if (got == t_take::line) {
            const std::size_t prompt_len = std::strlen(prompt);
            if (tov_plain_line_after(prompt, prompt_len)) {
                if (prompt_len + g_line.len <= g_echo.width)
                    return tov_quick_line(prompt, prompt_len);
                if (tov_wide_echo(prompt, g_line.bytes, g_line.len))
                    return tov_line_release();
            }
            if (g_line.len > k_apart_from && tov_show_apart(prompt, false)) {
                tov_echo_hold_prompt(prompt);
                return tov_line_release();
            }
            tov_prime_display(prompt);
            g_echo.ready = true;
        } else if (got == t_take::dropped || got == t_take::failed) {
            return nullptr;
        }
    }
    return tov_readline_line(prompt);
}

bool tov_echo_capture(const char *prompt, const char *text, char **out, std::size_t *size) {
    *out = nullptr;
    *size = 0;
    FILE *sink = open_memstream(out, size);
    if (sink == nullptr)
        return false;
    FILE *before = rl_outstream;
    rl_outstream = sink;
    g_echo.probe = text;
    g_echo.armed = false;
    rl_pre_input_hook = tov_show_probe;
    char *echoed = readline(prompt);
    rl_pre_input_hook = nullptr;
    rl_outstream = before;
    rl_set_keymap(g_echo.before);
    const bool whole = echoed != nullptr && std::strcmp(echoed, text) == 0;
    free(echoed);
    if (fclose(sink) != 0 || !whole) {
        free(*out);
        *out = nullptr;
        return false;
    }
    return true;
}

void tov_echo_hold_prompt(const char *prompt) {
    if (rl_prompt == nullptr || std::strcmp(rl_prompt, prompt) != 0)
        rl_set_prompt(prompt);
}

void tov_echo_note(t_noted what) {
    if (what == t_noted::redraw)
        g_redraw = 1;
    else if (what == t_noted::quit)
        g_quit = 1;
    else
        g_quit_in_reader = 1;
}

void tov_echo_signals(void) {
    if (g_quit == 0 && g_quit_in_reader == 0 && g_redraw == 0)
        return;
    tov_out_drain();
    if (g_quit != 0) {
        g_quit = 0;
        tov_printf("bozoman");
    }
    if (g_quit_in_reader != 0) {
        g_quit_in_reader = 0;
        tov_printf("pb");
    }
    if (g_redraw != 0) {
        g_redraw = 0;
        rl_replace_line("", 0);
        rl_on_new_line();
        tov_putchar_fd('\n', 1);
        (*rl_redisplay_function)();
        tov_out_drain();
    }
}

void tov_echo_end(void) {
    tov_out_drain();
    tov_wide_end();
    tov_line_reset(&g_line);
    if (g_echo.bare != nullptr)
        rl_free_keymap(g_echo.bare);
    g_echo.bare = nullptr;
}
