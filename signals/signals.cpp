#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <poll.h>
#include <unistd.h>

#include "input/rl_load.hpp"

#include "libtovx/libtovx.hpp"
#include "signals/install.hpp"
#include "signals/signals.hpp"

// The install of the shell's handlers, whose Ctrl-C and Ctrl-\ ones main.cpp
// hands in, and what they note; the reader's are signals/reader.cpp. The
// handlers only note what came (and count the interrupts); what it asks for
// is done here, at the safe points the rest of the shell calls: before the
// input waits and after,
// before a prompt, in the wait for a command or for the here-document
// reader, and at a terminal in the wait for each key.

namespace {

struct t_signals {
    volatile sig_atomic_t redraw;
    volatile sig_atomic_t quit;
    volatile sig_atomic_t quit_in_reader;
    volatile sig_atomic_t resize;
    void (*redraw_prompt)(void);
    void (*resized)(void);
    void (*flush)(void);
    // SIGPIPE as the shell was started with it, which every program gets
    // back: the default, unless whoever started the shell ignored it.
    bool broken_pipe_ignored;
};

t_signals g_signals = {};

[[nodiscard]] bool anything_noted() {
    return g_signals.quit != 0 || g_signals.quit_in_reader != 0 || g_signals.redraw != 0 ||
           g_signals.resize != 0;
}

int act_for_readline() {
    tov_signals_act();
    return 0;
}

} // namespace

void tov_set_handler(int sig, void (*handler)(int)) {
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = handler;
    sigaction(sig, &action, nullptr);
}

namespace {

void note_resize(int sig) {
    (void)sig;
    g_signals.resize = 1;
}

} // namespace

volatile sig_atomic_t *tov_get_interrupts(void) {
    static volatile sig_atomic_t interrupts = 0;
    return &interrupts;
}

void tov_signals_install(void (*interrupt)(int), void (*quit)(int)) {
    tov_set_handler(SIGINT, interrupt);
    tov_set_handler(SIGQUIT, quit);
    // An ignored SIGCHLD survives exec and would let the kernel reap the
    // children before the runner could read their status.
    tov_set_handler(SIGCHLD, SIG_DFL);
    struct sigaction before = {};
    sigaction(SIGPIPE, nullptr, &before);
    g_signals.broken_pipe_ignored = before.sa_handler == SIG_IGN;
    tov_set_handler(SIGPIPE, SIG_IGN);
}

void tov_signals_for_program(void) {
    tov_set_handler(SIGINT, SIG_DFL);
    tov_set_handler(SIGQUIT, SIG_DFL);
    // The shell ignores SIGPIPE for itself only: a command whose reader is
    // gone ends by it, as it would when started from any other shell.
    if (!g_signals.broken_pipe_ignored)
        tov_set_handler(SIGPIPE, SIG_DFL);
}

void tov_signals_setup(void (*redraw_prompt)(void), void (*flush)(void)) {
    g_signals.redraw_prompt = redraw_prompt;
    g_signals.flush = flush;
    rl_signal_event_hook = act_for_readline;
}

void tov_signals_watch_resize(void (*resized)(void)) {
    g_signals.resized = resized;
    rl_catch_sigwinch = 0;
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = note_resize;
    // Nothing but the wait for a key needs to hear of it, which it does
    // whatever the flags: ppoll is never restarted.
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
}

void tov_signals_note(t_noted what) {
    if (what == t_noted::redraw)
        g_signals.redraw = 1;
    else if (what == t_noted::quit)
        g_signals.quit = 1;
    else
        g_signals.quit_in_reader = 1;
}

void tov_signals_interrupt_done(void) {
    if (g_signals.redraw == 0)
        return;
    g_signals.redraw = 0;
    if (g_signals.redraw_prompt == nullptr)
        return;
    if (g_signals.flush != nullptr)
        g_signals.flush();
    tov_putchar_fd('\n', 1);
}

void tov_signals_act(void) {
    if (!anything_noted())
        return;
    if (g_signals.flush != nullptr)
        g_signals.flush();
    if (g_signals.resize != 0) {
        g_signals.resize = 0;
        if (g_signals.resized != nullptr)
            g_signals.resized();
    }
    if (g_signals.quit != 0) {
        g_signals.quit = 0;
        tov_printf("bozoman");
    }
    if (g_signals.quit_in_reader != 0) {
        g_signals.quit_in_reader = 0;
        tov_printf("pb");
    }
    if (g_signals.redraw != 0) {
        g_signals.redraw = 0;
        if (g_signals.redraw_prompt != nullptr)
            g_signals.redraw_prompt();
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
void tov_input_wait(int fd) {
    sigset_t before;
    tov_block_keyboard(&before);
    tov_signals_act();
    struct pollfd ready = {fd, POLLIN, 0};
    const bool interrupted = ppoll(&ready, 1, nullptr, &before) == -1 && errno == EINTR;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (interrupted)
        tov_signals_act();
}

namespace {

// What Readline catches while it reads a line, as its rl_set_signals has it.
sigset_t readline_signals() {
    sigset_t caught;
    sigemptyset(&caught);
    for (const int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGALRM, SIGVTALRM, SIGTSTP, SIGTTIN,
                          SIGTTOU, SIGWINCH})
        sigaddset(&caught, sig);
    return caught;
}

} // namespace

bool tov_signals_key_wait(int fd) {
    const sigset_t caught = readline_signals();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &caught, &before);
    // Readline handles what it caught with the signal let through: it sends
    // the signal on to the shell's handler, which notes it.
    if (rl_pending_signal() != 0) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
        rl_check_signals();
        return false;
    }
    if (g_signals.resize != 0) {
        g_signals.resize = 0;
        sigprocmask(SIG_SETMASK, &before, nullptr);
        if (g_signals.resized != nullptr)
            g_signals.resized();
        return false;
    }
    if (anything_noted()) {
        tov_signals_act();
        sigprocmask(SIG_SETMASK, &before, nullptr);
        return false;
    }
    struct pollfd ready = {fd, POLLIN, 0};
    const int got = ppoll(&ready, 1, nullptr, &before);
    const bool interrupted = got < 0 && errno == EINTR;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    // A wait that fails otherwise leaves it to the read, which says why.
    return !interrupted;
}
