#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

#include <readline/readline.h>

#include "../libtovx/libtovx.hpp"
#include "source.hpp"

// The keyboard's signals. The handlers only note them (and count the
// interrupts); what they ask for is done here, at the safe points the rest of
// the shell calls it at: before the input waits and after, before a prompt,
// in the wait for a command or for the here-document reader.

namespace {

struct t_noted_signals {
    volatile sig_atomic_t redraw;
    volatile sig_atomic_t quit;
    volatile sig_atomic_t quit_in_reader;
    void (*redraw_prompt)(void);
};

t_noted_signals g_noted = {};

int act_for_readline() {
    tov_signals_act();
    return 0;
}

} // namespace

volatile sig_atomic_t *tov_get_interrupts(void) {
    static volatile sig_atomic_t interrupts = 0;
    return &interrupts;
}

void tov_signals_setup(void (*redraw_prompt)(void)) {
    g_noted.redraw_prompt = redraw_prompt;
    rl_signal_event_hook = act_for_readline;
}

void tov_signals_note(t_noted what) {
    if (what == t_noted::redraw)
        g_noted.redraw = 1;
    else if (what == t_noted::quit)
        g_noted.quit = 1;
    else
        g_noted.quit_in_reader = 1;
}

void tov_signals_act(void) {
    if (g_noted.quit == 0 && g_noted.quit_in_reader == 0 && g_noted.redraw == 0)
        return;
    tov_rl_drain();
    if (g_noted.quit != 0) {
        g_noted.quit = 0;
        tov_printf("bozoman");
    }
    if (g_noted.quit_in_reader != 0) {
        g_noted.quit_in_reader = 0;
        tov_printf("pb");
    }
    if (g_noted.redraw != 0) {
        g_noted.redraw = 0;
        if (g_noted.redraw_prompt != nullptr)
            g_noted.redraw_prompt();
    }
}

void tov_block_keyboard(sigset_t *before) {
    sigset_t keyboard;
    sigemptyset(&keyboard);
    sigaddset(&keyboard, SIGINT);
    sigaddset(&keyboard, SIGQUIT);
    sigprocmask(SIG_BLOCK, &keyboard, before);
}

// Interrupts and quits are blocked but during the wait itself: one noted
// before it is acted on before the wait, not once more input comes.
void tov_input_wait(void) {
    sigset_t before;
    tov_block_keyboard(&before);
    tov_signals_act();
    struct pollfd ready = {STDIN_FILENO, POLLIN, 0};
    const bool interrupted = ppoll(&ready, 1, nullptr, &before) == -1 && errno == EINTR;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (interrupted)
        tov_signals_act();
}
