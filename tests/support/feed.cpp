#include "support/feed.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace nautil_test {

namespace {

// The pause of the slow pipe after each line.
constexpr int k_line_pause_ms = 10;

// Writes all of bytes to fd; false once the reader is gone.
bool write_all(int fd, const std::string &bytes, bool socket) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = socket
                                ? send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                                : ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// A writer thread that sends pieces into fd, pausing after each, and then
// ends the input: closes fd, or for a socket shuts down its sending side
// first. The test's process ignores SIGPIPE only while a program runs, so
// the thread blocks it: a reader gone early gives it EPIPE, not the signal.
std::thread writer(int fd, std::vector<std::string> pieces, int pause_ms, bool socket) {
    return std::thread([fd, pieces = std::move(pieces), pause_ms, socket] {
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        for (const std::string &piece : pieces) {
            if (!write_all(fd, piece, socket))
                break;
            if (pause_ms > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        }
        if (socket)
            shutdown(fd, SHUT_WR);
        close(fd);
    });
}

// A file that holds input, already removed from its directory, open for
// reading from its start; -1 when it cannot be made.
int input_file(const std::string &input) {
    const char *base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/nautil-input-XXXXXX";
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    unlink(pattern.c_str());
    if (!write_all(fd, input, false)) {
        close(fd);
        return -1;
    }
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// Runs program with the descriptor read_end as its standard input, while
// the thread writes the other end. Once the program has ended, read_end
// closes, so that a writer still writing gets EPIPE and ends.
Finished run_with_writer(Program program, int read_end, std::thread thread) {
    program.input.clear();
    program.before_exec = [read_end] { dup2(read_end, STDIN_FILENO); };
    Finished finished = run_program(program);
    close(read_end);
    thread.join();
    return finished;
}

} // namespace

const char *feed_name(Feed feed) {
    switch (feed) {
    case Feed::file:
        return "file";
    case Feed::pipe:
        return "pipe";
    case Feed::socket:
        return "socket";
    case Feed::slow_pipe:
        return "slow pipe";
    }
    return "?";
}

std::vector<std::string> line_pieces(const std::string &input) {
    std::vector<std::string> pieces;
    std::string last;
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t newline = input.find('\n', start);
        std::size_t end = newline == std::string::npos ? input.size() : newline + 1;
        std::string line = input.substr(start, end - start);
        if (!pieces.empty() && line == last)
            pieces.back() += line;
        else
            pieces.push_back(line);
        last = line;
        start = end;
    }
    return pieces;
}

Finished run_in_pieces(Program program, const std::vector<std::string> &pieces, int pause_ms) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return Finished{};
    return run_with_writer(std::move(program), ends[0], writer(ends[1], pieces, pause_ms, false));
}

Finished run_fed(Program program, const std::string &input, Feed feed) {
    switch (feed) {
    case Feed::file: {
        const int file = input_file(input);
        if (file < 0)
            return Finished{};
        program.input.clear();
        program.before_exec = [file] { dup2(file, STDIN_FILENO); };
        Finished finished = run_program(program);
        close(file);
        return finished;
    }
    case Feed::pipe:
        program.input = input;
        program.before_exec = nullptr;
        return run_program(program);
    case Feed::socket: {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return Finished{};
        return run_with_writer(std::move(program), ends[0], writer(ends[1], {input}, 0, true));
    }
    case Feed::slow_pipe:
        return run_in_pieces(std::move(program), line_pieces(input), k_line_pause_ms);
    }
    return Finished{};
}

} // namespace nautil_test
