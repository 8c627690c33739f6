#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/driver.hpp"
#include "support/pty.hpp"
#include "support/spawn.hpp"
#include "support/terminal_shell.hpp"

namespace nautil_test {
namespace {

// glibc keeps signals 32 and 33 for its threads and lets no program set or
// reset them, so whether they are ignored depends only on what started the
// tests (GNU make ignores them for its recipes).
constexpr unsigned long long k_libc_reserved = (1ULL << 31) | (1ULL << 32);

// Whether the SigBlk and SigIgn lines of a /proc/<pid>/status listing show
// nothing blocked and nothing ignored that a program could have changed.
::testing::AssertionResult masks_are_default(const std::string &listing) {
    auto mask = [&](const std::string &name) -> long long {
        std::size_t at = listing.find(name + ":\t");
        if (at == std::string::npos)
            return -1;
        return static_cast<long long>(
            std::stoull(listing.substr(at + name.size() + 2, 16), nullptr, 16));
    };
    const long long blocked = mask("SigBlk");
    const long long ignored = mask("SigIgn");
    if (blocked != 0 || ignored < 0 ||
        (static_cast<unsigned long long>(ignored) & ~k_libc_reserved) != 0)
        return ::testing::AssertionFailure() << listing;
    return ::testing::AssertionSuccess();
}

const std::string k_show_masks = "/bin/grep -E 'Sig(Blk|Ign)' /proc/self/status";
const std::string k_print_status = "/usr/bin/printf '%s\\n' $?";

// A shell at a terminal in a fresh directory, waiting at its first prompt.
class TerminalShell : public ShellAtTerminal {
  protected:
    // Types line and Enter, and waits for the prompt that follows its output.
    // The screen from the line's echo on stays readable through since_mark().
    bool run(const std::string &line) {
        pty_->mark();
        pty_->type(line);
        pty_->enter();
        return pty_->wait_for("\n" + prompt());
    }
};

TEST(ReadRunLoop, EndOfInputEndsTheShellWithTheLastExitCode) {
    struct {
        const char *name;
        std::string input;
        std::vector<std::string> env;
        int status;
    } cases[] = {
        {"after a failing command", "/bin/false\n", basic_env(), 1},
        {"after a successful command", "/bin/false\n/bin/true\n", basic_env(), 0},
        {"after a refused line", "/bin/true\n|\n", basic_env(), 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        nautil_test::Run run;
        run.input = c.input;
        run.env = c.env;
        Result r = run_shell(run);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.output(), "");
    }
}

TEST(ReadRunLoop, EmptyInputWritesOnlyThePrompt) {
    for (const std::string dir : {"", "/"}) {
        SCOPED_TRACE("directory '" + dir + "'");
        nautil_test::Run run;
        run.cwd = dir;
        Result r = run_shell(run);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, prompt_for(dir));
        EXPECT_EQ(r.err, "");
    }
}

TEST(ReadRunLoop, RefusedLineDoesNotEndTheLoop) {
    Result r = run_lines({"|", "", "   ", "/usr/bin/printf ok"});
    EXPECT_EQ(r.outputs, (std::vector<std::string>{"", "", "", "ok"}));
    EXPECT_EQ(r.status, 0);
}

TEST(ReadRunLoop, RemovedDirectoryEndsTheShellWithErrorGetcwd) {
    struct {
        const char *name;
        std::string remove; // {} stands for the directory
        int status;
    } cases[] = {
        {"last exit code 0", "/bin/rmdir {}", 0},
        {"last exit code 3", "/bin/sh -c '/bin/rmdir {}; exit 3'", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string gone = dir.file("gone");
        ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
        std::string line = c.remove;
        line.replace(line.find("{}"), 2, gone);
        nautil_test::Run run;
        run.input = line + "\n/usr/bin/printf ran\n";
        run.env = basic_env();
        run.cwd = gone;
        Result r = run_shell(run);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "Error getcwd\n");
        // The shell ended at the prompt it could not make: nothing after the
        // first line's echo, which ends with the line and a newline.
        EXPECT_TRUE(r.out.ends_with(line.substr(line.size() - 8) + "\n")) << r.out;
        EXPECT_EQ(r.out.find("ran"), std::string::npos) << r.out;
    }
}

TEST(ReadRunLoop, ChildStartsWithDefaultSignalsAndNothingBlocked) {
    Result r = run_lines({k_show_masks});
    EXPECT_TRUE(masks_are_default(r.outputs.at(0)));
}

// The shell's standard output is a pipe whose reader is gone before the shell
// starts, as under "nautil < script | head -c1" once head has ended: every
// echo and prompt fails. Every line still runs, the here-document reader
// reads its body, and a command writing to that output still ends by SIGPIPE.
TEST(ReadRunLoop, OutputWithoutReaderStopsNoLineAndCommandsStillEndBySigpipe) {
    constexpr int k_touches = 200;
    std::string script;
    for (int i = 0; i < k_touches; ++i)
        script += "/usr/bin/touch f" + std::to_string(i) + "\n";
    script += "/bin/cat << END > body\nbody line\nEND\n/usr/bin/yes\n";
    script += k_print_status + " > status\n";
    for (const bool from_file : {true, false}) {
        SCOPED_TRACE(from_file ? "input from a file" : "input from a pipe");
        TempDir dir;
        dir.write("script", script);
        int in = -1;
        if (from_file) {
            in = open(dir.file("script").c_str(), O_RDONLY | O_CLOEXEC);
        } else {
            int ends[2];
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
            // The script fits in the pipe whole.
            ASSERT_EQ(write(ends[1], script.data(), script.size()),
                      static_cast<ssize_t>(script.size()));
            close(ends[1]);
            in = ends[0];
        }
        ASSERT_NE(in, -1);
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        close(out[0]);
        const int err = open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_NE(err, -1);
        CStrings args(shell_command(true));
        CStrings env(basic_env());
        const pid_t shell = fork();
        ASSERT_NE(shell, -1);
        if (shell == 0) {
            dup2(in, 0);
            dup2(out[1], 1);
            dup2(err, 2);
            exec_child(dir.path().c_str(), args.get(), env.get());
        }
        close(in);
        close(out[1]);
        close(err);
        int wstatus = 0;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(20000 * timeout_scale());
        while (waitpid(shell, &wstatus, WNOHANG) == 0) {
            if (ms_until(deadline) == 0) {
                kill(shell, SIGKILL);
                waitpid(shell, &wstatus, 0);
                FAIL() << "the shell did not end";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(status_of(wstatus), 0) << dir.read("err");
        for (int i = 0; i < k_touches; ++i)
            ASSERT_TRUE(dir.exists("f" + std::to_string(i))) << i;
        EXPECT_EQ(dir.read("body"), "body line\n");
        EXPECT_EQ(dir.read("status"), std::to_string(128 + SIGPIPE) + "\n");
    }
}

// Whoever starts the shell with SIGPIPE ignored keeps it ignored for the
// commands, as with bash; the shell gives back what it was started with.
TEST(ReadRunLoop, SigpipeIgnoredAtTheStartStaysIgnoredForCommands) {
    Program program;
    program.argv = {"/bin/sh", "-c", "trap '' PIPE; exec \"$@\"", "sh"};
    for (const std::string &word : shell_command(true))
        program.argv.push_back(word);
    program.env = basic_env();
    program.input = k_show_masks + "\n";
    Finished r = run_program(program);
    const std::size_t at = r.out.find("SigIgn:\t");
    ASSERT_NE(at, std::string::npos) << r.out;
    const unsigned long long ignored = std::stoull(r.out.substr(at + 8, 16), nullptr, 16);
    EXPECT_NE(ignored & (1ULL << (SIGPIPE - 1)), 0ULL) << r.out;
}

TEST(Prompt, IsTheCurrentDirectoryFollowedByDollarSpace) {
    TempDir dir;
    for (const std::string &cwd : {dir.path(), std::string("/")}) {
        SCOPED_TRACE(cwd);
        PtyOptions options;
        options.cwd = cwd;
        Pty pty(options);
        ASSERT_TRUE(pty.wait_for("$ ")) << pty.raw();
        EXPECT_EQ(pty.screen(), cwd == "/" ? "/$ " : cwd + "$ ");
    }
}

TEST_F(TerminalShell, CtrlCDiscardsTypedTextAndKeepsTheExitCode) {
    ASSERT_TRUE(run("/bin/false"));
    pty_->type("abc");
    ASSERT_TRUE(pty_->wait_for("abc"));
    pty_->mark();
    pty_->ctrl_c();
    ASSERT_TRUE(pty_->wait_for("\n" + prompt())) << pty_->raw();
    EXPECT_EQ(pty_->since_mark().find("abc"), std::string::npos) << pty_->since_mark();
    // Had "abc" stayed, this line would start with it and find no command.
    ASSERT_TRUE(run(k_print_status));
    EXPECT_NE(pty_->since_mark().find("\n1\n" + prompt()), std::string::npos) << pty_->since_mark();
}

TEST_F(TerminalShell, CtrlBackslashWritesBozomanWithoutNewline) {
    pty_->mark();
    pty_->ctrl_backslash();
    ASSERT_TRUE(pty_->wait_for("bozoman")) << pty_->raw();
    pty_->wait_for("\n", 300); // anything more the shell might write
    std::string after = pty_->since_mark();
    EXPECT_EQ(after.substr(after.find("bozoman") + 7), "");
    ASSERT_TRUE(run("/usr/bin/printf '%s\\n' still"));
    EXPECT_NE(pty_->since_mark().find("\nstill\n"), std::string::npos) << pty_->since_mark();
}

TEST_F(TerminalShell, CtrlDAtAnEmptyPromptEndsWithTheLastExitCode) {
    ASSERT_TRUE(run("/bin/sh -c 'exit 42'"));
    pty_->ctrl_d();
    EXPECT_EQ(pty_->wait_exit(), 42);
}

TEST_F(TerminalShell, ChildStartsWithDefaultSignalsAndNothingBlocked) {
    ASSERT_TRUE(run(k_show_masks));
    EXPECT_TRUE(masks_are_default(pty_->since_mark()));
}

TEST(History, UpArrowRecallsTheLastLineButNotAnEmptyOne) {
    const std::string first = "/usr/bin/printf '%s\\n' first";
    struct {
        const char *name;
        std::string second; // typed after first, then up and Enter
        bool recalls_first;
    } cases[] = {
        {"an empty line is left out", "", true},
        {"a line of blanks is kept", "   ", false},
        {"a repeated line is kept", first, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        PtyOptions options;
        options.cwd = dir.path();
        Pty pty(options);
        const std::string prompt = dir.path() + "$ ";
        ASSERT_TRUE(pty.wait_for(prompt));
        for (const std::string &line : {first, c.second}) {
            pty.mark();
            pty.type(line);
            pty.enter();
            ASSERT_TRUE(pty.wait_for("\n" + prompt)) << pty.raw();
        }
        pty.mark();
        pty.up();
        pty.enter();
        ASSERT_TRUE(pty.wait_for("\n" + prompt)) << pty.raw();
        bool ran_first = pty.since_mark().find("\nfirst\n") != std::string::npos;
        EXPECT_EQ(ran_first, c.recalls_first) << pty.since_mark();
    }
}

// Readline puts the terminal into its own mode while it reads a line; a
// program started from the prompt and whatever runs after the shell must find
// the settings it started with.
TEST(Terminal, SettingsForCommandsAndAfterTheShellEqualThoseBefore) {
    TempDir dir;
    PtyOptions options;
    options.cwd = dir.path();
    options.argv = {"/bin/sh", "-c", "/bin/stty -a; \"$@\"; /bin/stty -a", "sh"};
    for (const std::string &word : shell_command(false))
        options.argv.push_back(word);
    Pty pty(options);
    const std::string prompt = dir.path() + "$ ";
    ASSERT_TRUE(pty.wait_for(prompt)) << pty.raw();
    pty.mark();
    pty.type("/bin/stty -a");
    pty.enter();
    ASSERT_TRUE(pty.wait_for("\n" + prompt)) << pty.raw();
    pty.ctrl_d();
    ASSERT_EQ(pty.wait_exit(), 0) << pty.raw();

    // before, prompt, stty's line and output, prompt, after
    std::string screen = pty.screen();
    std::vector<std::string> settings;
    for (std::size_t from = 0;;) {
        std::size_t at = screen.find(prompt, from);
        std::string piece = screen.substr(from, at == std::string::npos ? at : at - from);
        std::size_t start = piece.find("speed ");
        ASSERT_NE(start, std::string::npos) << screen;
        settings.push_back(piece.substr(start));
        if (at == std::string::npos)
            break;
        from = at + prompt.size();
    }
    ASSERT_EQ(settings.size(), 3u) << screen;
    EXPECT_EQ(settings[1], settings[0]) << "for a command";
    EXPECT_EQ(settings[2], settings[0]) << "after the shell";
}

} // namespace
} // namespace nautil_test
