#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/driver.hpp"
#include "support/pty.hpp"
#include "support/spawn.hpp"
#include "support/temp_dir.hpp"

// cd and exit at a terminal: the prompt follows cd at once, the history
// keeps working, and exit leaves the terminal as Ctrl-D does. Ctrl-C ends a
// builtin's write that blocks.

namespace nautil_test {
namespace {

// In dir/a/b, cd .. goes to dir/a; Up brings the line back and Enter runs it
// again, to dir. A line recalled after cd runs as typed.
TEST(BuiltinAtATerminal, CdMovesThePromptAndUpRunsItAgain) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("a/b").c_str(), 0755), 0);
    PtyOptions options;
    options.cwd = dir.file("a/b");
    Pty pty(options);
    ASSERT_TRUE(pty.wait_for(dir.file("a/b") + "$ ")) << pty.raw();
    pty.mark();
    pty.type("cd ..");
    pty.enter();
    ASSERT_TRUE(pty.wait_for("\n" + dir.file("a") + "$ ")) << pty.raw();
    pty.mark();
    pty.up();
    ASSERT_TRUE(pty.wait_for("cd ..")) << pty.raw();
    pty.enter();
    ASSERT_TRUE(pty.wait_for("\n" + dir.path() + "$ ")) << pty.raw();
    pty.mark();
    pty.type("pwd");
    pty.enter();
    ASSERT_TRUE(pty.wait_for("\n" + dir.path() + "\n" + dir.path() + "$ ")) << pty.raw();
    // Both cd lines and pwd are in the history, newest first.
    pty.mark();
    pty.up();
    pty.up();
    pty.enter();
    const std::size_t slash = dir.path().rfind('/');
    const std::string parent = slash == 0 ? "/" : dir.path().substr(0, slash);
    ASSERT_TRUE(pty.wait_for("\n" + parent + "$ ")) << pty.raw();
    pty.type("exit 7");
    pty.enter();
    EXPECT_EQ(pty.wait_exit(), 7) << pty.raw();
}

// The terminal's settings after the shell, ended by exit or by Ctrl-D, are
// those it had before the shell.
TEST(BuiltinAtATerminal, ExitLeavesTheTerminalAsCtrlDDoes) {
    struct Case {
        const char *name;
        const char *keys;
        int status;
    };
    const Case cases[] = {
        {"exit", "exit 3\r", 3},
        {"exit with no word", "/bin/false\rexit\r", 1},
        {"Ctrl-D", "\x04", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        PtyOptions options;
        options.cwd = dir.path();
        options.argv = {"/bin/sh", "-c", "/bin/stty -a; \"$@\"; echo status $?; /bin/stty -a",
                        "sh"};
        for (const std::string &word : shell_command(false))
            options.argv.push_back(word);
        Pty pty(options);
        const std::string prompt = dir.path() + "$ ";
        ASSERT_TRUE(pty.wait_for(prompt)) << pty.raw();
        pty.type(c.keys);
        ASSERT_TRUE(pty.wait_for("status " + std::to_string(c.status) + "\n")) << pty.raw();
        ASSERT_EQ(pty.wait_exit(), 0) << pty.raw();
        const std::string screen = pty.screen();
        const std::size_t before = screen.find("speed ");
        const std::size_t after = screen.find("speed ", screen.find("status "));
        ASSERT_NE(before, std::string::npos) << screen;
        ASSERT_NE(after, std::string::npos) << screen;
        const std::string settings = screen.substr(before, screen.find(prompt) - before);
        EXPECT_EQ(screen.substr(after), settings);
    }
}

// What came on the screen since the mark once nothing more arrives.
std::string settled(Pty &pty) {
    std::string shown = pty.since_mark();
    for (int round = 0; round < 50; ++round) {
        pty.wait_for(std::string(1, '\0'), 300);
        if (pty.since_mark() == shown && !shown.empty())
            break;
        shown = pty.since_mark();
    }
    return shown;
}

// True once the pipe that fd reads holds at least bytes, within the time.
bool holds(int fd, int bytes) {
    for (int round = 0; round < 500; ++round) {
        int held = 0;
        if (ioctl(fd, FIONREAD, &held) == 0 && held >= bytes)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A reader holds the named pipe open and never reads: the write of 100 KB
// fills the pipe and blocks. Ctrl-C ends it with 130, as it ends a program.
// Alone on its line the builtin runs in the shell, and the prompt comes once,
// on a line of its own after the ^C; in a pipeline's child it ends as the
// program does, and the screen shows what it shows for the program.
TEST(BuiltinAtATerminal, CtrlCEndsAWriteThatBlocksWith130) {
    struct Case {
        const char *line;
        std::string screen; // after Ctrl-C; empty: the program's
    };
    const Case cases[] = {
        {"echo $BIG > fifo", "^C\n"},
        {"/usr/bin/head -c 100000 /dev/zero > fifo", ""},
        {"/bin/true | echo $BIG > fifo", ""},
    };
    std::string program_screen;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        TempDir dir;
        ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
        const int reader = open(dir.file("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        PtyOptions options;
        options.cwd = dir.path();
        options.env = basic_env();
        options.env.push_back("TERM=xterm");
        options.env.push_back("BIG=" + std::string(100000, 'x'));
        Pty pty(options);
        const std::string prompt = dir.path() + "$ ";
        ASSERT_TRUE(pty.wait_for(prompt)) << pty.raw();
        pty.type(c.line);
        pty.enter();
        ASSERT_TRUE(holds(reader, fcntl(reader, F_GETPIPE_SZ))) << pty.raw();
        pty.mark();
        pty.ctrl_c();
        std::string screen = settled(pty);
        // The directory differs from one case to the next.
        for (std::size_t at; (at = screen.find(prompt)) != std::string::npos;)
            screen.replace(at, prompt.size(), "PROMPT");
        if (!c.screen.empty())
            EXPECT_EQ(screen, c.screen + "PROMPT");
        else if (program_screen.empty())
            program_screen = screen;
        else
            EXPECT_EQ(screen, program_screen);
        pty.mark();
        pty.type("echo $?");
        pty.enter();
        EXPECT_EQ(settled(pty), "echo $?\n130\n" + prompt);
        close(reader);
    }
}

} // namespace
} // namespace nautil_test
