#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "input/rl_load.hpp"

#include "input/display/display.hpp"

// The screen Readline draws on: a guard around its redisplay for screens
// too narrow for it, and for a line scrolled sideways at a terminal.

namespace {

// Readline's redisplay divides by a third of the width when it scrolls a
// line sideways, as it does on a terminal that cannot move the cursor up
// (TERM unset, dumb or unknown), and so fails on a width under three; in a
// multibyte locale it also reads past the end of its own line buffer on a
// width of two, and on three when it scrolls. A screen narrower than four
// columns is drawn as four wide: at start, after every resize and before
// every redisplay. Readline takes a width of 1 or less for 80, but then
// takes a column off a terminal that has no automatic margins, so that two
// columns are drawn as one, and four given to it as three.
constexpr int k_narrowest_screen = 4;

// Whether Readline's width was under k_narrowest_screen, now made that wide.
bool widen_narrow_screen() {
    int rows = 0;
    int cols = 0;
    rl_get_screen_size(&rows, &cols);
    if (cols >= k_narrowest_screen)
        return false;
    rl_set_screen_size(rows, k_narrowest_screen);
    int taken = 0;
    rl_get_screen_size(&rows, &taken);
    if (taken < k_narrowest_screen)
        rl_set_screen_size(rows, 2 * k_narrowest_screen - taken);
    return true;
}

// ---- A line scrolled sideways at a terminal

// On a terminal that cannot move the cursor up Readline shows a line in one
// screen line, scrolled sideways, and in a multibyte locale its redisplay
// compares a screen line's worth of bytes from where the part it shows
// starts: past the end of its display buffers when the line ends near their
// end. Before each redisplay the buffers are made a screen line and more
// longer than the line, by a draw of a longer line into nowhere with the
// cursor at its start, where that comparison stays within it; the line is
// then drawn whole again over its screen line. Off a terminal the shell
// makes them ready for each line it hands Readline (input/display/apart.cpp).
struct t_scrolled {
    bool watched;       // the terminal scrolls lines sideways
    std::size_t primed; // bytes the display buffers were made ready for
};

t_scrolled g_scrolled = {};

// At most the bytes a line's display takes, as for a line off a terminal.
std::size_t cells_for(int width) {
    std::size_t cells = 2 * static_cast<std::size_t>(width < 0 ? 0 : width) + 16;
    const char *const prompts[] = {rl_prompt, rl_display_prompt};
    std::size_t longest = 0;
    for (const char *prompt : prompts)
        if (prompt != nullptr && std::strlen(prompt) > longest)
            longest = std::strlen(prompt);
    cells += longest;
    for (int i = 0; i < rl_end; ++i) {
        const auto c = static_cast<unsigned char>(rl_line_buffer[i]);
        cells += c == '\t' ? 8 : c >= 0x7f ? 4 : c < 0x20 ? 2 : 1;
    }
    return cells;
}

// Readline draws a line of cells bytes into nowhere, and the line it
// edits is given back as it was; false when it could not.
bool draw_into_nowhere(std::size_t cells) {
    FILE *out = rl_outstream != nullptr ? rl_outstream : stdout;
    const int fd = fileno(out);
    auto *longer = static_cast<char *>(malloc(cells + 1));
    auto *kept = static_cast<char *>(malloc(static_cast<std::size_t>(rl_end) + 1));
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int saved = fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 3);
    bool drawn = false;
    if (longer != nullptr && kept != nullptr && nowhere >= 0 && saved >= 0 && fflush(out) == 0 &&
        dup2(nowhere, fd) >= 0) {
        std::memset(longer, 'x', cells);
        longer[cells] = '\0';
        std::memcpy(kept, rl_line_buffer, static_cast<std::size_t>(rl_end));
        kept[rl_end] = '\0';
        const int point = rl_point;
        const int mark = rl_mark;
        rl_replace_line(longer, 0);
        rl_point = 0;
        rl_redisplay();
        (void)fflush(out);
        (void)dup2(saved, fd);
        rl_replace_line(kept, 0);
        rl_point = point;
        rl_mark = mark;
        drawn = true;
    }
    if (nowhere >= 0)
        close(nowhere);
    if (saved >= 0)
        close(saved);
    free(longer);
    free(kept);
    return drawn;
}

// Whether the display buffers were made ready now, which leaves the line to
// be drawn again whole.
bool prime_scrolled_line(int width) {
    if (!g_scrolled.watched || MB_CUR_MAX == 1)
        return false;
    std::size_t cells = cells_for(width);
    if (cells <= g_scrolled.primed)
        return false;
    // Twice as long as before at least, so that a line typed a key at a
    // time is drawn into nowhere a few times only.
    if (cells < 2 * g_scrolled.primed)
        cells = 2 * g_scrolled.primed;
    if (!draw_into_nowhere(cells))
        return false;
    g_scrolled.primed = cells;
    // Readline takes the screen line for empty and draws the line from its
    // start: what stands there is cleared first.
    FILE *out = rl_outstream != nullptr ? rl_outstream : stdout;
    (void)fputc('\r', out);
    for (int i = 1; i < width; ++i)
        (void)fputc(' ', out);
    (void)fputc('\r', out);
    return true;
}

void guarded_redisplay() {
    (void)widen_narrow_screen();
    int rows = 0;
    int cols = 0;
    rl_get_screen_size(&rows, &cols);
    if (prime_scrolled_line(cols)) {
        rl_forced_update_display();
        return;
    }
    rl_redisplay();
}

// Readline treats a redisplay function of the application's own as one that
// cannot wrap, and scrolls long lines sideways: only a screen that needs the
// guard, or that scrolls anyway, gets it.
void choose_redisplay(bool narrow) {
    rl_redisplay_function = narrow || g_scrolled.watched ? guarded_redisplay : rl_redisplay;
}

// The width the terminal gives now, or 0 when it gives none.
int terminal_width() {
    winsize size = {};
    const int fd = rl_instream != nullptr ? fileno(rl_instream) : STDIN_FILENO;
    if (ioctl(fd, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

// At the safe point after a resize. While a key is awaited Readline draws
// the line again at the new width: its own way on a screen wide enough,
// through the guard on one that is not (a width of one more than the
// narrowest, as Readline may take a column off). At any other time only the
// width is read again, for the next redisplay.
} // namespace

void tov_screen_resized(void) {
    if (!RL_ISSTATE(RL_STATE_READCMD)) {
        rl_reset_screen_size();
        choose_redisplay(widen_narrow_screen());
        return;
    }
    choose_redisplay(terminal_width() <= k_narrowest_screen);
    // A line scrolled sideways is drawn again through the guard, which
    // takes the screen line for empty: the cursor goes to its start.
    if (g_scrolled.watched)
        (void)fputc('\r', rl_outstream != nullptr ? rl_outstream : stdout);
    rl_resize_terminal();
    choose_redisplay(widen_narrow_screen());
}

void tov_screen_setup(void) {
    choose_redisplay(widen_narrow_screen());
}

void tov_screen_at_terminal(void) {
    const char *up = rl_get_termcap("up");
    const char *scroll = rl_variable_value("horizontal-scroll-mode");
    g_scrolled.watched =
        up == nullptr || *up == '\0' || (scroll != nullptr && std::strcmp(scroll, "on") == 0);
    int rows = 0;
    int cols = 0;
    rl_get_screen_size(&rows, &cols);
    choose_redisplay(cols < k_narrowest_screen);
}
