#include <cstring>
#include <sys/uio.h>
#include <unistd.h>

#include "input/rl_load.hpp"

#include "input/display/display.hpp"
#include "input/display/readline.hpp"
#include "input/take/take.hpp"
#include "input/terminal/terminal.hpp"
#include "libtovx/libtovx.hpp"
#include "signals/signals.hpp"

// The face of the input, and its one driver: it chooses how the input is
// read, then gives the rest of the shell its lines, each taken first and
// shown after, as Readline shows it.

namespace {

// The line being taken: bytes taken before a wait stay here until its rest
// has come.
t_input_line g_line = {};
// The lines are a script's: no prompt, no echo, and Readline is never set up.
bool g_script = false;
// Readline could not be loaded: each prompt is written as it is, and off a
// terminal the line after it, where the terminal does not echo it.
bool g_plain = false;
bool g_plain_echo = false;
// The prompt of the line being read without Readline, drawn again after an
// interrupt; a static text or the caller's, as long as its line is read.
const char *g_plain_prompt = "";

// The line as the caller's heap text, and g_line empty for the next one.
[[nodiscard]] char *release() {
    char *text = g_line.bytes;
    g_line = t_input_line{};
    return text;
}

void plain_write(const char *text, std::size_t len) {
    struct iovec part = {const_cast<char *>(text), len};
    tov_writev_fd(&part, 1, STDOUT_FILENO);
}

// After an interrupt, as Readline draws it: a newline, and the prompt.
void plain_redraw(void) {
    plain_write("\n", 1);
    plain_write(g_plain_prompt, strlen(g_plain_prompt));
}

// A line read without Readline: the prompt, then the line as it is taken.
[[nodiscard]] char *plain_line(const char *prompt) {
    g_plain_prompt = prompt;
    plain_write(prompt, strlen(prompt));
    const t_take got = tov_input_take(&g_line, true);
    g_plain_prompt = "";
    if (got != t_take::line)
        return nullptr;
    if (g_plain_echo) {
        plain_write(g_line.bytes, g_line.len);
        plain_write("\n", 1);
    }
    return release();
}

} // namespace

void tov_input_setup(void) {
    const t_source source = tov_take_setup(STDIN_FILENO, false);
    const bool terminal = source == t_source::terminal;
    tov_display_setup(terminal);
    if (terminal)
        tov_terminal_setup();
    tov_signals_setup(terminal ? tov_terminal_interrupted : tov_rl_redraw, tov_rl_drain);
}

void tov_input_setup_script(int fd) {
    g_script = true;
    (void)tov_take_setup(fd, true);
    tov_signals_setup(nullptr, nullptr);
}

void tov_input_setup_plain(void) {
    g_plain = true;
    g_plain_echo = isatty(STDIN_FILENO) == 0;
    (void)tov_take_setup(STDIN_FILENO, true);
    tov_signals_setup(plain_redraw, nullptr);
}

int tov_input_is_script(void) {
    return g_script ? 1 : 0;
}

int tov_input_at_end(void) {
    return tov_take_source() == t_source::seekable && tov_seekable_at_end() ? 1 : 0;
}

int tov_input_is_terminal(void) {
    return tov_take_source() == t_source::terminal;
}

char *tov_input_line(const char *prompt) {
    tov_take_forget_dropped();
    if (tov_take_source() == t_source::terminal)
        return readline(prompt);
    if (g_script)
        return tov_input_take(&g_line, true) == t_take::line ? release() : nullptr;
    if (g_plain)
        return plain_line(prompt);
    tov_display_start(prompt);
    // A whole line that waits is shown at once; otherwise the prompt is
    // shown before the wait, as Readline shows it, and the line after it.
    // When plain lines are not to be shown without Readline, Readline shows
    // every prompt first.
    if (tov_display_quick()) {
        const t_take got = tov_input_take(&g_line, false);
        if (got == t_take::line) {
            tov_display_line(prompt, g_line.bytes, g_line.len);
            return release();
        }
        if (got == t_take::dropped || got == t_take::failed)
            return nullptr;
    }
    tov_display_prompt(prompt);
    if (tov_input_take(&g_line, true) != t_take::line) {
        tov_display_cancel();
        return nullptr;
    }
    tov_display_rest(prompt, g_line.bytes, g_line.len);
    return release();
}

void tov_input_hand_over(void) {
    tov_take_hand_over();
}

void tov_input_end(void) {
    tov_input_hand_over();
    if (!g_script && !g_plain)
        tov_display_end();
    tov_line_reset(&g_line);
}

t_dropped tov_input_dropped(void) {
    return tov_take_dropped();
}

int tov_input_error(void) {
    return tov_take_error();
}

void tov_input_spill_to(void (*spill)(const char *bytes, std::size_t n)) {
    tov_line_spill_to(spill);
}
