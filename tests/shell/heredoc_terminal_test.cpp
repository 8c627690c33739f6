#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/driver.hpp"
#include "support/pty.hpp"
#include "support/spawn.hpp"
#include "support/terminal_shell.hpp"

namespace {

// True when text is made of exactly the characters of a and of b, each in
// its own order.
bool is_interleaving(const std::string &text, const std::string &a, const std::string &b) {
    if (text.size() != a.size() + b.size())
        return false;
    // reach[j]: the first i + j characters of text interleave a[0, i) and b[0, j).
    std::vector<bool> reach(b.size() + 1, false);
    for (std::size_t i = 0; i <= a.size(); ++i) {
        for (std::size_t j = 0; j <= b.size(); ++j) {
            if (i == 0 && j == 0) {
                reach[j] = true;
                continue;
            }
            char c = text[i + j - 1];
            bool from_a = i > 0 && reach[j] && a[i - 1] == c;
            bool from_b = j > 0 && reach[j - 1] && b[j - 1] == c;
            reach[j] = from_a || from_b;
        }
    }
    return reach[b.size()];
}

// The steps of a here-document typed at the shell on its terminal.
class HereDocumentAtTerminal : public nautil_test::ShellAtTerminal {
  protected:
    // Types one body line and waits until the reader has taken it: a signal
    // key flushes whatever the terminal still holds unread.
    void body_line(const std::string &line) {
        pty_->mark();
        type_line(line);
        ASSERT_TRUE(pty_->wait_for(line + "\n> ")) << pty_->screen();
    }

    // Starts "cat << END" and waits for the reader's first prompt.
    void start_body() {
        pty_->mark();
        type_line("cat << END");
        ASSERT_TRUE(pty_->wait_for("> ")) << pty_->screen();
    }

    // Ends the body and gives what came on the screen until the next prompt.
    std::string end_body() {
        pty_->mark();
        type_line("END");
        EXPECT_TRUE(pty_->wait_for(prompt())) << pty_->screen();
        return pty_->since_mark();
    }
};

TEST_F(HereDocumentAtTerminal, InterruptEmptiesTheBodyLineAndTheBodyGoesOn) {
    start_body();
    body_line("one");
    pty_->type("dropped");
    ASSERT_TRUE(pty_->wait_for("dropped"));
    pty_->mark();
    pty_->ctrl_c();
    // The shell writes nothing and passes the interrupt on as SIGQUIT; in
    // the reader the interrupt handler shows "> " again on a new line and the
    // quit handler writes "bozoman", in whichever order the two arrive.
    std::string shown = settled();
    EXPECT_TRUE(is_interleaving(shown, "\n> ", "bozoman")) << shown;
    body_line("two");
    std::string after = end_body();
    EXPECT_NE(after.find("END\none\ntwo\n" + prompt()), std::string::npos) << after;
    EXPECT_EQ(after.find("dropped"), std::string::npos) << after;
}

TEST_F(HereDocumentAtTerminal, QuitKeyWritesPbFromTheShellAndTheBodyGoesOn) {
    start_body();
    body_line("one");
    pty_->mark();
    pty_->ctrl_backslash();
    // The shell writes "pb" while the reader echoes the key and writes
    // "bozoman", both one byte per write, so their bytes may interleave.
    std::string shown = settled();
    EXPECT_TRUE(is_interleaving(shown, "pb", "^\\bozoman") ||
                is_interleaving(shown, "pb", "bozoman"))
        << shown;
    body_line("two");
    std::string after = end_body();
    EXPECT_NE(after.find("END\none\ntwo\n" + prompt()), std::string::npos) << after;
}

TEST_F(HereDocumentAtTerminal, ReaderCellIsClearedOnceTheBodyIsRead) {
    start_body();
    body_line("one");
    end_body();
    pty_->mark();
    pty_->ctrl_backslash();
    EXPECT_TRUE(pty_->wait_for("bozoman")) << pty_->screen();
    EXPECT_EQ(pty_->since_mark().find("pb"), std::string::npos) << pty_->since_mark();
    pty_->mark();
    pty_->ctrl_c();
    EXPECT_TRUE(pty_->wait_for(prompt())) << "no prompt redrawn: " << pty_->screen();
}

TEST_F(HereDocumentAtTerminal, BodyLinesStayOutOfTheHistory) {
    start_body();
    body_line("body line");
    end_body();
    pty_->mark();
    pty_->up();
    EXPECT_TRUE(pty_->wait_for("cat << END")) << pty_->screen();
    EXPECT_TRUE(pty_->screen().ends_with(prompt() + "cat << END")) << pty_->screen();
}

TEST_F(HereDocumentAtTerminal, NoDescriptorStaysOpenBetweenLines) {
    dir_.write("in", "in\n");
    const std::vector<std::vector<std::string>> lines = {
        {"cat << END", "body", "END"},
        {"cat << A << B", "first", "A", "second", "B"},
        {"cat < in << END > out", "body", "END"},
        {"cat < in < missing > out"},
        {"cat < > out"},
        {"ls > out >"},
        {"cat << END |", "dropped with the refused line", "END"},
        {"< in > out"},
    };
    EXPECT_EQ(nautil_test::descriptors_of(pty_->pid()), std::vector<int>{});
    for (std::size_t n = 0; n < lines.size(); ++n) {
        SCOPED_TRACE(lines[n].front());
        for (const std::string &line : lines[n])
            type_line(line);
        // Its output shows that every line before it has been run and the
        // shell stands at its prompt again.
        std::string marker = "mark-" + std::to_string(n);
        type_line("echo " + marker);
        ASSERT_TRUE(pty_->wait_for("\n" + marker + "\n" + prompt())) << pty_->screen();
        pty_->mark();
        EXPECT_EQ(nautil_test::descriptors_of(pty_->pid()), std::vector<int>{});
    }
}

// Ctrl-Z during a body, under a shell with job control, and fg: the reader
// gives the terminal back as it found it while it is stopped and takes it
// raw again once it goes on, so that what is typed afterwards shows once
// (not once from the terminal and once from Readline) and the body still
// arrives whole. The terminal is the same after nautil as before it.
TEST(HereDocumentUnderJobControl, StopAndContinueDuringABodyEchoesOnce) {
    using nautil_test::Pty;
    using nautil_test::PtyOptions;
    using nautil_test::TempDir;
    TempDir dir;
    PtyOptions options;
    options.cwd = dir.path();
    options.argv = {"/bin/bash", "--norc", "--noprofile", "-i"};
    options.env = nautil_test::basic_env();
    // bash's own Readline would switch bracketed paste on at its prompt,
    // which the driver takes for nautil's doing.
    TempDir settings;
    settings.write("inputrc", "set enable-bracketed-paste off\n");
    options.env.insert(options.env.end(), {"TERM=xterm", "PS1=job$ ",
                                           "HISTFILE=", "INPUTRC=" + settings.file("inputrc")});
    Pty pty(options);
    const std::string job_prompt = "job$ ";
    const std::string prompt = dir.path() + "$ ";
    const std::string nautil = nautil_test::shell_command(false).front();
    constexpr int k_wait_ms = 10000;
    auto line = [&](const std::string &text, const std::string &then) {
        pty.mark();
        pty.type(text);
        pty.enter();
        return pty.wait_for(then, k_wait_ms);
    };
    ASSERT_TRUE(pty.wait_for(job_prompt, k_wait_ms)) << pty.screen();
    ASSERT_TRUE(line("/bin/stty -g > before", "\n" + job_prompt)) << pty.screen();
    ASSERT_TRUE(line(nautil, prompt)) << pty.screen();
    ASSERT_TRUE(line("cat << END", "> ")) << pty.screen();
    ASSERT_TRUE(line("one", "one\n> ")) << pty.screen();
    // The stop is noticed when it breaks the reader's wait for a key; a
    // stop typed at once could come before the reader waits, as no person
    // types it.
    pty.wait_for(std::string(1, '\0'), 300);
    pty.mark();
    pty.type("\x1a");
    ASSERT_TRUE(pty.wait_for("Stopped", k_wait_ms)) << pty.screen();
    ASSERT_TRUE(pty.wait_for(job_prompt, k_wait_ms)) << pty.screen();
    // bash names the job it continues; the reader then shows its line again.
    EXPECT_TRUE(line("fg", nautil + "\n> ")) << pty.screen();
    pty.mark();
    pty.type("two");
    ASSERT_TRUE(pty.wait_for("two", k_wait_ms)) << pty.screen();
    // Anything echoed a second time would come right after the first.
    pty.wait_for(std::string(1, '\0'), 300);
    EXPECT_EQ(pty.since_mark(), "two");
    pty.enter();
    EXPECT_TRUE(pty.wait_for("\n> ", k_wait_ms)) << pty.screen();
    pty.wait_for(std::string(1, '\0'), 300);
    EXPECT_EQ(pty.since_mark(), "two\n> ");
    ASSERT_TRUE(line("END", "one\ntwo\n" + prompt)) << pty.screen();
    pty.mark();
    pty.ctrl_d();
    ASSERT_TRUE(pty.wait_for(job_prompt, k_wait_ms)) << pty.screen();
    ASSERT_TRUE(line("/bin/stty -g > after", "\n" + job_prompt)) << pty.screen();
    EXPECT_NE(dir.read("before"), "");
    EXPECT_EQ(dir.read("after"), dir.read("before"));
    pty.type("exit");
    pty.enter();
    EXPECT_EQ(pty.wait_exit(k_wait_ms), 0) << pty.screen();
}

// The process ids of pid's children, from /proc.
std::vector<pid_t> children_of(pid_t pid) {
    std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                       "/children");
    std::vector<pid_t> children;
    for (pid_t child = 0; list >> child;)
        children.push_back(child);
    return children;
}

// Whether pid has ended: gone, or a zombie that no one has reaped yet.
bool has_ended(pid_t pid) {
    if (kill(pid, 0) == -1 && errno == ESRCH)
        return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || (close + 2 < text.size() && text[close + 2] == 'Z');
}

// A shell ended by a signal it does not catch, while its reader waits for a
// body line: the reader ends with it, rather than go on reading the
// terminal.
TEST(HereDocumentReaderLife, ReaderEndsWithItsShell) {
    using nautil_test::Pty;
    using nautil_test::PtyOptions;
    using nautil_test::TempDir;
    constexpr int k_wait_ms = 10000;
    for (int sig : {SIGKILL, SIGUSR1, SIGALRM}) {
        SCOPED_TRACE(sigabbrev_np(sig));
        TempDir dir;
        PtyOptions options;
        options.cwd = dir.path();
        // Under a shell that holds the terminal on after it, so that no
        // hang-up of the terminal ends the reader in its place.
        options.argv = {"/bin/sh", "-c", "\"$0\"; /bin/sleep 30",
                        nautil_test::shell_command(false).front()};
        Pty pty(options);
        ASSERT_TRUE(pty.wait_for(dir.path() + "$ ", k_wait_ms)) << pty.screen();
        pty.type("cat << END");
        pty.enter();
        ASSERT_TRUE(pty.wait_for("> ", k_wait_ms)) << pty.screen();
        const std::vector<pid_t> shells = children_of(pty.pid());
        ASSERT_EQ(shells.size(), 1u);
        const std::vector<pid_t> readers = children_of(shells[0]);
        ASSERT_EQ(readers.size(), 1u);
        ASSERT_EQ(kill(shells[0], sig), 0);
        bool ended = false;
        for (int i = 0; i < k_wait_ms / 10 && !ended; ++i) {
            ended = has_ended(readers[0]);
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(ended) << "reader " << readers[0] << " outlived its shell";
        if (!ended)
            kill(readers[0], SIGKILL);
        kill(pty.pid(), SIGKILL);
        pty.wait_exit(k_wait_ms);
    }
}

} // namespace
