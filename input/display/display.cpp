#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <sys/uio.h>
#include <unistd.h>

#include "input/rl_load.hpp"

#include "input/display/display.hpp"
#include "input/display/readline.hpp"
#include "input/display/wide/wide.hpp"
#include "libtovx/libtovx.hpp"

// The echo of a line off a terminal, prompt and text, byte for byte as
// Readline shows them; the display never reads.
//
// A plain line (printable ASCII) with a plain prompt, that fits on one screen
// line with its prompt, is shown without Readline: Readline would only write
// the prompt, the line and a newline, provided that its settings let it,
// which the first line decides once Readline has read them. A wider plain
// line is shown from a template (input/display/wide/wide.cpp). When no whole line waits,
// Readline shows the prompt before the shell waits, and the line after it
// once it has come.

namespace {

// Readline keeps its line buffer and its display buffers as large as the
// longest line it has shown, for the rest of the session: a line longer than
// this that Readline must show is shown by Readline in a child of the shell,
// whose memory goes with it (tov_show_apart, input/display/apart.cpp).
constexpr std::size_t k_apart_from = std::size_t{64} * 1024;
// What Readline wrote to show the prompt, before the shell waited for the
// line, up to this much.
constexpr std::size_t k_shown_most = 8192;

struct t_display {
    bool large;         // the line last shown was longer than k_apart_from
    std::size_t primed; // screen cells Readline's display buffers hold
    std::size_t shown_len;
    char shown[k_shown_most];
};

t_display g_display = {};

[[nodiscard]] bool is_plain(const char *text, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x7f)
            return false;
    }
    return true;
}

// The echo less what Readline already showed of it before the wait.
void write_after_shown(const char *echo, std::size_t size, bool after_prompt) {
    std::size_t same = 0;
    while (after_prompt && same < size && same < g_display.shown_len &&
           echo[same] == g_display.shown[same])
        ++same;
    struct iovec rest = {const_cast<char *>(echo) + same, size - same};
    tov_writev_fd(&rest, 1, STDOUT_FILENO);
}

// The echo of the line after the prompt that Readline showed before the
// wait: Readline's whole echo of it, from a template for a plain line or
// asked of Readline, less that prompt.
void show_rest(const char *prompt, const char *line, std::size_t len, bool plain) {
    std::size_t size = 0;
    char *asked = nullptr;
    const char *echo = plain ? tov_wide_render(prompt, line, len, &size) : nullptr;
    if (echo == nullptr && len > k_apart_from &&
        tov_show_apart(prompt, line, g_display.shown, g_display.shown_len))
        return;
    if (echo == nullptr)
        tov_prime(prompt, line, len, &g_display.primed);
    if (echo == nullptr && tov_rl_capture(prompt, line, &asked, &size))
        echo = asked;
    if (echo == nullptr) {
        char newline = '\n';
        struct iovec parts[2] = {{const_cast<char *>(line), len}, {&newline, 1}};
        tov_writev_fd(parts, 2, STDOUT_FILENO);
        return;
    }
    write_after_shown(echo, size, true);
    free(asked);
    tov_wide_shrink();
}

} // namespace

void tov_display_setup(bool terminal) {
    // No byte is taken for a Meta key, and the echo shows each byte as it
    // is. Set before Readline reads the user's inputrc, which may still
    // change them.
    rl_variable_bind("input-meta", "on");
    rl_variable_bind("output-meta", "on");
    rl_variable_bind("convert-meta", "off");
    if (terminal) {
        // A pasted newline ends the line, as Enter does: no bracketed
        // paste. Readline reads its settings here, so that this one comes
        // after the inputrc; then (tov_terminal_setup, right after this) the
        // paste-start marker is no key, and Tab completion quotes file names
        // as nautil reads them. Off a terminal
        // Readline reads them at its first line, as it always did (read
        // earlier, they would narrow the screen it assumes by one column).
        rl_initialize();
        rl_variable_bind("enable-bracketed-paste", "off");
        tov_screen_setup();
        return;
    }
    tov_rl_setup();
    tov_wide_setup();
}

void tov_display_start(const char *prompt) {
    // A large line, its words and what the shell made of them are freed by
    // now, but among smaller blocks that outlive them: the allocator is told
    // to give the free pages back before the shell waits for more.
    if (g_display.large) {
        g_display.large = false;
        (void)malloc_trim(0);
    }
    // Readline reads its settings at its first line: a first call shows an
    // empty line into nowhere, so that the first real line can already be
    // shown without Readline.
    if (!tov_rl_decided()) {
        tov_prime(prompt, "", 0, &g_display.primed);
        char *nowhere = nullptr;
        std::size_t size = 0;
        (void)tov_rl_capture(prompt, "", &nowhere, &size);
        free(nowhere);
    }
}

bool tov_display_quick(void) {
    return tov_rl_quick_width() > 0;
}

void tov_display_line(const char *prompt, const char *line, std::size_t len) {
    g_display.large = len > k_apart_from;
    const std::size_t prompt_len = std::strlen(prompt);
    const std::size_t width = tov_rl_quick_width();
    if (width > 0 && is_plain(prompt, prompt_len) && is_plain(line, len)) {
        if (prompt_len + len <= width) {
            tov_rl_hold_prompt(prompt);
            char newline = '\n';
            struct iovec echo[3] = {{const_cast<char *>(prompt), prompt_len},
                                    {const_cast<char *>(line), len},
                                    {&newline, 1}};
            tov_writev_fd(echo, 3, STDOUT_FILENO);
            return;
        }
        if (tov_wide_echo(prompt, line, len))
            return;
    }
    if (len > k_apart_from && tov_show_apart(prompt, line, nullptr, 0)) {
        tov_rl_hold_prompt(prompt);
        return;
    }
    tov_prime(prompt, line, len, &g_display.primed);
    tov_rl_begin(prompt);
    tov_rl_insert(line);
    tov_rl_finish(true);
}

void tov_display_prompt(const char *prompt) {
    tov_prime(prompt, "", 0, &g_display.primed);
    tov_rl_begin(prompt);
    g_display.shown_len = tov_rl_shown(g_display.shown, k_shown_most);
}

void tov_display_rest(const char *prompt, const char *line, std::size_t len) {
    g_display.large = len > k_apart_from;
    const std::size_t prompt_len = rl_prompt != nullptr ? std::strlen(rl_prompt) : 0;
    const bool kept = g_display.shown_len <= k_shown_most;
    const bool plain = len > 0 && tov_rl_quick_width() > 0 && rl_prompt != nullptr &&
                       is_plain(rl_prompt, prompt_len) && is_plain(line, len);
    // A plain line that fits after the prompt Readline has shown: Readline
    // would only write its bytes, and the newline it writes anyway.
    if (plain && prompt_len + len <= tov_rl_quick_width()) {
        struct iovec part = {const_cast<char *>(line), len};
        tov_writev_fd(&part, 1, STDOUT_FILENO);
        tov_rl_finish(true);
        return;
    }
    // Any other line is shown once Readline has taken its newline, from a
    // template, or by Readline once its display buffers are made ready for
    // it; what Readline writes until then is dropped.
    if (len > 0 && kept) {
        tov_rl_discard();
        tov_rl_finish(true);
        show_rest(prompt, line, len, plain);
        tov_rl_drain();
        return;
    }
    tov_rl_insert(line);
    tov_rl_finish(true);
}

void tov_display_cancel(void) {
    tov_rl_finish(false);
}

void tov_display_end(void) {
    tov_rl_end();
    tov_wide_end();
}
