#include <unistd.h>

#include <readline/readline.h>

#include "source.hpp"

// The face of the input, and its one driver: it chooses how the input is
// read, then gives the rest of the shell its lines, each taken first and
// shown after, as Readline shows it.

namespace {

// The line being taken: bytes taken before a wait stay here until its rest
// has come.
t_input_line g_line = {};
// The lines are a script's: no prompt, no echo, and Readline is never set up.
bool g_script = false;

// The line as the caller's heap text, and g_line empty for the next one.
[[nodiscard]] char *release() {
    char *text = g_line.bytes;
    g_line = t_input_line{};
    return text;
}

} // namespace

void tov_input_setup(void) {
    const t_source source = tov_take_setup(STDIN_FILENO, false);
    const bool terminal = source == t_source::terminal;
    tov_display_setup(terminal);
    tov_signals_setup(terminal ? tov_terminal_interrupted : tov_rl_redraw, tov_rl_drain);
}

void tov_input_setup_script(int fd) {
    g_script = true;
    (void)tov_take_setup(fd, true);
    tov_signals_setup(nullptr, nullptr);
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
    if (g_script)
        (void)close(tov_input_fd());
    else
        tov_display_end();
    tov_line_reset(&g_line);
}
