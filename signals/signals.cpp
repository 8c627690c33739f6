#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <poll.h>
#include <unistd.h>

#include "input/rl_load.hpp"

#include "libtovx/libtovx.hpp"
#include "signals/signals.hpp"

// The install of the shell's handlers, whose Ctrl-C and Ctrl-\ ones main.cpp
// hands in, and what they note. The handlers only note what came (and count
// the interrupts); what it asks for is done here, at the safe
// points the rest of the shell calls: before the input waits and after,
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
    // While the here-document reader runs: a termination or a hang-up of the
    // shell, and the reader to end at once for it (0 until the shell waits).
    volatile sig_atomic_t ended_by;
    volatile sig_atomic_t reader_to_end;
    // In the reader at a terminal: a stop from the keyboard.
    volatile sig_atomic_t stop_asked;
};

t_signals g_signals = {};

// The status of a process a signal ended: this plus the signal.
constexpr int k_signal_base = 128;

[[nodiscard]] bool anything_noted() {
    return g_signals.quit != 0 || g_signals.quit_in_reader != 0 || g_signals.redraw != 0 ||
           g_signals.resize != 0;
}

int act_for_readline() {
    tov_signals_act();
    return 0;
}

void set_handler(int sig, void (*handler)(int)) {
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = handler;
    sigaction(sig, &action, nullptr);
}

// The reader is ended here, in the handler, so that the shell puts the
// terminal back before it ends the same way.
void note_ending(int sig) {
    const int saved = errno;
    g_signals.ended_by = sig;
    if (g_signals.reader_to_end != 0)
        kill(g_signals.reader_to_end, SIGKILL);
    errno = saved;
}

// A stop from the keyboard reaches the shell and the reader together. The
// shell stops only once the reader has stopped, and the reader first gives
// the terminal back: a shell stopped at once would let the shell that started
// it take the terminal while the reader still holds it raw, and stop the
// reader for touching it from the background.
void note_stop_request(int sig) {
    (void)sig;
}

void note_resize(int sig) {
    (void)sig;
    g_signals.resize = 1;
}

void note_stop(int sig) {
    (void)sig;
    g_signals.stop_asked = 1;
}

// A signal that the shell was started with ignored stays ignored.
void catch_signal(int sig, void (*handler)(int), struct sigaction *before) {
    sigaction(sig, nullptr, before);
    if (before->sa_handler != SIG_IGN)
        set_handler(sig, handler);
}

} // namespace

volatile sig_atomic_t *tov_get_interrupts(void) {
    static volatile sig_atomic_t interrupts = 0;
    return &interrupts;
}

void tov_signals_install(void (*interrupt)(int), void (*quit)(int)) {
    set_handler(SIGINT, interrupt);
    set_handler(SIGQUIT, quit);
    // An ignored SIGCHLD survives exec and would let the kernel reap the
    // children before the runner could read their status.
    set_handler(SIGCHLD, SIG_DFL);
    struct sigaction before = {};
    sigaction(SIGPIPE, nullptr, &before);
    g_signals.broken_pipe_ignored = before.sa_handler == SIG_IGN;
    set_handler(SIGPIPE, SIG_IGN);
}

void tov_signals_for_program(void) {
    set_handler(SIGINT, SIG_DFL);
    set_handler(SIGQUIT, SIG_DFL);
    // The shell ignores SIGPIPE for itself only: a command whose reader is
    // gone ends by it, as it would when started from any other shell.
    if (!g_signals.broken_pipe_ignored)
        set_handler(SIGPIPE, SIG_DFL);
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

// Off a terminal the reader holds no terminal, and the shell keeps its own
// disposition of stops: it stops when it is stopped itself, as at any other
// time, and a reader stopped alone leaves the shell waiting for it, as a
// stopped command does, until whoever stopped it continues it.
t_endings tov_signals_catch_endings(bool terminal) {
    t_endings before = {};
    g_signals.ended_by = 0;
    g_signals.reader_to_end = 0;
    catch_signal(SIGTERM, note_ending, &before.term);
    catch_signal(SIGHUP, note_ending, &before.hup);
    if (terminal)
        catch_signal(SIGTSTP, note_stop_request, &before.stop);
    else
        sigaction(SIGTSTP, nullptr, &before.stop);
    return before;
}

void tov_signals_release_endings(const t_endings *before) {
    sigaction(SIGTERM, &before->term, nullptr);
    sigaction(SIGHUP, &before->hup, nullptr);
    sigaction(SIGTSTP, &before->stop, nullptr);
}

void tov_signals_watch_reader(pid_t reader) {
    g_signals.reader_to_end = reader;
    // One noted before the reader was known is seen here.
    if (reader != 0 && g_signals.ended_by != 0)
        kill(reader, SIGKILL);
}

int tov_signals_ended_by(void) {
    return g_signals.ended_by;
}

void tov_signals_stop_with_reader(const t_endings *endings) {
    struct sigaction waiting;
    sigaction(SIGTSTP, &endings->stop, &waiting);
    (void)raise(SIGTSTP);
    sigaction(SIGTSTP, &waiting, nullptr);
}

void tov_signals_end_as_noted(void) {
    const int sig = g_signals.ended_by;
    set_handler(sig, SIG_DFL);
    (void)raise(sig);
    _exit(k_signal_base + sig);
}

void tov_signals_in_reader(const t_endings *shell_endings, bool terminal) {
    tov_signals_release_endings(shell_endings);
    // Stops that the shell was started to ignore stay ignored. Off a
    // terminal the reader reads no key and has no terminal to put back: a
    // stop stops it at once.
    if (shell_endings->stop.sa_handler != SIG_IGN && terminal)
        set_handler(SIGTSTP, note_stop);
    // A body beyond the limit on file sizes is a write that fails, rather
    // than an end of the reader by a signal that may leave a core file.
    set_handler(SIGXFSZ, SIG_IGN);
}

bool tov_signals_stop_asked(void) {
    if (g_signals.stop_asked == 0)
        return false;
    g_signals.stop_asked = 0;
    return true;
}

void tov_signals_stop_now(void) {
    set_handler(SIGTSTP, SIG_DFL);
    (void)raise(SIGTSTP);
    set_handler(SIGTSTP, note_stop);
}
