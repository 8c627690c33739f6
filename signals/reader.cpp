#include <cerrno>
#include <csignal>
#include <unistd.h>

#include "signals/install.hpp"
#include "signals/signals.hpp"

// The signals while the here-document reader runs: the endings and stops of
// the shell that it catches, and the reader's own.

namespace {

struct t_reader_signals {
    // A termination or a hang-up of the shell, and the reader to end at once
    // for it (0 until the shell waits).
    volatile sig_atomic_t ended_by;
    volatile sig_atomic_t reader_to_end;
    // In the reader at a terminal: a stop from the keyboard.
    volatile sig_atomic_t stop_asked;
};

t_reader_signals g_reader = {};

// The status of a process a signal ended: this plus the signal.
constexpr int k_signal_base = 128;

// The reader is ended here, in the handler, so that the shell puts the
// terminal back before it ends the same way.
void note_ending(int sig) {
    const int saved = errno;
    g_reader.ended_by = sig;
    if (g_reader.reader_to_end != 0)
        kill(g_reader.reader_to_end, SIGKILL);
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

void note_stop(int sig) {
    (void)sig;
    g_reader.stop_asked = 1;
}

// A signal that the shell was started with ignored stays ignored.
void catch_signal(int sig, void (*handler)(int), struct sigaction *before) {
    sigaction(sig, nullptr, before);
    if (before->sa_handler != SIG_IGN)
        tov_set_handler(sig, handler);
}

} // namespace

// Off a terminal the reader holds no terminal, and the shell keeps its own
// disposition of stops: it stops when it is stopped itself, as at any other
// time, and a reader stopped alone leaves the shell waiting for it, as a
// stopped command does, until whoever stopped it continues it.
t_endings tov_signals_catch_endings(bool terminal) {
    t_endings before = {};
    g_reader.ended_by = 0;
    g_reader.reader_to_end = 0;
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
    g_reader.reader_to_end = reader;
    // One noted before the reader was known is seen here.
    if (reader != 0 && g_reader.ended_by != 0)
        kill(reader, SIGKILL);
}

int tov_signals_ended_by(void) {
    return g_reader.ended_by;
}

void tov_signals_stop_with_reader(const t_endings *endings) {
    struct sigaction waiting;
    sigaction(SIGTSTP, &endings->stop, &waiting);
    (void)raise(SIGTSTP);
    sigaction(SIGTSTP, &waiting, nullptr);
}

void tov_signals_end_as_noted(void) {
    const int sig = g_reader.ended_by;
    tov_set_handler(sig, SIG_DFL);
    (void)raise(sig);
    _exit(k_signal_base + sig);
}

void tov_signals_in_reader(const t_endings *shell_endings, bool terminal) {
    tov_signals_release_endings(shell_endings);
    // Stops that the shell was started to ignore stay ignored. Off a
    // terminal the reader reads no key and has no terminal to put back: a
    // stop stops it at once.
    if (shell_endings->stop.sa_handler != SIG_IGN && terminal)
        tov_set_handler(SIGTSTP, note_stop);
    // A body beyond the limit on file sizes is a write that fails, rather
    // than an end of the reader by a signal that may leave a core file.
    tov_set_handler(SIGXFSZ, SIG_IGN);
}

bool tov_signals_stop_asked(void) {
    if (g_reader.stop_asked == 0)
        return false;
    g_reader.stop_asked = 0;
    return true;
}

void tov_signals_stop_now(void) {
    tov_set_handler(SIGTSTP, SIG_DFL);
    (void)raise(SIGTSTP);
    tov_set_handler(SIGTSTP, note_stop);
}
