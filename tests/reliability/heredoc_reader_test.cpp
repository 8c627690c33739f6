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
#include "session.hpp"
#include "support/driver.hpp"
#include "support/spawn.hpp"

// The here-document reader ended from outside while it reads a body, and the
// shell signalled while it waits for the reader: no line of the body ever
// runs as a command, the here-document fails with one message, and the shell
// reads on after the delimiter.

namespace nautil_test {
namespace {

constexpr char k_failed[] = "nautil: here-document failed\n";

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
