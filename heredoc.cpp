#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <readline/readline.h>

#include "nautil.hpp"

namespace {

constexpr char k_heredoc_prompt[] = "> ";
constexpr char k_body_file_name[] = "nautil-heredoc";
constexpr int k_status_reader_done = 0;
constexpr std::size_t k_body_chunk = std::size_t{64} * 1024;

// The body goes out in large writes: the command reads the same bytes, and
// nothing reads them before the reader has ended.
struct t_body {
    int fd;
    std::size_t len;
    char bytes[k_body_chunk];
};

void body_flush(t_body *body) {
    std::size_t done = 0;
    while (done < body->len) {
        const ssize_t put = write(body->fd, body->bytes + done, body->len - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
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

void wait_for_reader(pid_t reader) {
    while (waitpid(reader, nullptr, 0) == -1 && errno == EINTR)
        ;
}

} // namespace

int *tov_get_heredoc(void) {
    static int heredoc = 0;
    return &heredoc;
}

int tov_heredoc(const char *stop) {
    // The body goes into an in-memory file, not a pipe: nothing reads it
    // before the reader has ended, so a body larger than a pipe holds would
    // block the reader, and the shell waiting for it, for good.
    int body = memfd_create(k_body_file_name, MFD_CLOEXEC);
    if (body == -1)
        return -1;
    // The reader reads the body on from the end of the shell's line.
    tov_input_hand_over();
    pid_t reader = fork();
    if (reader == -1) {
        close(body);
        return -1;
    }
    if (reader == 0) {
        // The terminal's SIGINT and the SIGQUIT that the shell passes on
        // arrive together. Readline would hold them in its one slot for a
        // pending signal, where the second overwrites the first and one key
        // is lost; left to the kernel, each runs its own handler.
        rl_catch_signals = 0;
        tov_heredoc_creator(stop, body);
        // The shell goes on right after the delimiter line.
        tov_input_hand_over();
        // The body is written; the reader ends without the shell's files.
        close_range(3, ~0U, 0);
        exit(k_status_reader_done);
    }
    // The cell tells the interrupt handler to pass Ctrl-C on to the reader
    // instead of redrawing the shell's prompt under it.
    *tov_get_heredoc() = reader;
    wait_for_reader(reader);
    *tov_get_heredoc() = 0;
    // The reader's writes moved the file offset it shares with the shell; the
    // command must read the body from its start.
    if (lseek(body, 0, SEEK_SET) == -1) {
        close(body);
        return -1;
    }
    return body;
}

void tov_heredoc_creator(const char *stop, int fd) {
    static t_body body;
    body.fd = fd;
    body.len = 0;
    char *line = tov_input_line(k_heredoc_prompt);
    while (line != nullptr && tov_strcmp(line, stop) != 0) {
        body_add(&body, line, tov_strlen(line));
        body_add(&body, "\n", 1);
        free(line);
        line = tov_input_line(k_heredoc_prompt);
    }
    free(line);
    body_flush(&body);
}
