#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "input/rl_load.hpp"

#include "input/display/display.hpp"
#include "input/display/readline.hpp"
#include "input/terminal/parts.hpp"
#include "input/terminal/terminal.hpp"
#include "libtovx/libtovx.hpp"
#include "signals/signals.hpp"
#include "utils/utils.hpp"

// nautil at a terminal: the prompt that Readline shows and the paste-start
// marker; the screen Readline draws on is input/display/screen.cpp, Tab
// completion input/terminal/completion.cpp.
//
namespace {

constexpr char k_start_ignore = RL_PROMPT_START_IGNORE; // 0x01
constexpr char k_end_ignore = RL_PROMPT_END_IGNORE;     // 0x02

// ---- The prompt -------------------------------------------------------

// The prompt with each marker byte written as ^ and its letter.
[[nodiscard]] char *spell_markers(const char *prompt, std::size_t len) {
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
void unbind_paste_start() {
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
int terminal_key(FILE *stream) {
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
    char *shown = spell_markers(prompt, len);
    free(prompt);
    return shown;
}

void tov_terminal_setup(void) {
    // The shell notes a resize itself, so that the guard comes before
    // Readline draws at the new width, and so that Readline's one slot for a
    // caught signal stays the interrupt's.
    tov_signals_watch_resize(tov_screen_resized);
    tov_screen_at_terminal();
    unbind_paste_start();
    tov_vi_kill_setup();
    tov_completion_setup();
    // A completion starts with the word it is of (input/terminal/complete_word.cpp),
    // which then has completion.cpp's hooks quote its matches.
    rl_attempted_completion_function = tov_attempt_completion;
    rl_getc_function = terminal_key;
}

void tov_terminal_interrupted(void) {
    if (!tov_completion_interrupted())
        tov_rl_redraw();
}
