#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "heredoc.hpp"

// The shell while its here-document reader runs: it waits for the reader,
// and whatever ends or stops the shell in that time ends or stops the reader
// first, so that the terminal is left as it was before the body.

t_terminal tov_terminal_now(void) {
    t_terminal terminal = {};
    terminal.kept = tcgetattr(STDIN_FILENO, &terminal.settings) == 0;
    return terminal;
}

void tov_terminal_restore(const t_terminal *terminal) {
    if (terminal->kept)
        tcsetattr(STDIN_FILENO, TCSANOW, &terminal->settings);
}

namespace {

// A termination or a hang-up that reaches the shell while it waits for the
// reader: noted, and the reader ended at once, so that the shell puts the
// terminal back before it ends the same way. The reader is known to the
// handler only once the shell waits for it; one noted before is seen there.
volatile sig_atomic_t g_ended_by = 0;
volatile sig_atomic_t g_reader_to_end = 0;

void note_ending(int sig) {
    const int saved = errno;
    g_ended_by = sig;
    if (g_reader_to_end != 0)
        kill(g_reader_to_end, SIGKILL);
    errno = saved;
}

// A stop from the keyboard reaches the shell and the reader together. The
// shell stops only once the reader has stopped, and the reader first gives
// the terminal back: a shell stopped at once would let the shell that started
// it take the terminal while the reader still holds it raw, and stop the
// reader for touching it from the background. Off a terminal the reader
// holds no terminal, and the shell keeps its own disposition: it stops when
// it is stopped itself, as at any other time, and a reader stopped alone
// leaves the shell waiting for it, as a stopped command does, until
// whoever stopped it continues it.
void note_stop_request(int sig) {
    (void)sig;
}

// A signal that the shell was started with ignored stays ignored.
void catch_ending(int sig, void (*handler)(int), struct sigaction *before) {
    sigaction(sig, nullptr, before);
    if (before->sa_handler == SIG_IGN)
        return;
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = handler;
    sigaction(sig, &action, nullptr);
}

} // namespace

t_endings tov_endings_catch(void) {
    t_endings before = {};
    g_ended_by = 0;
    g_reader_to_end = 0;
    catch_ending(SIGTERM, note_ending, &before.term);
    catch_ending(SIGHUP, note_ending, &before.hup);
    if (tov_input_is_terminal())
        catch_ending(SIGTSTP, note_stop_request, &before.stop);
    else
        sigaction(SIGTSTP, nullptr, &before.stop);
    return before;
}

void tov_endings_release(const t_endings *before) {
    sigaction(SIGTERM, &before->term, nullptr);
    sigaction(SIGHUP, &before->hup, nullptr);
    sigaction(SIGTSTP, &before->stop, nullptr);
}

namespace {

// The reader has stopped: the shell stops too, as the stop asked, and waits
// on once it is continued.
void stop_with_reader(const t_endings *endings) {
    struct sigaction waiting;
    sigaction(SIGTSTP, &endings->stop, &waiting);
    (void)raise(SIGTSTP);
    sigaction(SIGTSTP, &waiting, nullptr);
}

[[noreturn]] void end_as_noted(const t_terminal *terminal) {
    const int sig = g_ended_by;
    *tov_get_heredoc() = 0;
    tov_terminal_restore(terminal);
    (void)signal(sig, SIG_DFL);
    (void)raise(sig);
    _exit(k_status_signal_base + sig);
}

} // namespace

// Off a terminal the reader's stops are not looked at: the shell waits on
// through them.
int tov_reader_wait(pid_t reader, const t_terminal *terminal, const t_endings *endings) {
    g_reader_to_end = reader;
    if (g_ended_by != 0)
        kill(reader, SIGKILL);
    const int options = tov_input_is_terminal() ? WUNTRACED : 0;
    int status = 0;
    for (;;) {
        if (waitpid(reader, &status, options) == -1) {
            if (errno == EINTR) {
                tov_signals_act();
                continue;
            }
            status = -1;
            break;
        }
        if (!WIFSTOPPED(status))
            break;
        stop_with_reader(endings);
        // Continued, or not stopped at all when stops are ignored: so is the
        // reader.
        kill(reader, SIGCONT);
    }
    g_reader_to_end = 0;
    if (g_ended_by != 0)
        end_as_noted(terminal);
    return status;
}
