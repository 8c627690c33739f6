#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

#include "source.hpp"

// The keyboard's signals while the input is read: the handlers only note
// them (and count the interrupts); the input acts on them at safe points,
// before it waits and after.

volatile sig_atomic_t *tov_get_interrupts(void) {
    static volatile sig_atomic_t interrupts = 0;
    return &interrupts;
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
    tov_echo_signals();
    struct pollfd ready = {STDIN_FILENO, POLLIN, 0};
    const bool interrupted = ppoll(&ready, 1, nullptr, &before) == -1 && errno == EINTR;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (interrupted)
        tov_echo_signals();
}
