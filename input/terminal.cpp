#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/ioctl.h>
#include <unistd.h>

#include <readline/readline.h>

#include "input/source.hpp"
#include "libtovx/libtovx.hpp"
#include "utils/utils.hpp"

// nautil at a terminal: the prompt that Readline shows, the screen it draws
// on, and the paste-start marker; Tab completion is input/completion.cpp.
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

void tov_redisplay() {
    (void)widen_narrow_screen();
    rl_redisplay();
}

// Readline treats a redisplay function of the application's own as one that
// cannot wrap, and scrolls long lines sideways: only a screen that needs the
// guard gets it.
void choose_redisplay(bool narrow) {
    rl_redisplay_function = narrow ? tov_redisplay : rl_redisplay;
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
    // Readline draws at the new width.
    rl_catch_sigwinch = 0;
    tov_signals_watch_resize(screen_resized);
    tov_unbind_paste_start();
    tov_vi_case_setup();
    tov_completion_setup();
}
