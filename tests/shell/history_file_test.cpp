#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/driver.hpp"
#include "support/history_shell.hpp"

// The history file of a shell at a terminal: where it is, that each line is
// in it as soon as it is typed, and that a later session recalls it.

namespace nautil_test {
namespace {

TEST(HistoryFile, EachLineIsInTheFileOnceTyped) {
    TempDir dir;
    const std::string path = dir.file("new/folder/history");
    HistoryShell shell(dir, {"NAUTIL_HISTFILE=" + path});
    ASSERT_TRUE(shell.started()) << shell.pty().raw();
    std::string expected;
    // Blank and refused lines are kept too; a line that holds a newline
    // (typed with Ctrl-V Ctrl-J) is kept in memory only.
    for (const std::string &line : {std::string("echo one"), std::string("   "),
                                    std::string("ls | | wc"), std::string("echo a\x16\nb")}) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(shell.run(line)) << shell.pty().screen();
        if (line.find('\n') == std::string::npos)
            expected += line + "\n";
        EXPECT_EQ(dir.read("new/folder/history"), expected);
    }
    struct stat seen = {};
    ASSERT_EQ(stat(path.c_str(), &seen), 0);
    EXPECT_EQ(seen.st_mode & 07777, 0600u);
    for (const char *folder : {"new", "new/folder"}) {
        SCOPED_TRACE(folder);
        ASSERT_EQ(stat(dir.file(folder).c_str(), &seen), 0);
        EXPECT_EQ(seen.st_mode & 07777, 0700u);
    }
    EXPECT_EQ(shell.pty().screen().find("nautil: history"), std::string::npos);
}

// Which file the environment names, and that no other is made.
TEST(HistoryFile, TheEnvironmentSaysWhere) {
    struct Case {
        const char *name;
        std::vector<std::string> env; // @ stands for the test's folder
        const char *file;             // relative to it, or "" for none
    };
    const Case cases[] = {
        {"XDG_STATE_HOME", {"XDG_STATE_HOME=@/state", "HOME=@/home"}, "state/nautil/history"},
        {"HOME", {"HOME=@/home"}, "home/.local/state/nautil/history"},
        {"XDG_STATE_HOME empty",
         {"XDG_STATE_HOME=", "HOME=@/home"},
         "home/.local/state/nautil/history"},
        {"NAUTIL_HISTFILE",
         {"NAUTIL_HISTFILE=@/own", "XDG_STATE_HOME=@/state", "HOME=@/home"},
         "own"},
        {"NAUTIL_HISTFILE empty",
         {"NAUTIL_HISTFILE=", "XDG_STATE_HOME=@/state", "HOME=@/home"},
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(mkdir(dir.file("home").c_str(), 0755), 0);
        std::vector<std::string> env;
        for (std::string entry : c.env) {
            if (std::size_t at = entry.find('@'); at != std::string::npos)
                entry.replace(at, 1, dir.path());
            env.push_back(entry);
        }
        HistoryShell shell(dir, env);
        ASSERT_TRUE(shell.started()) << shell.pty().raw();
        ASSERT_TRUE(shell.run("echo where"));
        const std::vector<std::string> files = files_under(dir.path());
        const std::vector<std::string> expected =
            *c.file == '\0' ? std::vector<std::string>{} : std::vector<std::string>{c.file};
        EXPECT_EQ(files, expected);
        if (*c.file != '\0') {
            EXPECT_EQ(dir.read(c.file), "echo where\n");
        }
        EXPECT_EQ(shell.pty().screen().find("nautil: history"), std::string::npos)
            << shell.pty().screen();
    }
}

// Up and Meta-< (the first line of the history) in a later session: the
// file's last 10,000 lines are recalled, the empty ones left out.
TEST(HistoryFile, ALaterSessionRecallsTheLastLines) {
    TempDir dir;
    const std::string path = dir.file("history");
    {
        HistoryShell first(dir, {"NAUTIL_HISTFILE=" + path});
        ASSERT_TRUE(first.started());
        ASSERT_TRUE(first.run("echo first-session"));
        first.pty().type("exit\r");
        ASSERT_EQ(first.pty().wait_exit(), 0);
    }
    HistoryShell second(dir, {"NAUTIL_HISTFILE=" + path});
    ASSERT_TRUE(second.started());
    second.pty().mark();
    second.pty().up();
    second.pty().up();
    second.pty().enter();
    EXPECT_TRUE(second.pty().wait_for("\nfirst-session\n" + second.prompt())) << second.screen();

    std::string lines;
    for (int n = 0; n < 10005; ++n)
        lines += "echo L" + std::to_string(n) + (n == 7 ? "\n\n" : "\n");
    dir.write("long", lines, 0600);
    HistoryShell third(dir, {"NAUTIL_HISTFILE=" + dir.file("long")});
    ASSERT_TRUE(third.started());
    third.pty().mark();
    third.pty().type("\x1b<");
    third.pty().enter();
    // Of 10,006 lines, 0 to 10004 and one empty line, the first kept is 6.
    EXPECT_TRUE(third.pty().wait_for("\nL6\n" + third.prompt())) << third.screen();
    third.pty().mark();
    third.pty().up();
    third.pty().up();
    third.pty().enter();
    EXPECT_TRUE(third.pty().wait_for("\nL10004\n" + third.prompt())) << third.screen();
}

// A shell killed by SIGKILL while its line runs: the line and those before it
// are in the file.
TEST(HistoryFile, AKilledShellLosesNoLine) {
    TempDir dir;
    HistoryShell shell(dir, {"NAUTIL_HISTFILE=" + dir.file("history")});
    ASSERT_TRUE(shell.started());
    ASSERT_TRUE(shell.run("echo before"));
    const std::string kill_line = "/bin/sh -c 'kill -KILL $PPID'";
    shell.pty().type(kill_line + "\r");
    EXPECT_EQ(shell.pty().wait_exit(), 128 + 9);
    EXPECT_EQ(dir.read("history"), "echo before\n" + kill_line + "\n");
}

// Neither a shell's history file nor its folder reaches a command.
TEST(HistoryFile, NoDescriptorReachesACommand) {
    TempDir dir;
    HistoryShell shell(dir, {"NAUTIL_HISTFILE=" + dir.file("history")});
    ASSERT_TRUE(shell.started());
    shell.pty().mark();
    shell.pty().type("/bin/ls -1 /proc/self/fd\r");
    // ls reads the listing through descriptor 3.
    EXPECT_TRUE(shell.pty().wait_for("\n0\n1\n2\n3\n" + shell.prompt())) << shell.screen();
}

// Off a terminal no history file is looked for, read or written: not even
// one that would be refused is spoken of.
TEST(HistoryFile, OffATerminalNoFileIsUsed) {
    struct Case {
        const char *name;
        std::vector<std::string> env;
    };
    TempDir dir;
    dir.write("history", "echo old\n", 0600);
    ASSERT_EQ(symlink(dir.file("history").c_str(), dir.file("link").c_str()), 0);
    const Case cases[] = {
        {"a usable file", {"NAUTIL_HISTFILE=" + dir.file("history")}},
        {"a symbolic link", {"NAUTIL_HISTFILE=" + dir.file("link")}},
        {"the default", {"HOME=" + dir.path()}},
        {"HOME unset", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        nautil_test::Run run;
        run.input = "echo typed\n";
        run.env = basic_env();
        run.env.insert(run.env.end(), c.env.begin(), c.env.end());
        run.cwd = dir.path();
        const Result result = run_shell(run);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(dir.read("history"), "echo old\n");
        EXPECT_EQ(files_under(dir.path()), (std::vector<std::string>{"history", "link"}));
    }
}

} // namespace
} // namespace nautil_test
