#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "launch.hpp"
#include "processes.hpp"
#include "support/spawn.hpp"

// A shell that a test talks to as it goes, for the tests that signal or end
// the shell or its here-document reader at a chosen moment.

namespace nautil_test {

// How the session's input reaches the shell.
enum class Input {
    pipe,    // a pipe that the test writes as it goes
    socket,  // one end of a stream socket pair that the test writes as it goes
    packets, // one end of a sequenced-packet socket pair: each send a message
    file,    // a regular file given whole at the start
    fifo,    // a named pipe that the test writes as it goes
};

// A kind of input, named for the traces of a table of cases.
struct Kind {
    const char *name;
    Input input;
};

// The inputs that the test writes as it goes.
constexpr Kind k_streams[] = {{"pipe", Input::pipe},
                              {"socket", Input::socket},
                              {"FIFO", Input::fifo},
                              {"message socket", Input::packets}};

// nautil with its standard output and error on pipes that the test reads as
// it goes, and its input as Input says.
class Session {
  public:
    // file: the input in a regular file, or nullptr for a pipe.
    Session(const std::string &cwd, const std::vector<std::string> &argv, const std::string *file)
        : Session(cwd, argv, file != nullptr ? Input::file : Input::pipe,
                  file != nullptr ? *file : std::string()) {}

    // extra: entries added to the environment.
    Session(const std::string &cwd, const std::vector<std::string> &argv, Input kind,
            const std::string &file = std::string(),
            const std::vector<std::string> &extra = std::vector<std::string>())
        : kind_(kind) {
        // Ignored for good: the test may write to a shell that has ended.
        (void)signal(SIGPIPE, SIG_IGN);
        int in[2] = {-1, -1};
        int out[2];
        int err[2];
        if (kind == Input::file) {
            char name[] = "/tmp/nautil-input-XXXXXX";
            in[0] = mkostemp(name, O_CLOEXEC);
            if (in[0] == -1)
                return;
            unlink(name);
            if (write(in[0], file.data(), file.size()) != static_cast<ssize_t>(file.size()) ||
                lseek(in[0], 0, SEEK_SET) != 0)
                return;
        } else if (kind == Input::socket || kind == Input::packets) {
            const int type = kind == Input::socket ? SOCK_STREAM : SOCK_SEQPACKET;
            if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, in) != 0)
                return;
        } else if (kind == Input::fifo) {
            char folder[] = "/tmp/nautil-fifo-XXXXXX";
            if (mkdtemp(folder) == nullptr)
                return;
            const std::string name = std::string(folder) + "/in";
            if (mkfifo(name.c_str(), 0600) == 0) {
                // Opened without waiting for a writer, then made to block.
                in[0] = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                in[1] = open(name.c_str(), O_WRONLY | O_CLOEXEC);
            }
            unlink(name.c_str());
            rmdir(folder);
            if (in[0] == -1 || in[1] == -1 || fcntl(in[0], F_SETFL, 0) != 0)
                return;
        } else if (pipe2(in, O_CLOEXEC) != 0) {
            return;
        }
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            return;
        CStrings args(argv);
        std::vector<std::string> entries = basic_env();
        entries.insert(entries.end(), extra.begin(), extra.end());
        CStrings env(with_sanitizer_options(entries));
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            exec_child(cwd.c_str(), args.get(), env.get());
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        to_shell_ = in[1];
        from_out_ = out[0];
        from_err_ = err[0];
        fcntl(from_out_, F_SETFL, O_NONBLOCK);
        fcntl(from_err_, F_SETFL, O_NONBLOCK);
    }

    ~Session() {
        if (pid_ > 0 && !ended_) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {to_shell_, from_out_, from_err_})
            if (fd != -1)
                close(fd);
    }

    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    pid_t pid() const {
        return pid_;
    }

    bool send(const std::string &text) {
        return to_shell_ != -1 &&
               write(to_shell_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // Waits until the shell side has taken every byte sent so far off the
    // pipe or the socket; false at the timeout.
    bool wait_taken(int timeout_ms) {
        return wait_until(
            [&] {
                int waiting = -1;
                const bool socket = kind_ == Input::socket || kind_ == Input::packets;
                const unsigned long request = socket ? SIOCOUTQ : FIONREAD;
                return ioctl(to_shell_, request, &waiting) == 0 && waiting == 0;
            },
            timeout_ms);
    }

    // Closes the test's end of the input as it stands, with no end of input
    // said first: a socket then resets the shell's end when bytes the shell
    // wrote to it are unread.
    void drop_input() {
        if (to_shell_ != -1)
            close(to_shell_);
        to_shell_ = -1;
    }

    void end_input() {
        if (to_shell_ != -1) {
            if (kind_ == Input::socket || kind_ == Input::packets)
                shutdown(to_shell_, SHUT_WR);
            close(to_shell_);
        }
        to_shell_ = -1;
    }

    // Reads the shell's output until it holds text; false at the timeout.
    bool wait_for_output(const std::string &text, int timeout_ms) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (out_.find(text) == std::string::npos) {
            if (from_out_ == -1 || ms_until(deadline) == 0)
                return false;
            pump(ms_until(deadline));
        }
        return true;
    }

    // Waits for the shell to end, reading its output meanwhile; its status
    // as status_of gives it, -1 at the timeout.
    int wait_exit(int timeout_ms) {
        constexpr int k_poll_ms = 10;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!ended_) {
            if (waitpid(pid_, &status_, WNOHANG) == pid_)
                ended_ = true;
            else if (ms_until(deadline) == 0)
                return -1;
            else
                pump(k_poll_ms);
        }
        return status_of(status_);
    }

    // Ends the input, waits for the shell and reads all it wrote.
    int finish(int timeout_ms) {
        end_input();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        const int status = wait_exit(timeout_ms);
        while ((from_out_ != -1 || from_err_ != -1) && ms_until(deadline) > 0)
            pump(ms_until(deadline));
        return status;
    }

    const std::string &out() const {
        return out_;
    }
    const std::string &err() const {
        return err_;
    }

  private:
    void pump(int timeout_ms) {
        pollfd fds[2] = {{from_out_, POLLIN, 0}, {from_err_, POLLIN, 0}};
        if (poll(fds, 2, timeout_ms) <= 0)
            return;
        if (from_out_ != -1 && !read_available(from_out_, out_)) {
            close(from_out_);
            from_out_ = -1;
        }
        if (from_err_ != -1 && !read_available(from_err_, err_)) {
            close(from_err_);
            from_err_ = -1;
        }
    }

    Input kind_ = Input::pipe;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
    int to_shell_ = -1;
    int from_out_ = -1;
    int from_err_ = -1;
    std::string out_;
    std::string err_;
};

// The one child of the shell, once it has one; 0 when none comes.
inline pid_t only_child(pid_t shell) {
    pid_t child = 0;
    wait_until(
        [&] {
            std::vector<Process> children = children_of(shell);
            child = children.size() == 1 ? children[0].pid : 0;
            return child != 0;
        },
        scaled_ms(10000));
    return child;
}

} // namespace nautil_test
