#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "heredoc.hpp"

// The shell while its here-document reader runs, at a terminal: it waits for
// the reader, and whatever ends or stops the shell in that time ends or stops
// the reader first (signals/signals.cpp), so that the terminal is left as it
// was before the body.

t_terminal tov_terminal_now(void) {
    t_terminal terminal = {};
    terminal.kept = tcgetattr(STDIN_FILENO, &terminal.settings) == 0;
    return terminal;
}

void tov_terminal_restore(const t_terminal *terminal) {
    if (terminal->kept)
        tcsetattr(STDIN_FILENO, TCSANOW, &terminal->settings);
}

int tov_reader_wait(pid_t reader, const t_terminal *terminal, const t_endings *endings) {
    tov_signals_watch_reader(reader);
    int status = 0;
    for (;;) {
        if (waitpid(reader, &status, WUNTRACED) == -1) {
            if (errno == EINTR) {
                tov_signals_act();
                continue;
            }
            status = -1;
            break;
        }
        if (!WIFSTOPPED(status))
            break;
        tov_signals_stop_with_reader(endings);
        // Continued, or not stopped at all when stops are ignored: so is the
        // reader.
        kill(reader, SIGCONT);
    }
    tov_signals_watch_reader(0);
    // The shell ends as the signal asked, the terminal put back first.
    if (tov_signals_ended_by() != 0) {
        *tov_get_heredoc() = 0;
        tov_terminal_restore(terminal);
        tov_signals_end_as_noted();
    }
    return status;
}
