#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "launch.hpp"
#include "processes.hpp"
#include "support/driver.hpp"
#include "support/pty.hpp"
#include "support/spawn.hpp"

// Bursts of Ctrl-C and Ctrl-\ at the prompt, during a pipeline and during a
// here-document: the shell stays responsive, reaps every child, and leaves
// the terminal as it found it.

namespace nautil_test {
namespace {

constexpr int k_burst = 40;

// The terminal settings as "stty -g" gives them: one line of hexadecimal
// fields and colons.
std::vector<std::string> settings_lines(const std::string &screen) {
    std::vector<std::string> found;
    std::istringstream in(screen);
    for (std::string line; std::getline(in, line);)
        if (line.size() > 20 && line.find_first_not_of("0123456789abcdef:") == std::string::npos)
            found.push_back(line);
    return found;
}

// nautil at a terminal, started by a sh that prints the terminal settings
// before and after it, the second on a line of its own: nautil leaves the
// cursor after its last prompt. The sh ignores the keyboard signals so that it outlives
// the storms (nautil sets its own handlers, and its programs start with the
// default actions); no core file is left by a program that a quit ends.
class Storm : public ::testing::Test {
  protected:
    void SetUp() override {
        PtyOptions options;
        options.cwd = dir_.path();
        std::vector<std::string> shell = shell_command(false);
        options.argv = {"/bin/sh", "-c",
                        "ulimit -c 0; trap '' INT QUIT; /bin/stty -g; \"$@\"; echo; /bin/stty -g",
                        "sh"};
        options.argv.insert(options.argv.end(), shell.begin(), shell.end());
        options.env = with_sanitizer_options({"PATH=/usr/bin:/bin", "TERM=xterm"});
        pty_ = std::make_unique<Pty>(options);
        prompt_ = dir_.path() + "$ ";
        ASSERT_TRUE(pty_->wait_for(prompt_, scaled_ms(10000))) << pty_->raw();
        ASSERT_TRUE(wait_until([&] { return children_of(pty_->pid()).size() == 1; }, 5000));
        shell_pid_ = children_of(pty_->pid())[0].pid;
    }

    // Types line and Enter, and waits for the prompt after its output.
    bool run(const std::string &line, int timeout_ms = 10000) {
        pty_->mark();
        pty_->type(line);
        pty_->enter();
        return pty_->wait_for("\n" + prompt_, scaled_ms(timeout_ms));
    }

    // The terminal throws away what is typed after an interrupt or quit key
    // that it has not read yet, so the keys of a burst go one by one, a
    // moment apart: each of them sends its signal.
    void burst(const std::string &keys) {
        for (int i = 0; i < k_burst; ++i) {
            for (char key : keys) {
                pty_->type(std::string(1, key));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    }

    // Waits until nothing new has reached the terminal for 200 ms (at most
    // scaled 5 s).
    void wait_until_quiet() {
        pty_->mark();
        std::size_t seen = 0;
        for (int quiet = 0, waited = 0; quiet < 2 && waited < scaled_ms(5000); waited += 100) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // A text that never comes: the wait only reads what has arrived.
            (void)pty_->wait_for("<no such text>", 1);
            const std::size_t now = pty_->raw().size();
            quiet = now == seen ? quiet + 1 : 0;
            seen = now;
        }
    }

    // Answers a line at once, and has no child left, zombie or not.
    void expect_responsive_and_reaped() {
        // Signals still in flight from a burst may redraw the prompt; a line
        // typed now must run all the same.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pty_->mark();
        pty_->type("/usr/bin/printf 'alive %s\\n' ok");
        pty_->enter();
        EXPECT_TRUE(pty_->wait_for("\nalive ok\n" + prompt_, scaled_ms(10000)))
            << pty_->since_mark();
        for (const Process &child : children_of(shell_pid_))
            ADD_FAILURE() << "child " << child.pid << " left in state " << child.state;
    }

    // Ends the shell with Ctrl-D and compares the terminal settings after it
    // with those before it.
    void expect_terminal_restored() {
        pty_->ctrl_d();
        ASSERT_EQ(pty_->wait_exit(scaled_ms(10000)), 0) << pty_->raw();
        std::vector<std::string> settings = settings_lines(pty_->screen());
        ASSERT_GE(settings.size(), 2u) << pty_->screen();
        EXPECT_EQ(settings.back(), settings.front());
    }

    void expect_terminal_restored_after(int sig) {
        pty_->type("half a line");
        ASSERT_TRUE(pty_->wait_for("half a line", scaled_ms(5000))) << pty_->raw();
        kill(shell_pid_, sig);
        // The sh that started the shell writes the settings once it has ended.
        ASSERT_EQ(pty_->wait_exit(scaled_ms(10000)), 0) << pty_->raw();
        std::vector<std::string> settings = settings_lines(pty_->screen());
        ASSERT_EQ(settings.size(), 2u) << pty_->screen();
        EXPECT_EQ(settings[1], settings[0]);
    }

    // Starts a here-document, gives it one body line and gives the reader,
    // which then waits for the next line.
    pid_t start_body() {
        pty_->mark();
        pty_->type("/bin/cat << END");
        pty_->enter();
        EXPECT_TRUE(pty_->wait_for("> ", scaled_ms(5000))) << pty_->raw();
        pty_->mark();
        pty_->type("one");
        pty_->enter();
        EXPECT_TRUE(pty_->wait_for("one\n> ", scaled_ms(5000))) << pty_->since_mark();
        pid_t reader = 0;
        EXPECT_TRUE(wait_until(
            [&] {
                std::vector<Process> children = children_of(shell_pid_);
                reader = children.size() == 1 ? children[0].pid : 0;
                return reader != 0;
            },
            scaled_ms(5000)));
        return reader;
    }

    // The shell ended by sig while the reader waits for a body line puts the
    // terminal back, and the reader, ended and reaped, is gone with it.
    void expect_terminal_restored_after_body(int sig) {
        pid_t reader = start_body();
        ASSERT_GT(reader, 0);
        pty_->type("half a line");
        ASSERT_TRUE(pty_->wait_for("half a line", scaled_ms(5000))) << pty_->raw();
        kill(shell_pid_, sig);
        ASSERT_EQ(pty_->wait_exit(scaled_ms(10000)), 0) << pty_->raw();
        EXPECT_EQ(kill(reader, 0), -1);
        std::vector<std::string> settings = settings_lines(pty_->screen());
        ASSERT_EQ(settings.size(), 2u) << pty_->screen();
        EXPECT_EQ(settings[1], settings[0]);
    }

    TempDir dir_;
    std::unique_ptr<Pty> pty_;
    std::string prompt_;
    pid_t shell_pid_ = -1;
};

TEST_F(Storm, AtThePrompt) {
    pty_->type("half a line");
    pty_->mark();
    burst("\x03\x1c");
    EXPECT_TRUE(pty_->wait_for("bozoman", scaled_ms(5000))) << pty_->raw();
    expect_responsive_and_reaped();
    expect_terminal_restored();
}

TEST_F(Storm, DuringAPipeline) {
    pty_->mark();
    pty_->type("/bin/sleep 30 | /bin/cat | /bin/sleep 30");
    pty_->enter();
    ASSERT_TRUE(wait_until([&] { return children_of(shell_pid_).size() == 3; }, scaled_ms(5000)));
    auto start = std::chrono::steady_clock::now();
    burst("\x1c\x03");
    // The interrupt ends the programs; the shell reaps them and prompts again.
    ASSERT_TRUE(wait_until([&] { return children_of(shell_pid_).empty(); }, scaled_ms(10000)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    expect_responsive_and_reaped();
    expect_terminal_restored();
}

TEST_F(Storm, DuringAHereDocument) {
    pty_->mark();
    pty_->type("/bin/cat << END");
    pty_->enter();
    ASSERT_TRUE(pty_->wait_for("> ", scaled_ms(5000))) << pty_->raw();
    ASSERT_TRUE(wait_until([&] { return children_of(shell_pid_).size() == 1; }, 5000));
    pty_->type("lost");
    burst("\x03\x1c");
    // The reader goes on: interrupts and quits empty the line it reads, and
    // only the delimiter ends the body.
    // The reader acts on each noted signal when its wait for a key breaks
    // off; once the terminal has been quiet for a while, all of them are.
    wait_until_quiet();
    // One more Ctrl-C: the shell passes it on as a quit. Both reach the
    // reader, whose "bozoman" and fresh "> " say so, before the kept line
    // is typed: a signal that came after its first key would empty it.
    pty_->mark();
    pty_->ctrl_c();
    ASSERT_TRUE(pty_->wait_for("bozoman", scaled_ms(5000))) << pty_->since_mark();
    ASSERT_TRUE(pty_->wait_for("> ", scaled_ms(5000))) << pty_->since_mark();
    wait_until_quiet();
    pty_->mark();
    pty_->type("kept");
    pty_->enter();
    ASSERT_TRUE(pty_->wait_for("> ", scaled_ms(5000))) << pty_->raw();
    pty_->type("END");
    pty_->enter();
    ASSERT_TRUE(pty_->wait_for("\nkept\n", scaled_ms(5000))) << pty_->since_mark();
    ASSERT_TRUE(pty_->wait_for(prompt_, scaled_ms(5000))) << pty_->since_mark();
    EXPECT_EQ(pty_->since_mark().find("lost"), std::string::npos) << pty_->since_mark();
    expect_responsive_and_reaped();
    expect_terminal_restored();
}

TEST_F(Storm, TerminalSettingsSurviveAProgramEndedByQuit) {
    pty_->mark();
    pty_->type("/bin/sleep 30");
    pty_->enter();
    ASSERT_TRUE(wait_until([&] { return children_of(shell_pid_).size() == 1; }, scaled_ms(5000)));
    pty_->ctrl_backslash();
    ASSERT_TRUE(wait_until([&] { return children_of(shell_pid_).empty(); }, scaled_ms(10000)));
    // A program started afterwards finds the settings that the shell found.
    ASSERT_TRUE(run("/bin/stty -g")) << pty_->since_mark();
    expect_responsive_and_reaped();
    expect_terminal_restored();
    std::vector<std::string> settings = settings_lines(pty_->screen());
    ASSERT_EQ(settings.size(), 3u) << pty_->screen();
    EXPECT_EQ(settings[1], settings[0]) << "for the program after the quit";
}

// Readline puts the terminal back before a termination signal ends the shell
// in the middle of reading a line.
TEST_F(Storm, TerminalSettingsSurviveTheShellTerminatedAtThePrompt) {
    expect_terminal_restored_after(SIGTERM);
}

TEST_F(Storm, TerminalSettingsSurviveTheShellHungUpAtThePrompt) {
    expect_terminal_restored_after(SIGHUP);
}

// The reader ended from outside while it reads a body, raw: the shell puts
// the terminal back, reads the rest of the body itself and drops it, and the
// later commands and the shell's end find the terminal as it was.
TEST_F(Storm, TerminalSettingsSurviveTheReaderEnded) {
    for (int sig : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(sig));
        pid_t reader = start_body();
        ASSERT_GT(reader, 0);
        pty_->mark();
        kill(reader, sig);
        ASSERT_TRUE(wait_until([&] { return children_of(shell_pid_).empty(); }, scaled_ms(5000)));
        // The shell's own prompt for the rest of the body.
        ASSERT_TRUE(pty_->wait_for("> ", scaled_ms(5000))) << pty_->since_mark();
        pty_->type("/usr/bin/touch PWNED");
        pty_->enter();
        ASSERT_TRUE(pty_->wait_for("PWNED\n> ", scaled_ms(5000))) << pty_->since_mark();
        ASSERT_TRUE(run("END")) << pty_->since_mark();
        EXPECT_NE(pty_->since_mark().find("END\nnautil: here-document failed\n" + prompt_),
                  std::string::npos)
            << pty_->since_mark();
        EXPECT_FALSE(dir_.exists("PWNED"));
        ASSERT_TRUE(run("/bin/stty -g")) << pty_->since_mark();
    }
    expect_responsive_and_reaped();
    expect_terminal_restored();
    std::vector<std::string> settings = settings_lines(pty_->screen());
    ASSERT_EQ(settings.size(), 4u) << pty_->screen();
    EXPECT_EQ(settings[1], settings[0]) << "for a command after a reader that was terminated";
    EXPECT_EQ(settings[2], settings[0]) << "for a command after a reader that was killed";
}

TEST_F(Storm, TerminalSettingsSurviveTheShellTerminatedDuringABody) {
    expect_terminal_restored_after_body(SIGTERM);
}

TEST_F(Storm, TerminalSettingsSurviveTheShellHungUpDuringABody) {
    expect_terminal_restored_after_body(SIGHUP);
}

} // namespace
} // namespace nautil_test
