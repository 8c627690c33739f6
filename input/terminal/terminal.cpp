#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "input/rl_load.hpp"

#include "input/display/readline.hpp"
#include "input/terminal/parts.hpp"
#include "input/terminal/terminal.hpp"
#include "libtovx/libtovx.hpp"
#include "signals/signals.hpp"
#include "utils/utils.hpp"

// nautil at a terminal: the prompt that Readline shows, the screen it draws
// on, and the paste-start marker; Tab completion is input/terminal/completion.cpp.
//
namespace {

constexpr char k_start_ignore = RL_PROMPT_START_IGNORE; // 0x01
constexpr char k_end_ignore = RL_PROMPT_END_IGNORE;     // 0x02

// ---- The prompt -------------------------------------------------------

// The prompt with each marker byte written as ^ and its letter.
[[nodiscard]] char *tov_spell_markers(const char *prompt, std::size_t len) {
    std::size_t markers = 0;
    for (std::size_t i = 0; i < len; ++i)
        if (prompt[i] == k_start_ignore || prompt[i] == k_end_ignore)
            ++markers;
    auto *shown = static_cast<char *>(malloc(len + markers + 1));
    if (shown == nullptr)
        return nullptr;
    std::size_t at = 0;
    for (std::size_t i = 0; i < len; ++i) {
        const char c = prompt[i];
        if (c == k_start_ignore || c == k_end_ignore) {
            shown[at++] = '^';
            shown[at++] = static_cast<char>('@' + c);
        } else {
            shown[at++] = c;
        }
    }
    shown[at] = '\0';
    return shown;
}

// ---- The display ---------------------------------------------------------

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

void tov_redisplay() {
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
    rl_redisplay_function = narrow || g_scrolled.watched ? tov_redisplay : rl_redisplay;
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
void screen_resized() {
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

// ---- The paste-start marker -------------------------------------------

// The marker is ESC [ 2 0 0 ~: its last byte in the keymap of the rest.
constexpr char k_paste_start_prefix[] = "\x1b[200";
constexpr unsigned char k_paste_start_last = '~';

// With bracketed paste off the terminal never sends the marker, and a stray
// one would start a paste that only the end marker ends, swallowing Enter,
// Ctrl-D and Ctrl-C. Taken out of the two insert keymaps wherever it still
// starts a paste; a binding of the user's own stays. The entry is emptied in
// place: binding the sequence to nothing would make Readline drop the
// keymap of its prefix without freeing it.
void tov_unbind_paste_start() {
    const char *const names[] = {"emacs", "vi-insert"};
    for (const char *name : names) {
        Keymap map = rl_get_keymap_by_name(name);
        if (map == nullptr)
            continue;
        int type = 0;
        rl_command_func_t *prefix = rl_function_of_keyseq(k_paste_start_prefix, map, &type);
        if (type != ISKMAP || prefix == nullptr)
            continue;
        // For a prefix Readline gives its keymap in place of a function.
        KEYMAP_ENTRY *last = &reinterpret_cast<Keymap>(prefix)[k_paste_start_last];
        if (last->type == ISFUNC && last->function == rl_bracketed_paste_begin)
            last->function = nullptr;
    }
}

// ---- Keys and interrupts --------------------------------------------------

// Readline's key reader at a terminal, with the shell's safe point in it:
// before each wait Readline handles what it caught and the shell acts on what
// it noted, so an interrupt at the question or the pager of a completion ends
// them (input/terminal/completion.cpp). A read Readline's own reader would take as the
// end of the input or as an error is taken so here too.
int tov_terminal_key(FILE *stream) {
    const int fd = fileno(stream);
    for (;;) {
        if (tov_completion_cut_short())
            return 'n';
        if (!tov_signals_key_wait(fd))
            continue;
        unsigned char c = 0;
        const ssize_t got = read(fd, &c, 1);
        int key = c;
        if (got == 0) {
            key = EOF;
        } else if (got < 0) {
            if (errno == EINTR)
                continue;
            // A terminal left non-blocking by a program is made blocking again.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                const int flags = fcntl(fd, F_GETFL);
                if (flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
                    continue;
            }
            key = RL_ISSTATE(RL_STATE_READCMD) ? READERR : EOF;
        }
        return tov_completion_showing() ? tov_completion_key(key) : key;
    }
}

} // namespace

char *tov_prompt_printable(char *prompt) {
    if (prompt == nullptr)
        return nullptr;
    const std::size_t len = std::strlen(prompt);
    if (std::strchr(prompt, k_start_ignore) == nullptr &&
        std::strchr(prompt, k_end_ignore) == nullptr)
        return prompt;
    char *shown = tov_spell_markers(prompt, len);
    free(prompt);
    return shown;
}

void tov_screen_setup(void) {
    choose_redisplay(widen_narrow_screen());
}

void tov_terminal_setup(void) {
    // The shell notes a resize itself, so that the guard comes before
    // Readline draws at the new width, and so that Readline's one slot for a
    // caught signal stays the interrupt's.
    tov_signals_watch_resize(screen_resized);
    const char *up = rl_get_termcap("up");
    const char *scroll = rl_variable_value("horizontal-scroll-mode");
    g_scrolled.watched =
        up == nullptr || *up == '\0' || (scroll != nullptr && std::strcmp(scroll, "on") == 0);
    int rows = 0;
    int cols = 0;
    rl_get_screen_size(&rows, &cols);
    choose_redisplay(cols < k_narrowest_screen);
    tov_unbind_paste_start();
    tov_vi_kill_setup();
    tov_completion_setup();
    rl_getc_function = tov_terminal_key;
}

void tov_terminal_interrupted(void) {
    if (!tov_completion_interrupted())
        tov_rl_redraw();
}
