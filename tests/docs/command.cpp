#include "command.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/spawn.hpp"

extern char **environ;

namespace nautil_test {

namespace {

using Clock = std::chrono::steady_clock;

int status_of(int wait_status) {
    if (WIFEXITED(wait_status))
        return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status))
        return 128 + WTERMSIG(wait_status);
    return -1;
}

std::vector<std::string> environment(const std::vector<std::string> &overrides) {
    std::vector<std::string> entries;
    for (char **entry = environ; *entry != nullptr; ++entry)
        entries.emplace_back(*entry);
    for (const std::string &entry : overrides) {
        std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(entries, [&](const std::string &old) {
            return old.compare(0, name.size(), name) == 0;
        });
        entries.push_back(entry);
    }
    return entries;
}

void close_fd(int &fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// Reads what fd holds into sink; closes fd at end of file or on an error.
void drain(int &fd, std::string &sink) {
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

} // namespace

CommandResult run_command(const Command &command) {
    CommandResult result;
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
    CStrings argv(command.argv);
    CStrings envp(environment(command.env));
    struct sigaction ignore = {}, saved = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved);
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        exec_child(command.cwd.c_str(), argv.get(), envp.get());
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    int to_child = in[1], from_out = out[0], from_err = err[0];
    if (pid < 0) {
        close_fd(to_child);
        close_fd(from_out);
        close_fd(from_err);
        sigaction(SIGPIPE, &saved, nullptr);
        return result;
    }
    setpgid(pid, pid);
    for (int fd : {to_child, from_out, from_err})
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (command.input.empty())
        close_fd(to_child);
    std::size_t written = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(command.timeout_ms);
    while (from_out >= 0 || from_err >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            kill(-pid, SIGKILL);
            break;
        }
        pollfd fds[3];
        nfds_t count = 0;
        for (int fd : {to_child, from_out, from_err})
            if (fd >= 0)
                fds[count++] = pollfd{fd, static_cast<short>(fd == to_child ? POLLOUT : POLLIN), 0};
        if (poll(fds, count, static_cast<int>(std::min<long long>(left.count(), INT_MAX))) < 0 &&
            errno != EINTR)
            break;
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == to_child) {
                ssize_t put =
                    write(to_child, command.input.data() + written, command.input.size() - written);
                if (put > 0)
                    written += static_cast<std::size_t>(put);
                if ((put < 0 && errno != EAGAIN) || written == command.input.size())
                    close_fd(to_child);
            } else if (fds[i].fd == from_out) {
                drain(from_out, result.out);
            } else {
                drain(from_err, result.err);
            }
        }
    }
    close_fd(to_child);
    close_fd(from_out);
    close_fd(from_err);
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) == -1 && errno == EINTR)
        ;
    result.status = status_of(wait_status);
    sigaction(SIGPIPE, &saved, nullptr);
    return result;
}

CommandResult run_command(const std::vector<std::string> &argv) {
    Command command;
    command.argv = argv;
    return run_command(command);
}

std::string find_program(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty())
            continue;
        std::string candidate = dir + "/" + name;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

std::string read_file(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace nautil_test
