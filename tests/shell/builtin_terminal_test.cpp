#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/pty.hpp"
#include "support/spawn.hpp"
#include "support/temp_dir.hpp"

// cd and exit at a terminal: the prompt follows cd at once, the history
// keeps working, and exit leaves the terminal as Ctrl-D does.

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

} // namespace
} // namespace nautil_test
