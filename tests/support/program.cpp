#include "support/program.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/spawn.hpp"

namespace nautil_test {

namespace {

using Clock = std::chrono::steady_clock;

// How long the output is still read once the program has ended, for what a
// leftover child of it may write.
constexpr int k_drain_ms = 2000;

void close_fd(int &fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// Reads what fd holds into sink; closes fd at end of file or on an error.
void read_into(int &fd, std::string &sink) {
    if (!read_available(fd, sink))
        close_fd(fd);
}

// Writing to a program that has stopped reading must not kill the test with
// SIGPIPE; the child puts the default back before it starts the program.
class IgnoreSigpipe {
  public:
    explicit IgnoreSigpipe(bool keep) : keep_(keep) {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &saved_);
    }
    ~IgnoreSigpipe() {
        if (!keep_)
            sigaction(SIGPIPE, &saved_, nullptr);
    }
    IgnoreSigpipe(const IgnoreSigpipe &) = delete;
    IgnoreSigpipe &operator=(const IgnoreSigpipe &) = delete;

  private:
    bool keep_;
    struct sigaction saved_ = {};
};

} // namespace

Finished run_program(const Program &program) {
    Finished result;
    IgnoreSigpipe ignore_sigpipe(program.keep_sigpipe_ignored);
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return result;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return result;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        for (int fd : {in[0], in[1], out[0], out[1]})
            close(fd);
        return result;
    }
    CStrings argv(program.argv);
    CStrings envp(program.env);
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (program.before_exec)
            program.before_exec();
        exec_child(program.cwd.c_str(), argv.get(), envp.get());
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    int to_child = in[1], from_out = out[0], from_err = err[0];
    if (pid < 0) {
        close_fd(to_child);
        close_fd(from_out);
        close_fd(from_err);
        return result;
    }
    // Both sides set the group, so the timeout can kill it whichever runs first.
    setpgid(pid, pid);
    for (int fd : {to_child, from_out, from_err})
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));

    const std::string &input = program.input;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(program.timeout_ms);
    std::size_t written = 0;
    if (input.empty())
        close_fd(to_child);
    bool ended = false;
    int wait_status = 0;
    for (;;) {
        if (!ended && waitpid(pid, &wait_status, WNOHANG) == pid) {
            ended = true;
            close_fd(to_child);
            deadline = std::min(deadline, Clock::now() + std::chrono::milliseconds(k_drain_ms));
        }
        if (ended && from_out < 0 && from_err < 0)
            break;
        if (Clock::now() >= deadline) {
            if (!ended) {
                result.timed_out = true;
                kill(-pid, SIGKILL);
                waitpid(pid, &wait_status, 0);
                ended = true;
            } else {
                // A leftover child of the program still holds the output open.
                kill(-pid, SIGKILL);
            }
            if (from_out >= 0)
                read_into(from_out, result.out);
            if (from_err >= 0)
                read_into(from_err, result.err);
            break;
        }
        pollfd fds[4];
        nfds_t count = 0;
        auto watch = [&](int fd, short events) {
            if (fd >= 0)
                fds[count++] = pollfd{fd, events, 0};
        };
        watch(to_child, POLLOUT);
        watch(from_out, POLLIN);
        watch(from_err, POLLIN);
        if (!ended)
            watch(pidfd, POLLIN);
        // Without a pidfd the end of the program is found by looking again soon.
        int wait_ms = ms_until(deadline);
        if (pidfd < 0 && !ended)
            wait_ms = std::min(wait_ms, 20);
        if (poll(fds, count, wait_ms) < 0 && errno != EINTR)
            break;
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == to_child) {
                ssize_t put = write(to_child, input.data() + written, input.size() - written);
                if (put > 0)
                    written += static_cast<std::size_t>(put);
                else if (put < 0 && errno != EAGAIN && errno != EINTR)
                    close_fd(to_child); // the program stopped reading
                if (written == input.size())
                    close_fd(to_child);
            } else if (fds[i].fd == from_out) {
                read_into(from_out, result.out);
            } else if (fds[i].fd == from_err) {
                read_into(from_err, result.err);
            }
        }
    }
    if (!ended) {
        // poll failed: the program must not outlive the run.
        kill(-pid, SIGKILL);
        while (waitpid(pid, &wait_status, 0) == -1 && errno == EINTR)
            ;
    }
    close_fd(to_child);
    close_fd(from_out);
    close_fd(from_err);
    close_fd(pidfd);
    result.status = status_of(wait_status);
    if (WIFSIGNALED(wait_status))
        result.signal = WTERMSIG(wait_status);
    return result;
}

} // namespace nautil_test
