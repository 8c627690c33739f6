#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "launch.hpp"
#include "session.hpp"
#include "support/driver.hpp"
#include "support/spawn.hpp"
#include "support/temp_dir.hpp"

// Off a terminal the shell reads each here-document's body itself: no
// process is made for a body, and the shell's own endings while it reads one
// are those of any other moment.

namespace nautil_test {
namespace {

constexpr int k_documents = 20;

std::string documents() {
    std::string script;
    for (int i = 0; i < k_documents; ++i)
        script += "/bin/cat << E" + std::to_string(i) + " >> out\nline " + std::to_string(i) +
                  "\nE" + std::to_string(i) + "\n";
    return script;
}

struct Count {
    int made = -1; // the processes the shell made, -1 when the trace failed
    int status = -1;
};

// The shell run on script from input (a file, a pipe, a FIFO or a stream
// socket), traced: each fork, vfork or clone of the shell itself is counted,
// and the child it makes is let go untraced.
Count count_processes(const TempDir &dir, const std::string &script, const char *kind) {
    Count count;
    const std::string kind_name = kind;
    int in[2] = {-1, -1};
    if (kind_name == "file") {
        dir.write("script", script);
        in[0] = open(dir.file("script").c_str(), O_RDONLY | O_CLOEXEC);
    } else if (kind_name == "socket") {
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in);
    } else if (kind_name == "FIFO") {
        const std::string name = dir.file("fifo");
        if (mkfifo(name.c_str(), 0600) == 0) {
            in[0] = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            in[1] = open(name.c_str(), O_WRONLY | O_CLOEXEC);
            fcntl(in[0], F_SETFL, 0);
        }
    } else {
        pipe2(in, O_CLOEXEC);
    }
    const int out = open(dir.file("stdout").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (in[0] == -1 || out == -1 || (kind_name != "file" && in[1] == -1))
        return count;
    std::vector<std::string> env = with_sanitizer_options(basic_env());
    // LeakSanitizer stops the process with ptrace at its end, which a traced
    // shell cannot allow.
    for (std::string &entry : env)
        if (entry.starts_with("ASAN_OPTIONS="))
            entry.replace(entry.find("detect_leaks=1"), 14, "detect_leaks=0");
    CStrings args(shell_command(false));
    CStrings envp(env);
    const pid_t shell = fork();
    if (shell == 0) {
        dup2(in[0], 0);
        dup2(out, 1);
        dup2(out, 2);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        raise(SIGSTOP);
        exec_child(dir.path().c_str(), args.get(), envp.get());
    }
    close(in[0]);
    close(out);
    if (in[1] != -1) {
        // The whole script waits in the input before the shell reads it.
        const bool put =
            write(in[1], script.data(), script.size()) == static_cast<ssize_t>(script.size());
        if (kind_name == "socket")
            shutdown(in[1], SHUT_WR);
        close(in[1]);
        if (!put)
            return count;
    }
    int status = 0;
    if (waitpid(shell, &status, 0) != shell || !WIFSTOPPED(status))
        return count;
    ptrace(PTRACE_SETOPTIONS, shell, nullptr,
           PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL);
    ptrace(PTRACE_CONT, shell, nullptr, nullptr);
    int made = 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(scaled_ms(20000));
    for (;;) {
        const pid_t got = waitpid(-1, &status, __WALL);
        if (got == -1 || std::chrono::steady_clock::now() > deadline)
            break;
        if (got != shell) {
            // A child of the shell, traced from its birth: let go.
            if (WIFSTOPPED(status))
                ptrace(PTRACE_DETACH, got, nullptr, nullptr);
            continue;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            count.status = status_of(status);
            count.made = made;
            break;
        }
        const int event = status >> 16;
        if (event == PTRACE_EVENT_FORK || event == PTRACE_EVENT_VFORK ||
            event == PTRACE_EVENT_CLONE)
            ++made;
        const int sig = event != 0 || WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
        ptrace(PTRACE_CONT, shell, nullptr, reinterpret_cast<void *>(static_cast<long>(sig)));
    }
    if (count.made == -1) {
        kill(shell, SIGKILL);
        waitpid(shell, nullptr, 0);
    }
    return count;
}

TEST(HereDocumentInShell, NoProcessIsMadeForABody) {
    std::string expected;
    for (int i = 0; i < k_documents; ++i)
        expected += "line " + std::to_string(i) + "\n";
    for (const char *kind : {"file", "pipe", "FIFO", "socket"}) {
        SCOPED_TRACE(kind);
        TempDir dir;
        const Count count = count_processes(dir, documents(), kind);
        EXPECT_EQ(count.status, 0);
        // One process for each cat, and none for its body.
        EXPECT_EQ(count.made, k_documents) << dir.read("stdout");
        EXPECT_EQ(dir.read("out"), expected);
    }
}

// The shell's own ending while it waits for a body line: a termination or a
// hang-up ends it by that signal, and one it was started to ignore changes
// nothing.
TEST(HereDocumentInShell, ShellSignalledDuringABodyOnAPipe) {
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
            // the body.
            EXPECT_EQ(shell.wait_exit(scaled_ms(20000)), 128 + c.sig);
            EXPECT_EQ(shell.finish(scaled_ms(20000)), 128 + c.sig);
            EXPECT_EQ(shell.err(), "");
        }
        EXPECT_FALSE(dir.exists("PWNED"));
    }
}

// A quit while the shell waits for a body line writes "pb", as it does while
// a reader runs at a terminal, and the body goes on.
TEST(HereDocumentInShell, QuitDuringABodyWritesPbAndTheBodyGoesOn) {
    for (Input kind : {Input::pipe, Input::socket, Input::fifo, Input::packets}) {
        SCOPED_TRACE(static_cast<int>(kind));
        TempDir dir;
        Session shell(dir.path(), shell_command(false), kind);
        ASSERT_GT(shell.pid(), 0);
        ASSERT_TRUE(shell.send("/bin/cat << END > out\nfirst\n"));
        ASSERT_TRUE(shell.wait_for_output("> first\n> ", scaled_ms(10000))) << shell.out();
        ASSERT_EQ(kill(shell.pid(), SIGQUIT), 0);
        ASSERT_TRUE(shell.wait_for_output("> first\n> pb", scaled_ms(10000))) << shell.out();
        ASSERT_TRUE(shell.send("second\nEND\n"));
        EXPECT_EQ(shell.finish(scaled_ms(20000)), 0);
        EXPECT_EQ(shell.err(), "");
        EXPECT_EQ(dir.read("out"), "first\nsecond\n");
    }
}

// A read of a body that fails (the peer of the socket went away with bytes
// the shell wrote to it unread) ends the input there, with the message: the
// body so far goes to its command, and nothing after it is read.
TEST(HereDocumentInShell, ReadErrorInABodyEndsTheInputWithTheMessage) {
    TempDir dir;
    Session shell(dir.path(), shell_command(false), Input::socket);
    ASSERT_GT(shell.pid(), 0);
    ASSERT_TRUE(shell.send("/bin/sh -c 'echo unread >&0'\n/bin/cat << END > out\nfirst\n"));
    ASSERT_TRUE(shell.wait_for_output("> first\n> ", scaled_ms(10000))) << shell.out();
    shell.drop_input();
    EXPECT_EQ(shell.finish(scaled_ms(20000)), 1);
    EXPECT_EQ(shell.err(), "nautil: cannot read the input: Connection reset by peer\n");
    EXPECT_TRUE(shell.out().ends_with("> first\n> ")) << shell.out();
    EXPECT_EQ(dir.read("out"), "first\n");
}

} // namespace
} // namespace nautil_test
