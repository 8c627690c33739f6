#include "launch.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/spawn.hpp"

namespace nautil_test {

namespace {

using Clock = std::chrono::steady_clock;

// How long the output is still read once the shell has ended, for what a
// leftover child of it may write.
constexpr int k_drain_ms = 2000;
constexpr int k_sanitized_scale = 4;

int status_of(int wait_status) {
    if (WIFEXITED(wait_status))
        return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status))
        return 128 + WTERMSIG(wait_status);
    return -1;
}

int ms_until(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

void close_fd(int &fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

void read_into(int &fd, std::string &sink) {
    char buffer[65536];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            sink.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            return;
        close_fd(fd);
        return;
    }
}

// Writing to a shell that stopped reading must not end the test. Ignored
// for good: several launches may run at once, and restoring would race.
void ignore_sigpipe() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

// Only async-signal-safe calls: the test may run several threads.
[[noreturn]] void start_child(const Launch &setup, const char *cwd, char **argv, char **envp) {
    for (const Limit &limit : setup.limits) {
        rlimit value = {limit.value, limit.value};
        if (setrlimit(limit.resource, &value) != 0)
            _exit(125);
    }
    if (setup.uid != 0) {
        if (setgroups(0, nullptr) != 0 || setgid(setup.gid) != 0 || setuid(setup.uid) != 0)
            _exit(125);
    }
    exec_child(cwd, argv, envp);
}

} // namespace

int scaled_ms(int plain_ms) {
    return k_sanitized ? plain_ms * k_sanitized_scale : plain_ms;
}

std::vector<std::string> with_sanitizer_options(std::vector<std::string> env) {
    if (k_sanitized) {
        env.push_back("ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=86");
        env.push_back("LSAN_OPTIONS=exitcode=86");
        env.push_back("UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=86");
    }
    return env;
}

bool has_sanitizer_report(const std::string &text) {
    for (const char *mark :
         {"AddressSanitizer", "LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer"})
        if (text.find(mark) != std::string::npos)
            return true;
    return false;
}

Launched launch(const Launch &setup) {
    Launched result;
    ignore_sigpipe();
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
    CStrings argv(setup.argv.empty() ? shell_command(false) : setup.argv);
    CStrings envp(setup.env);
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        start_child(setup, setup.cwd.c_str(), argv.get(), envp.get());
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    int to_shell = in[1], from_out = out[0], from_err = err[0];
    if (pid < 0) {
        close_fd(to_shell);
        close_fd(from_out);
        close_fd(from_err);
        return result;
    }
    setpgid(pid, pid);
    for (int fd : {to_shell, from_out, from_err})
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));

    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(setup.timeout_ms);
    std::size_t written = 0;
    if (setup.input.empty())
        close_fd(to_shell);
    bool ended = false;
    int wait_status = 0;
    for (;;) {
        if (!ended && waitpid(pid, &wait_status, WNOHANG) == pid) {
            ended = true;
            close_fd(to_shell);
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
        watch(to_shell, POLLOUT);
        watch(from_out, POLLIN);
        watch(from_err, POLLIN);
        if (!ended)
            watch(pidfd, POLLIN);
        int wait_ms = ms_until(deadline);
        if (pidfd < 0 && !ended)
            wait_ms = std::min(wait_ms, 20);
        if (poll(fds, count, wait_ms) < 0 && errno != EINTR)
            break;
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == to_shell) {
                ssize_t put =
                    write(to_shell, setup.input.data() + written, setup.input.size() - written);
                if (put > 0)
                    written += static_cast<std::size_t>(put);
                else if (put < 0 && errno != EAGAIN && errno != EINTR)
                    close_fd(to_shell);
                if (written == setup.input.size())
                    close_fd(to_shell);
            } else if (fds[i].fd == from_out) {
                read_into(from_out, result.out);
            } else if (fds[i].fd == from_err) {
                read_into(from_err, result.err);
            }
        }
    }
    close_fd(to_shell);
    close_fd(from_out);
    close_fd(from_err);
    close_fd(pidfd);
    result.status = status_of(wait_status);
    if (WIFSIGNALED(wait_status))
        result.signal = WTERMSIG(wait_status);
    result.outputs = split_outputs(result.out, prompt_for(setup.cwd), input_lines(setup.input));
    return result;
}

} // namespace nautil_test
