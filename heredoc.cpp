#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <readline/readline.h>

#include "nautil.hpp"

// A here-document's body is read by a child, the reader, into an in-memory
// file that becomes the command's input. Whatever becomes of the reader, the
// body never runs as commands: when the reader cannot be made or does not
// read the body to its end, the shell reads the rest of the body itself and
// drops it, and the here-document fails with one message. And whatever ends
// the reader, the terminal is left as it was before the body.

namespace {

constexpr char k_heredoc_prompt[] = "> ";
constexpr char k_body_file_name[] = "nautil-heredoc";
constexpr char k_failed[] = "nautil: here-document failed\n";
// How the reader ends: the body read to its delimiter or to the end of the
// input and written whole, or read but not all written.
constexpr int k_status_reader_done = 0;
constexpr int k_status_body_lost = 1;
constexpr int k_status_no_memory = 2; // a body line could not be held
constexpr std::size_t k_body_chunk = std::size_t{64} * 1024;

// What the reader leaves for the shell in a page that both share. When the
// reader fails or dies, the shell reads on from where the reader stopped to
// the end of the body and drops it, so that neither a body line runs nor a
// line after the delimiter is dropped.
struct t_reader_news {
    // At a terminal: the body has been read to its end.
    volatile sig_atomic_t past_body;
    // Off a terminal: the reader read the delimiter line but left it in the
    // input, for the shell to take.
    volatile sig_atomic_t stop_left;
    // Off a terminal: where the reader stands in a stream, moved by the very
    // reads that take its bytes.
    t_input_mark mark;
};

// Made at the first here-document and kept; nullptr while it cannot be made.
t_reader_news *reader_news() {
    static t_reader_news *news = nullptr;
    if (news == nullptr) {
        void *page = mmap(nullptr, sizeof(t_reader_news), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (page != MAP_FAILED)
            news = static_cast<t_reader_news *>(page);
    }
    return news;
}

// The body goes out in large writes: the command reads the same bytes, and
// nothing reads them before the reader has ended.
struct t_body {
    int fd;
    std::size_t len;
    bool lost;           // a write failed: the body is not whole
    bool no_memory;      // a line could not be held: the body is not whole
    t_reader_news *news; // where the reader says that the body is read
    char bytes[k_body_chunk];
};

t_body g_body;

void body_flush(t_body *body) {
    std::size_t done = 0;
    while (done < body->len) {
        const ssize_t put = write(body->fd, body->bytes + done, body->len - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            body->lost = true;
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    body->len = 0;
}

void body_add(t_body *body, const char *text, std::size_t len) {
    while (len > 0) {
        if (body->len == k_body_chunk)
            body_flush(body);
        std::size_t room = k_body_chunk - body->len;
        std::size_t part = len < room ? len : room;
        memcpy(body->bytes + body->len, text, part);
        body->len += part;
        text += part;
        len -= part;
    }
}

// The terminal's settings before the body, put back after a reader that may
// have left it raw. Nothing is kept off a terminal.
struct t_terminal {
    bool kept;
    struct termios settings;
};

t_terminal terminal_now() {
    t_terminal terminal = {};
    terminal.kept = tcgetattr(STDIN_FILENO, &terminal.settings) == 0;
    return terminal;
}

void terminal_restore(const t_terminal *terminal) {
    if (terminal->kept)
        tcsetattr(STDIN_FILENO, TCSANOW, &terminal->settings);
}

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

struct t_endings {
    struct sigaction term;
    struct sigaction hup;
    struct sigaction stop;
};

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

t_endings catch_endings() {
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

void release_endings(const t_endings *before) {
    sigaction(SIGTERM, &before->term, nullptr);
    sigaction(SIGHUP, &before->hup, nullptr);
    sigaction(SIGTSTP, &before->stop, nullptr);
}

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
    terminal_restore(terminal);
    (void)signal(sig, SIG_DFL);
    (void)raise(sig);
    _exit(k_status_signal_base + sig);
}

// The reader's status; a termination or hang-up of the shell ends both,
// and at a terminal a stop of the reader stops the shell. Off a terminal its
// stops are not looked at: the shell waits on through them.
int wait_for_reader(pid_t reader, const t_terminal *terminal, const t_endings *endings) {
    g_reader_to_end = reader;
    if (g_ended_by != 0)
        kill(reader, SIGKILL);
    const int options = tov_input_is_terminal() ? WUNTRACED : 0;
    int status = 0;
    for (;;) {
        if (waitpid(reader, &status, options) == -1) {
            if (errno == EINTR) {
                tov_echo_signals();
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

// In the reader, which leaves the signals of the keyboard to the shell's own
// handlers rather than to Readline: a stop puts the terminal back for the
// time the reader is stopped, and the line is shown again after it.
volatile sig_atomic_t g_stopped = 0;

void note_stop(int sig) {
    (void)sig;
    g_stopped = 1;
}

int reader_after_signal() {
    tov_echo_signals();
    if (g_stopped == 0)
        return 0;
    g_stopped = 0;
    rl_deprep_terminal();
    (void)signal(SIGTSTP, SIG_DFL);
    (void)raise(SIGTSTP);
    (void)signal(SIGTSTP, note_stop);
    rl_prep_terminal(1);
    rl_forced_update_display();
    return 0;
}

// The reader's keys at a terminal. Interrupts and quits are blocked but while
// the reader waits for a key, so that none can come between the look at what
// they noted and the wait, and each one's effect comes at once. A stop stays
// unblocked: the reader stops itself for it.
int reader_getc(FILE *stream) {
    (void)stream;
    sigset_t before;
    tov_block_keyboard(&before);
    int key = EOF;
    for (;;) {
        (void)reader_after_signal();
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(STDIN_FILENO, &ready);
        const int seen = pselect(STDIN_FILENO + 1, &ready, nullptr, nullptr, nullptr, &before);
        if (seen == -1 && errno == EINTR)
            continue;
        if (seen != 1)
            break;
        // Ctrl-C and Ctrl-\ make the terminal throw away the keys typed
        // ahead: a key seen waiting may be gone by the read, which must then
        // not wait with the signals blocked. (Should the reader die in
        // between, Readline in the shell clears the flag again at its next
        // read.)
        const int flags = fcntl(STDIN_FILENO, F_GETFL);
        if (flags != -1)
            (void)fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK);
        unsigned char c = 0;
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        const int read_error = errno;
        if (flags != -1)
            (void)fcntl(STDIN_FILENO, F_SETFL, flags);
        if (got == 1)
            key = c;
        else if (got == -1 && (read_error == EAGAIN || read_error == EINTR))
            continue;
        break;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return key;
}

[[noreturn]] void run_reader(const char *stop, int body, t_reader_news *news,
                             const t_endings *shell_endings) {
    // The terminal's SIGINT and the SIGQUIT that the shell passes on arrive
    // together. Readline would hold them in its one slot for a pending
    // signal, where the second overwrites the first and one key is lost;
    // left to the kernel, each runs its own handler.
    rl_catch_signals = 0;
    release_endings(shell_endings);
    // Stops that the shell was started to ignore stay ignored. Off a
    // terminal the reader reads no key and has no terminal to put back: a
    // stop stops it at once.
    if (shell_endings->stop.sa_handler != SIG_IGN && tov_input_is_terminal() != 0) {
        struct sigaction action = {};
        sigemptyset(&action.sa_mask);
        action.sa_handler = note_stop;
        sigaction(SIGTSTP, &action, nullptr);
    }
    rl_signal_event_hook = reader_after_signal;
    if (tov_input_is_terminal() != 0)
        rl_getc_function = reader_getc;
    else
        tov_input_track(&news->mark);
    // A body beyond the limit on file sizes is a write that fails, rather
    // than an end of the reader by a signal that may leave a core file.
    (void)signal(SIGXFSZ, SIG_IGN);
    g_body.lost = false;
    g_body.no_memory = false;
    g_body.news = news;
    tov_heredoc_creator(stop, body);
    // The shell reads on from where the reader stopped, however far it got.
    tov_input_hand_over();
    // The body is written; the reader ends without the shell's files.
    close_range(3, ~0U, 0);
    if (g_body.no_memory)
        exit(k_status_no_memory);
    exit(g_body.lost ? k_status_body_lost : k_status_reader_done);
}

int fail(int body, const char *stop, bool body_read, const char *message = k_failed) {
    if (body != -1)
        close(body);
    if (!body_read)
        tov_heredoc_drop(stop);
    tov_eprintf(message);
    return k_fd_failed;
}

[[nodiscard]] const char *failure_of(int status) {
    const bool no_memory = WIFEXITED(status) && WEXITSTATUS(status) == k_status_no_memory;
    return no_memory ? "nautil: malloc failed\n" : k_failed;
}

// Off a terminal, once the reader has ended: the shell reads on from where
// the reader stopped to the end of the body. A reader that read the body
// whole stopped at the end of the input, past the delimiter line, or before
// the delimiter line that it showed and left, which is taken without a
// second echo. A reader that did not may have stopped anywhere: the rest of
// a line it stopped inside is taken without an echo, and any further body
// line is shown and dropped. Whatever moment the reader ended at, no body
// line runs and no line after the body is dropped.
void finish_body(const char *stop, const t_reader_news *news, bool done) {
    const std::size_t len = tov_strlen(stop);
    tov_input_body(stop, len, false);
    t_mark_state at = tov_input_settle(&news->mark, stop);
    if (done && news->stop_left == 0)
        at.past = 1;
    if (at.past == 0 && at.inside != 0)
        at = tov_input_rest(at);
    if (at.past == 0 && news->stop_left != 0) {
        at.past = tov_input_pass_line() ? 1 : 0;
        if (tov_input_dropped() == t_dropped::lost)
            tov_eprintf("nautil: malloc failed\n");
    }
    if (at.past == 0)
        tov_heredoc_drop_word(stop, len);
    tov_input_body(nullptr, 0, false);
}

} // namespace

void tov_heredoc_drop(const char *stop) {
    tov_heredoc_drop_word(stop, tov_strlen(stop));
}

void tov_heredoc_drop_word(const char *stop, std::size_t len) {
    if (tov_input_is_terminal() != 0) {
        char *line = tov_input_line(k_heredoc_prompt);
        while (line != nullptr && (strncmp(line, stop, len) != 0 || line[len] != '\0')) {
            free(line);
            line = tov_input_line(k_heredoc_prompt);
        }
        free(line);
        return;
    }
    // Off a terminal every line is compared with the delimiter as it comes,
    // also one that an interrupt caught or that cannot be held.
    tov_input_body(stop, len, false);
    for (;;) {
        char *line = tov_input_line(k_heredoc_prompt);
        const t_dropped why = line == nullptr ? tov_input_dropped() : t_dropped::none;
        const bool ended = line == nullptr && why != t_dropped::lost;
        free(line);
        if (why == t_dropped::lost)
            tov_eprintf("nautil: malloc failed\n");
        if (tov_input_at_stop() != 0 || ended)
            break;
    }
    tov_input_body(nullptr, 0, false);
}

int *tov_get_heredoc(void) {
    static int heredoc = 0;
    return &heredoc;
}

int tov_heredoc(const char *stop) {
    // The body goes into an in-memory file, not a pipe: nothing reads it
    // before the reader has ended, so a body larger than a pipe holds would
    // block the reader, and the shell waiting for it, for good.
    int body = memfd_create(k_body_file_name, MFD_CLOEXEC);
    t_reader_news *news = reader_news();
    if (body == -1 || news == nullptr)
        return fail(body, stop, false);
    news->past_body = 0;
    news->stop_left = 0;
    // Where the reader stands until it reads: at the start of the body.
    news->mark = t_input_mark{};
    const t_terminal terminal = terminal_now();
    // The reader reads the body on from the end of the shell's line.
    tov_input_hand_over();
    const t_endings endings = catch_endings();
    pid_t reader = fork();
    if (reader == -1) {
        release_endings(&endings);
        return fail(body, stop, false);
    }
    if (reader == 0)
        run_reader(stop, body, news, &endings);
    // The cell tells the interrupt handler to pass Ctrl-C on to the reader
    // instead of redrawing the shell's prompt under it.
    *tov_get_heredoc() = reader;
    const int status = wait_for_reader(reader, &terminal, &endings);
    *tov_get_heredoc() = 0;
    release_endings(&endings);
    const bool done = WIFEXITED(status) && WEXITSTATUS(status) == k_status_reader_done;
    if (tov_input_is_terminal() == 0) {
        finish_body(stop, news, done);
        if (!done)
            return fail(body, stop, true, failure_of(status));
    } else if (!done || news->past_body == 0) {
        terminal_restore(&terminal);
        return fail(body, stop, news->past_body != 0, failure_of(status));
    }
    // The reader's writes moved the file offset it shares with the shell; the
    // command must read the body from its start.
    if (lseek(body, 0, SEEK_SET) == -1)
        return fail(body, stop, true);
    return body;
}

void tov_heredoc_creator(const char *stop, int fd) {
    g_body.fd = fd;
    g_body.len = 0;
    // Off a terminal the delimiter line, once shown, stays in the input when
    // it can, and every line is compared with the delimiter as it comes.
    const bool terminal = tov_input_is_terminal() != 0;
    if (!terminal)
        tov_input_body(stop, tov_strlen(stop), true);
    bool lost = false;
    for (;;) {
        char *line = tov_input_line(k_heredoc_prompt);
        const bool is_stop =
            terminal ? line != nullptr && tov_strcmp(line, stop) == 0 : tov_input_at_stop() != 0;
        if (line == nullptr || is_stop) {
            lost = line == nullptr && !terminal && tov_input_dropped() == t_dropped::lost;
            free(line);
            // The delimiter line, known as one even when it could not be
            // held, ends a whole body.
            if (lost && is_stop) {
                tov_eprintf("nautil: malloc failed\n");
                lost = false;
            }
            break;
        }
        body_add(&g_body, line, tov_strlen(line));
        body_add(&g_body, "\n", 1);
        free(line);
    }
    const bool stop_left = !terminal && tov_input_left() != 0;
    tov_input_body(nullptr, 0, false);
    // A body line that could not be held: the body is not whole, and the
    // shell drops the rest of it.
    if (lost) {
        g_body.no_memory = true;
        return;
    }
    // The shell goes on right after the delimiter line. From here on the
    // body is read, however the reader ends.
    tov_input_hand_over();
    if (g_body.news != nullptr) {
        g_body.news->stop_left = stop_left ? 1 : 0;
        g_body.news->past_body = 1;
    }
    body_flush(&g_body);
}
