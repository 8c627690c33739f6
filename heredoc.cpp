#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "heredoc.hpp"
#include "input/body.hpp"

// A here-document's body is read into an in-memory file that becomes the
// command's input: off a terminal by the shell itself, at a terminal by a
// child, the reader, which has the keys. Whatever becomes of the reader, the
// body never runs as commands: when the reader cannot be made or does not
// read the body to its end, the shell reads the rest of the body itself and
// drops it, and the here-document fails with one message. And whatever ends
// the reader, the terminal is left as it was before the body.

namespace {

constexpr char k_body_file_name[] = "nautil-heredoc";
constexpr char k_failed[] = "nautil: here-document failed\n";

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

// The one way a here-document fails: its file closed, the rest of its body
// dropped unless the input already stands past it, and one message.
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

// Once the reader has ended: the reader says whether it read the body to its
// end; the terminal is put back after a reader that failed, which may have
// left it raw. The rest of a body the reader did not read is for the shell to
// drop.
[[nodiscard]] bool after_reader(const t_reader_news *news, const t_terminal *terminal, bool done) {
    const bool past_body = news->past_body != 0;
    if (!done || !past_body)
        tov_terminal_restore(terminal);
    return past_body;
}

// Off a terminal no key is typed and no keyboard reaches a reader: the
// shell reads the body itself, through the same sources and display as its
// command lines, which costs no process. A line that cannot be held leaves
// the rest of the body to drop.
int body_in_shell(const char *stop, int body) {
    // Read from the input as it stands now: an output file of the line may
    // be the input itself.
    *tov_get_body_in_shell() = tov_body_start();
    const int status = tov_reader_in_shell(stop, body);
    *tov_get_body_in_shell() = 0;
    if (status == k_status_no_memory)
        return fail(body, stop, false, "nautil: malloc failed\n");
    if (status != k_status_reader_done || lseek(body, 0, SEEK_SET) == -1)
        return fail(body, stop, true);
    return body;
}

} // namespace

void tov_heredoc_drop(const char *stop) {
    tov_heredoc_drop_word(stop, tov_strlen(stop));
}

void tov_heredoc_drop_word(const char *stop, std::size_t len) {
    for (;;) {
        char *line = nullptr;
        const t_body_line got = tov_body_line(k_heredoc_prompt, stop, len, &line);
        free(line);
        if (got == t_body_line::lost || got == t_body_line::lost_stop)
            tov_eprintf("nautil: malloc failed\n");
        if (got != t_body_line::line && got != t_body_line::lost)
            break;
    }
}

int *tov_get_heredoc(void) {
    static int heredoc = 0;
    return &heredoc;
}

volatile sig_atomic_t *tov_get_body_in_shell(void) {
    static volatile sig_atomic_t reading = 0;
    return &reading;
}

int tov_heredoc(const char *stop) {
    // The body goes into an in-memory file, not a pipe: nothing reads it
    // before it is read whole, so a body larger than a pipe holds would
    // block its writer, and the shell, for good.
    int body = memfd_create(k_body_file_name, MFD_CLOEXEC);
    if (body != -1 && tov_body_at_terminal() == 0)
        return body_in_shell(stop, body);
    t_reader_news *news = reader_news();
    if (body == -1 || news == nullptr)
        return fail(body, stop, false);
    news->past_body = 0;
    const t_terminal terminal = tov_terminal_now();
    const t_endings endings = tov_signals_catch_endings(true);
    const pid_t shell = getpid();
    pid_t reader = fork();
    if (reader == -1) {
        tov_signals_release_endings(&endings);
        return fail(body, stop, false);
    }
    if (reader == 0) {
        // The reader ends with its shell, however the shell ends: else it
        // would go on reading the shell's input. A shell that ended before
        // this call is seen by the check after it.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) == -1 || getppid() != shell)
            _exit(k_status_body_lost);
        tov_reader_run(stop, body, news, &endings);
    }
    // The cell tells the interrupt handler to pass Ctrl-C on to the reader
    // instead of redrawing the shell's prompt under it.
    *tov_get_heredoc() = reader;
    const int status = tov_reader_wait(reader, &terminal, &endings);
    *tov_get_heredoc() = 0;
    tov_signals_release_endings(&endings);
    const bool done = WIFEXITED(status) && WEXITSTATUS(status) == k_status_reader_done;
    // Where the input stands now: past the body, or still inside it.
    const bool past_body = after_reader(news, &terminal, done);
    if (!done || !past_body)
        return fail(body, stop, past_body, failure_of(status));
    // The reader's writes moved the file offset it shares with the shell; the
    // command must read the body from its start.
    if (lseek(body, 0, SEEK_SET) == -1)
        return fail(body, stop, true);
    return body;
}
