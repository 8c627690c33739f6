#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/driver.hpp"
#include "support/pty.hpp"
#include "support/spawn.hpp"
#include "support/terminal_shell.hpp"

// Ctrl-C while the shell itself waits in open for a redirection (a named pipe
// without its other end) abandons the line: nothing more of it is opened, read
// or run, the exit code becomes 130, and one prompt comes back.

namespace nautil_test {
namespace {

constexpr int k_status_interrupted = 130;

std::string read_text(const std::string &path) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[512];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    return text;
}

// True once the process sleeps in openat, as /proc tells it; false when it
// does not come to that within the time.
bool waits_in_open(pid_t pid, int timeout_ms = 5000) {
    const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
    const std::string openat = std::to_string(SYS_openat) + " ";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (read_text(path).starts_with(openat))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Everything the shell writes into fd until it ends, and its wait status;
// fd is closed.
std::string output_and_end(int fd, pid_t pid, int *wstatus) {
    std::string shown;
    char buffer[512];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        shown.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    waitpid(pid, wstatus, 0);
    return shown;
}

// A shell at a terminal in a fresh directory that holds the named pipe fifo,
// standing at its first prompt.
class InterruptedOpen : public ShellAtTerminal {
  protected:
    void SetUp() override {
        ASSERT_EQ(mkfifo(dir_.file("fifo").c_str(), 0600), 0);
        ShellAtTerminal::SetUp();
    }

    // Types line, which ends up waiting in open, and breaks the wait off with
    // Ctrl-C; gives what came on the screen after the line's echo once
    // nothing more arrives.
    std::string interrupt(const std::string &line) {
        pty_->mark();
        type_line(line);
        EXPECT_TRUE(pty_->wait_for(line + "\n")) << pty_->screen();
        EXPECT_TRUE(waits_in_open(pty_->pid())) << "the shell does not wait in open";
        pty_->mark();
        pty_->ctrl_c();
        return settled();
    }

    // The exit code that the last line left, as the next line prints it.
    std::string last_status() {
        pty_->mark();
        type_line("/usr/bin/printf '[%s]\\n' $?");
        EXPECT_TRUE(pty_->wait_for("]\n" + prompt())) << pty_->screen();
        std::string shown = pty_->since_mark();
        std::size_t open = shown.rfind('[');
        std::size_t close = shown.rfind(']');
        if (open == std::string::npos || close < open)
            return "";
        return shown.substr(open + 1, close - open - 1);
    }
};

TEST_F(InterruptedOpen, CtrlCAbandonsTheLineWithOneHundredThirty) {
    dir_.write("in", "in\n");
    struct Case {
        const char *name;
        std::vector<std::string> before; // typed first: here-document bodies
        std::string line;
        bool out_made; // the output stage, which comes first, made the file out
    };
    const Case cases[] = {
        {"output to a pipe without a reader", {}, "/usr/bin/touch ran > fifo", false},
        {"appending to it", {}, "/usr/bin/touch ran >> fifo", false},
        {"input from a pipe without a writer", {}, "/usr/bin/touch ran < fifo", false},
        {"input after an output file", {}, "/usr/bin/touch ran < fifo > out", true},
        {"later redirections of the stage", {}, "/usr/bin/touch ran > fifo > out", false},
        // Had the here-document been read after the interrupt, "> " would
        // show, and the next line would be its body.
        {"a here-document after the output", {}, "/usr/bin/touch ran << END > fifo", false},
        {"a here-document after the input", {}, "/usr/bin/touch ran < fifo << END", false},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        std::remove(dir_.file("out").c_str());
        // The terminal echoes ^C; the shell adds a newline and the prompt,
        // once.
        EXPECT_EQ(interrupt(row.line), "^C\n" + prompt());
        EXPECT_EQ(last_status(), std::to_string(k_status_interrupted));
        EXPECT_FALSE(dir_.exists("ran"));
        EXPECT_EQ(dir_.exists("out"), row.out_made);
        EXPECT_EQ(nautil_test::descriptors_of(pty_->pid()), std::vector<int>{});
    }
}

TEST_F(InterruptedOpen, HereDocumentReadBeforeTheWaitIsDroppedWithTheLine) {
    pty_->mark();
    type_line("/bin/cat << A < fifo << B");
    ASSERT_TRUE(pty_->wait_for("> ")) << pty_->screen();
    pty_->mark();
    type_line("first body");
    ASSERT_TRUE(pty_->wait_for("\n> ")) << pty_->screen();
    // The body of A is read; the open of fifo waits, and the body of B is
    // never asked for.
    std::string shown = interrupt("A");
    EXPECT_EQ(shown, "^C\n" + prompt());
    EXPECT_EQ(last_status(), std::to_string(k_status_interrupted));
    // cat never ran: the body shows once, as it was typed.
    const std::string screen = pty_->screen();
    const std::size_t typed = screen.find("first body");
    ASSERT_NE(typed, std::string::npos);
    EXPECT_EQ(screen.find("first body", typed + 1), std::string::npos) << screen;
    EXPECT_EQ(nautil_test::descriptors_of(pty_->pid()), std::vector<int>{});
}

TEST_F(InterruptedOpen, OtherKeysKeepTheirWaysAroundTheWait) {
    // Ctrl-\ during the wait writes "bozoman" and the shell waits on.
    pty_->mark();
    type_line("/usr/bin/touch ran > fifo");
    ASSERT_TRUE(waits_in_open(pty_->pid()));
    pty_->mark();
    pty_->ctrl_backslash();
    ASSERT_TRUE(pty_->wait_for("bozoman")) << pty_->screen();
    EXPECT_TRUE(waits_in_open(pty_->pid())) << "Ctrl-\\ ended the wait";
    pty_->mark();
    pty_->ctrl_c();
    EXPECT_EQ(settled(), "^C\n" + prompt());
    // At the prompt, Ctrl-C discards the typed text as before.
    pty_->type("abc");
    ASSERT_TRUE(pty_->wait_for("abc"));
    pty_->mark();
    pty_->ctrl_c();
    ASSERT_TRUE(pty_->wait_for("\n" + prompt())) << pty_->screen();
    EXPECT_EQ(last_status(), std::to_string(k_status_interrupted));
    // While a command runs, Ctrl-C ends it, and the line gives 130 as well.
    pty_->mark();
    type_line("/bin/sleep 30");
    ASSERT_TRUE(pty_->wait_for("sleep 30\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pty_->ctrl_c();
    ASSERT_TRUE(pty_->wait_for(prompt())) << pty_->screen();
    EXPECT_EQ(last_status(), std::to_string(k_status_interrupted));
    EXPECT_FALSE(dir_.exists("ran"));
}

// Off a terminal, kill -INT breaks the wait off the same way, and the shell
// reads on. The body of a here-document that the abandoned line never read
// is still in the input: it is read and dropped, and no line of it runs.
TEST(InterruptedOpenOffTerminal, SigintAbandonsTheLineAndTheNextOneRuns) {
    struct Case {
        const char *name;
        std::string first; // waits in open
        std::string body;  // what the input holds after it
        std::string body_echo;
    };
    const Case cases[] = {
        {"no here-document", "/usr/bin/touch ran > fifo\n", "", ""},
        {"a here-document after the output file", "/bin/cat << E > fifo\n",
         "/usr/bin/touch ran\nE\n", "> /usr/bin/touch ran\n> E\n"},
        {"a here-document after the input file", "/bin/cat < fifo << E > out\n",
         "/usr/bin/touch ran\nE\n", "> /usr/bin/touch ran\n> E\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
        int in[2];
        int out[2];
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        CStrings argv(shell_command(false));
        CStrings envp(basic_env());
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            exec_child(dir.path().c_str(), argv.get(), envp.get());
        }
        close(in[0]);
        close(out[1]);
        ASSERT_EQ(write(in[1], c.first.data(), c.first.size()),
                  static_cast<ssize_t>(c.first.size()));
        const bool waited = waits_in_open(pid);
        kill(pid, SIGINT);
        const std::string rest = c.body + "/usr/bin/printf '[%s]\\n' $?\n";
        ASSERT_EQ(write(in[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
        close(in[1]);
        int wstatus = 0;
        const std::string shown = output_and_end(out[0], pid, &wstatus);
        EXPECT_TRUE(waited) << "the shell does not wait in open";
        const std::string prompt = prompt_for(dir.path());
        // The echo of each line and body line, the newline for the
        // interrupt, the value, and the prompt at end of input.
        EXPECT_EQ(shown, prompt + c.first + c.body_echo + "\n" + prompt +
                             "/usr/bin/printf '[%s]\\n' $?\n[130]\n" + prompt);
        EXPECT_EQ(status_of(wstatus), 0);
        EXPECT_FALSE(dir.exists("ran"));
    }
}

// A script given with -c is abandoned the same way, and writes nothing for
// the interrupt: it shows no prompt to put on a line of its own.
TEST(InterruptedOpenOffTerminal, SigintAbandonsALineOfATextAndWritesNothing) {
    const char *texts[] = {"/usr/bin/touch ran > fifo\n",
                           "/bin/cat < fifo << E > out\n/usr/bin/touch ran\nE\n"};
    for (const char *first : texts) {
        SCOPED_TRACE(first);
        TempDir dir;
        ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        std::vector<std::string> words = shell_command(false);
        words.push_back("-c");
        words.push_back(std::string(first) + "/usr/bin/printf '[%s]\\n' $?");
        CStrings argv(words);
        CStrings envp(basic_env());
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(out[1], 1);
            dup2(out[1], 2);
            exec_child(dir.path().c_str(), argv.get(), envp.get());
        }
        close(out[1]);
        const bool waited = waits_in_open(pid);
        kill(pid, SIGINT);
        int wstatus = 0;
        const std::string shown = output_and_end(out[0], pid, &wstatus);
        EXPECT_TRUE(waited) << "the shell does not wait in open";
        EXPECT_EQ(shown, "[130]\n");
        EXPECT_EQ(status_of(wstatus), 0);
        EXPECT_FALSE(dir.exists("ran"));
    }
}

} // namespace
} // namespace nautil_test
