#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include "input/rl_load.hpp"

#include "heredoc.hpp"
#include "input/body.hpp"

// A here-document's body read to its delimiter with the prompt "> " and
// written into the in-memory file that becomes the command's input: at a
// terminal by the reader, a child of the shell that reads the keys; off a
// terminal by the shell itself, a line at a time, as it reads its command
// lines.

namespace {

constexpr std::size_t k_body_chunk = std::size_t{64} * 1024;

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
    if (tov_write_all(body->fd, body->bytes, body->len) != 0)
        body->lost = true;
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

// In the reader, which leaves the signals of the keyboard to the shell's own
// handlers rather than to Readline: a stop puts the terminal back for the
// time the reader is stopped, and the line is shown again after it.
int reader_after_signal() {
    tov_signals_act();
    if (!tov_signals_stop_asked())
        return 0;
    rl_deprep_terminal();
    tov_signals_stop_now();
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

} // namespace

void tov_reader_run(const char *stop, int body, t_reader_news *news,
                    const t_endings *shell_endings) {
    // The terminal's SIGINT and the SIGQUIT that the shell passes on arrive
    // together. Readline would hold them in its one slot for a pending
    // signal, where the second overwrites the first and one key is lost;
    // left to the kernel, each runs its own handler.
    rl_catch_signals = 0;
    tov_signals_in_reader(shell_endings, true);
    rl_signal_event_hook = reader_after_signal;
    rl_getc_function = reader_getc;
    g_body.lost = false;
    g_body.no_memory = false;
    g_body.news = news;
    tov_heredoc_creator(stop, body);
    // The body is written; the reader ends without the shell's files, and
    // with _exit, as the shell's other children do: it has nothing buffered
    // to flush, and the libraries' exit handlers would only bring their
    // pages into the reader to tidy a copy that ends anyway.
    close_range(3, ~0U, 0);
    if (g_body.no_memory)
        _exit(k_status_no_memory);
    _exit(g_body.lost ? k_status_body_lost : k_status_reader_done);
}

int tov_reader_in_shell(const char *stop, int body) {
    g_body.lost = false;
    g_body.no_memory = false;
    g_body.news = nullptr;
    // A body beyond the limit on file sizes is a write that fails, not the
    // end of the shell by a signal. The disposition is put back after, so
    // that the commands get theirs.
    struct sigaction ignore = {};
    struct sigaction before = {};
    sigemptyset(&ignore.sa_mask);
    ignore.sa_handler = SIG_IGN;
    const bool ignoring = sigaction(SIGXFSZ, &ignore, &before) == 0;
    tov_heredoc_creator(stop, body);
    if (ignoring)
        sigaction(SIGXFSZ, &before, nullptr);
    if (g_body.no_memory)
        return k_status_no_memory;
    return g_body.lost ? k_status_body_lost : k_status_reader_done;
}

void tov_heredoc_creator(const char *stop, int fd) {
    g_body.fd = fd;
    g_body.len = 0;
    const std::size_t stop_len = tov_strlen(stop);
    bool lost = false;
    for (;;) {
        char *line = nullptr;
        const t_body_line got = tov_body_line(k_heredoc_prompt, stop, stop_len, &line);
        // The delimiter line, known as one even when it could not be held,
        // ends a whole body.
        if (got == t_body_line::lost_stop)
            tov_eprintf("nautil: malloc failed\n");
        lost = got == t_body_line::lost;
        if (got != t_body_line::line)
            break;
        body_add(&g_body, line, tov_strlen(line));
        body_add(&g_body, "\n", 1);
        free(line);
    }
    // A body line that could not be held: the body is not whole, and the
    // shell drops the rest of it.
    if (lost) {
        g_body.no_memory = true;
        return;
    }
    // From here on the body is read, however the reader ends.
    if (g_body.news != nullptr)
        g_body.news->past_body = 1;
    body_flush(&g_body);
}
