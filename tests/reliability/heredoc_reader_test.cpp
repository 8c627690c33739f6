#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "launch.hpp"
#include "processes.hpp"
#include "support/driver.hpp"
#include "support/spawn.hpp"

// The here-document reader ended from outside while it reads a body, and the
// shell signalled while it waits for the reader: no line of the body ever
// runs as a command, the here-document fails with one message, and the shell
// reads on after the delimiter.

namespace nautil_test {
namespace {

constexpr char k_failed[] = "nautil: here-document failed\n";

// nautil with its standard output and error on pipes that the test reads as
// it goes, and its input either on a pipe that the test writes as it goes or
// in a regular file given whole at the start.
class Session {
  public:
    Session(const std::string &cwd, const std::vector<std::string> &argv, const std::string *file) {
        // Ignored for good: the test may write to a shell that has ended.
        (void)signal(SIGPIPE, SIG_IGN);
        int in[2] = {-1, -1};
        int out[2];
        int err[2];
        if (file != nullptr) {
            char name[] = "/tmp/nautil-input-XXXXXX";
            in[0] = mkostemp(name, O_CLOEXEC);
            if (in[0] == -1)
                return;
            unlink(name);
            if (write(in[0], file->data(), file->size()) != static_cast<ssize_t>(file->size()) ||
                lseek(in[0], 0, SEEK_SET) != 0)
                return;
        } else if (pipe2(in, O_CLOEXEC) != 0) {
            return;
        }
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            return;
        CStrings args(argv);
        CStrings env(with_sanitizer_options(basic_env()));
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

    void end_input() {
        if (to_shell_ != -1)
            close(to_shell_);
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

    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
    int to_shell_ = -1;
    int from_out_ = -1;
    int from_err_ = -1;
    std::string out_;
    std::string err_;
};

// The one child of the shell, once it has one.
pid_t only_child(pid_t shell) {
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

struct Ending {
    const char *name;
    int sig;
};

constexpr Ending k_endings[] = {{"killed", SIGKILL}, {"terminated", SIGTERM}};

TEST(HereDocumentReader, EndedWhileItWaitsOnAPipeLeavesTheRestOfTheBodyToTheShell) {
    for (const Ending &ending : k_endings) {
        SCOPED_TRACE(ending.name);
        TempDir dir;
        Session shell(dir.path(), shell_command(false), nullptr);
        ASSERT_GT(shell.pid(), 0);
        ASSERT_TRUE(shell.send("/bin/cat << END > out\nfirst\n"));
        // The reader has echoed its first line and prompts for the next one.
        ASSERT_TRUE(shell.wait_for_output("> first\n> ", scaled_ms(10000))) << shell.out();
        pid_t reader = only_child(shell.pid());
        ASSERT_GT(reader, 0);
        ASSERT_EQ(kill(reader, ending.sig), 0);
        ASSERT_TRUE(wait_until([&] { return children_of(shell.pid()).empty(); }, scaled_ms(10000)));
        ASSERT_TRUE(shell.send("/usr/bin/touch PWNED\nEND\n/usr/bin/printf 'rc %s\\n' $?\n"));
        EXPECT_EQ(shell.finish(scaled_ms(20000)), 0);
        EXPECT_EQ(shell.err(), k_failed);
        EXPECT_NE(shell.out().find("\nrc 1\n"), std::string::npos) << shell.out();
        EXPECT_FALSE(dir.exists("PWNED"));
        EXPECT_EQ(dir.read("out"), "");
    }
}

TEST(HereDocumentReader, EndedPartWayThroughAFileLeavesTheWholeBodyToTheShell) {
    // The reader echoes every body line; with nobody reading the shell's
    // output it soon waits to write, part-way through the body. Killed there,
    // it has handed no input back, so the shell reads the body again from its
    // start, up to the delimiter, and drops it.
    std::string input = "/bin/cat << END > out\n";
    for (int i = 0; i < 4000; ++i)
        input += "/usr/bin/touch PWNED" + std::to_string(i % 10) + "\n";
    input += "END\n/usr/bin/printf 'rc %s\\n' $?\n";
    for (const Ending &ending : k_endings) {
        SCOPED_TRACE(ending.name);
        TempDir dir;
        Session shell(dir.path(), shell_command(false), &input);
        ASSERT_GT(shell.pid(), 0);
        pid_t reader = 0;
        ASSERT_TRUE(wait_until(
            [&] {
                std::vector<Process> children = children_of(shell.pid());
                reader = children.size() == 1 && children[0].state == 'S' ? children[0].pid : 0;
                return reader != 0;
            },
            scaled_ms(10000)));
        ASSERT_EQ(kill(reader, ending.sig), 0);
        EXPECT_EQ(shell.finish(scaled_ms(30000)), 0);
        EXPECT_EQ(shell.err(), k_failed);
        EXPECT_TRUE(shell.out().ends_with("\nrc 1\n" + prompt_for(dir.path())))
            << shell.out().substr(shell.out().size() - 200);
        for (int i = 0; i < 10; ++i)
            EXPECT_FALSE(dir.exists("PWNED" + std::to_string(i)));
        EXPECT_EQ(dir.read("out"), "");
    }
}

// Each here-document of a line is one of the line's input redirections, and
// their rule holds: every body is read or dropped in turn, and the last input
// redirection decides, as with "< missing < ok". An earlier reader killed
// leaves the command to run with the later body; the last one killed keeps it
// from starting.
TEST(HereDocumentReader, KilledReaderAmongSeveralOnALineFollowsTheRuleForInputs) {
    struct {
        const char *name;
        std::string before_kill; // sent after the first body line, before the reader is killed
        std::string after_kill;  // the rest of the input
        std::string out;
        const char *status;
    } cases[] = {
        {"first reader killed", "", "/usr/bin/touch PWNED\nA\nsecond\nB\n", "second\n", "0"},
        {"second reader killed", "A\nsecond\n", "/usr/bin/touch PWNED\nB\n", "", "1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Session shell(dir.path(), shell_command(false), nullptr);
        ASSERT_GT(shell.pid(), 0);
        ASSERT_TRUE(shell.send("/bin/cat << A << B > out\nfirst\n" + c.before_kill));
        const std::string last = c.before_kill.empty() ? "first" : "second";
        ASSERT_TRUE(shell.wait_for_output("> " + last + "\n> ", scaled_ms(10000))) << shell.out();
        pid_t reader = only_child(shell.pid());
        ASSERT_GT(reader, 0);
        ASSERT_EQ(kill(reader, SIGKILL), 0);
        ASSERT_TRUE(wait_until([&] { return children_of(shell.pid()).empty(); }, scaled_ms(10000)));
        ASSERT_TRUE(shell.send(c.after_kill + "/usr/bin/printf 'rc %s\\n' $?\n"));
        EXPECT_EQ(shell.finish(scaled_ms(20000)), 0);
        EXPECT_EQ(shell.err(), k_failed);
        EXPECT_NE(shell.out().find("\nrc " + std::string(c.status) + "\n"), std::string::npos)
            << shell.out();
        EXPECT_FALSE(dir.exists("PWNED"));
        EXPECT_EQ(dir.read("out"), c.out);
    }
}

// The state of process pid, a child of this test, as /proc gives it; 0 when
// it is not found.
char state_of_child(pid_t pid) {
    for (const Process &child : children_of(getpid()))
        if (child.pid == pid)
            return child.state;
    return 0;
}

// Off a terminal nothing would ever continue a shell that stopped itself:
// a reader stopped from outside leaves the shell waiting, as a stopped
// command does (and as bash does), and the body goes on once the reader is
// continued.
TEST(HereDocumentReader, StoppedFromOutsideOffATerminalLeavesTheShellWaiting) {
    const Ending stops[] = {{"SIGSTOP", SIGSTOP}, {"SIGTSTP", SIGTSTP}};
    for (const Ending &stop : stops) {
        SCOPED_TRACE(stop.name);
        TempDir dir;
        Session shell(dir.path(), shell_command(false), nullptr);
        ASSERT_GT(shell.pid(), 0);
        ASSERT_TRUE(shell.send("/bin/cat << END > out\nfirst\n"));
        ASSERT_TRUE(shell.wait_for_output("> first\n> ", scaled_ms(10000))) << shell.out();
        pid_t reader = only_child(shell.pid());
        ASSERT_GT(reader, 0);
        ASSERT_EQ(kill(reader, stop.sig), 0);
        ASSERT_TRUE(wait_until(
            [&] {
                std::vector<Process> children = children_of(shell.pid());
                return children.size() == 1 && children[0].state == 'T';
            },
            scaled_ms(10000)));
        // Time for a shell that follows its reader into the stop to get there.
        std::this_thread::sleep_for(std::chrono::milliseconds(scaled_ms(300)));
        EXPECT_NE(state_of_child(shell.pid()), 'T');
        ASSERT_EQ(kill(reader, SIGCONT), 0);
        ASSERT_TRUE(shell.send("second\nEND\n/usr/bin/printf 'rc %s\\n' $?\n"));
        EXPECT_EQ(shell.finish(scaled_ms(20000)), 0);
        EXPECT_EQ(shell.err(), "");
        EXPECT_NE(shell.out().find("\nrc 0\n"), std::string::npos) << shell.out();
        EXPECT_EQ(dir.read("out"), "first\nsecond\n");
    }
}

// The shell's own ending while the reader waits for a body line.
TEST(HereDocumentReader, ShellSignalledDuringABodyOnAPipe) {
    struct {
        const char *name;
        int sig;
        bool ignored; // the shell was started with the signal ignored
    } cases[] = {
        {"terminated", SIGTERM, false},
        {"hung up", SIGHUP, false},
        {"hung up with hang-ups ignored", SIGHUP, true},
        {"terminated with terminations ignored", SIGTERM, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> argv = shell_command(false);
        if (c.ignored) {
            std::vector<std::string> shell = argv;
            argv = {"/bin/sh", "-c", "trap '' " + std::to_string(c.sig) + "; exec \"$@\"", "sh"};
            argv.insert(argv.end(), shell.begin(), shell.end());
        }
        Session shell(dir.path(), argv, nullptr);
        ASSERT_GT(shell.pid(), 0);
        ASSERT_TRUE(shell.send("/bin/cat << END\nfirst\n"));
        ASSERT_TRUE(shell.wait_for_output("> first\n> ", scaled_ms(10000))) << shell.out();
        pid_t reader = only_child(shell.pid());
        ASSERT_GT(reader, 0);
        ASSERT_EQ(kill(shell.pid(), c.sig), 0);
        if (c.ignored) {
            // The signal changes nothing: the body is read and given to cat.
            ASSERT_TRUE(shell.send("/usr/bin/touch PWNED\nEND\n"));
            EXPECT_EQ(shell.finish(scaled_ms(20000)), 0);
            EXPECT_EQ(shell.err(), "");
            EXPECT_NE(shell.out().find("\nfirst\n/usr/bin/touch PWNED\n"), std::string::npos)
                << shell.out();
        } else {
            // The shell ends by the same signal without waiting for more of
            // the body, and it has ended and reaped the reader first: with
            // the input still open, a reader left behind would still be
            // there.
            EXPECT_EQ(shell.wait_exit(scaled_ms(20000)), 128 + c.sig);
            EXPECT_EQ(kill(reader, 0), -1);
            EXPECT_EQ(errno, ESRCH);
            EXPECT_EQ(shell.finish(scaled_ms(20000)), 128 + c.sig);
            EXPECT_EQ(shell.err(), "");
        }
        EXPECT_FALSE(dir.exists("PWNED"));
    }
}

} // namespace
} // namespace nautil_test
