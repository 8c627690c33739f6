#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

#include "support/driver.hpp"
#include "support/pty.hpp"
#include "support/temp_dir.hpp"

// The question before a long list of completions ("Display all N
// possibilities? (y or n)") and the --More-- pager, ended by Ctrl-C and
// Ctrl-G, and storms of completion keys, interrupts and resizes. The shell
// runs under the test wrapper (valgrind in CI), and in the sanitizer build
// its own checks report at its end: a shell that ends with 0 read no freed
// list and lost none.

namespace nautil_test {
namespace {

constexpr int k_names = 150;

// The n-th name of the lists: long, so that the list is longer than the
// screen and the pager comes.
std::string name_of(int n) {
    char number[8];
    std::snprintf(number, sizeof number, "%03d", n);
    return std::string("f") + number + "-a-name-long-enough-for-two-columns";
}

// A working directory of files and a PATH directory of programs, each of
// more names than the question is asked for.
class CompletionInterrupts : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char *dir : {"bin", "work"})
            ASSERT_EQ(mkdir(dir_.file(dir).c_str(), 0755), 0) << dir;
        for (int n = 0; n < k_names; ++n) {
            dir_.write("work/" + name_of(n), "");
            dir_.write("bin/" + name_of(n), "#!/bin/sh\n", 0755);
        }
        PtyOptions options;
        options.cwd = dir_.file("work");
        options.env = {"PATH=" + dir_.file("bin") + ":/usr/bin:/bin", "HOME=/nowhere",
                       "TERM=xterm", "INPUTRC=" + dir_.file("inputrc")};
        options.use_wrapper = true;
        pty_ = std::make_unique<Pty>(options);
        ASSERT_TRUE(pty_->wait_for(prompt(), 20000)) << pty_->raw();
    }

    // The shell ends as asked, with 0: no report of the wrapper or of the
    // sanitizers, whose leak check runs at the end.
    void TearDown() override {
        if (pty_ == nullptr)
            return;
        pty_->mark();
        pty_->type("exit\r");
        EXPECT_EQ(pty_->wait_exit(20000), 0) << pty_->screen();
        const std::string screen = pty_->screen();
        for (const char *report : {"Sanitizer", "Invalid read", "definitely lost"})
            EXPECT_EQ(screen.find(report), std::string::npos) << screen;
    }

    std::string prompt() const {
        return dir_.file("work") + "$ ";
    }

    std::string settled() {
        return pty_->settled();
    }

    // A line typed now runs alone and prints what it should.
    void expect_line_runs(const std::string &line, const std::string &output) {
        settled();
        pty_->mark();
        pty_->type(line + "\r");
        EXPECT_TRUE(pty_->wait_for(output + "\n" + prompt(), 20000)) << pty_->since_mark();
        EXPECT_EQ(pty_->since_mark().find("command not found"), std::string::npos)
            << pty_->since_mark();
    }

    void resize(unsigned short rows, unsigned short cols) {
        winsize size = {};
        size.ws_row = rows;
        size.ws_col = cols;
        ioctl(pty_->master(), TIOCSWINSZ, &size);
    }

    TempDir dir_;
    std::unique_ptr<Pty> pty_;
};

constexpr char k_question[] = "(y or n)";
constexpr char k_pager[] = "--More--";

// Each case asks for a long list, stands at the question or (answered yes)
// at the pager, and cancels: Ctrl-C empties the line and shows a fresh
// prompt, Ctrl-G keeps the line. The next keys start a line of their own.
TEST_F(CompletionInterrupts, CtrlCAndCtrlGEndTheQuestionAndThePager) {
    const struct {
        const char *name;
        std::string typed; // before the list is asked for
        std::string ask;   // the keys that ask for it
        bool pager;        // stand at --More-- rather than at the question
        std::string cancel;
        std::string then; // the line typed after, Enter ending it
        std::string output;
    } cases[] = {
        {"Ctrl-C at the question", "", "\t\t", false, "\x03", "echo done", "done"},
        {"Ctrl-C at the pager", "", "\t\t", true, "\x03", "echo done", "done"},
        {"Ctrl-C at the question empties the line", "echo f", "\t\t", false, "\x03", "echo done",
         "done"},
        {"Ctrl-C at the pager empties the line", "echo f", "\x1b?", true, "\x03", "echo done",
         "done"},
        {"Ctrl-G at the question keeps the line", "echo f", "\t\t", false, "\x07", "00-x",
         "f00-x"},
        {"Ctrl-G at the pager keeps the line", "echo f", "\t\t", true, "\x07", "00-x", "f00-x"},
        {"Ctrl-G after M-?", "", "\x1b?", false, "\x07", "echo done", "done"},
        {"Ctrl-G after M-=", "", "\x1b=", false, "\x07", "echo done", "done"},
        {"Ctrl-G at the pager after M-=", "", "\x1b=", true, "\x07", "echo done", "done"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pty_->mark();
        pty_->type(c.typed + c.ask);
        ASSERT_TRUE(pty_->wait_for(k_question, 20000)) << pty_->since_mark();
        if (c.pager) {
            pty_->type(" ");
            ASSERT_TRUE(pty_->wait_for(k_pager, 20000)) << pty_->since_mark();
        }
        pty_->mark();
        pty_->type(c.cancel);
        EXPECT_TRUE(pty_->wait_for(prompt() + (c.cancel == "\x03" ? "" : c.typed), 20000))
            << pty_->since_mark();
        expect_line_runs(c.then, c.output);
    }
}

// The question takes y, Y and space for yes; n, N and Rubout for no; any
// other key rings the bell and leaves it standing.
TEST_F(CompletionInterrupts, TheQuestionTakesItsAnswers) {
    const struct {
        std::string answer;
        bool shown;
    } cases[] = {
        {"y", true}, {"Y", true}, {" ", true}, {"n", false}, {"N", false}, {"\x7f", false},
        {"xn", false},
    };
    // The first name of the programs, and the last of the files.
    const std::string first = name_of(0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        pty_->mark();
        pty_->type("\t\t");
        ASSERT_TRUE(pty_->wait_for(k_question, 20000)) << pty_->since_mark();
        pty_->mark();
        pty_->type(c.answer);
        const std::string shown = settled();
        EXPECT_EQ(shown.find(first) != std::string::npos, c.shown) << shown;
        if (shown.find(k_pager) != std::string::npos)
            pty_->type("q");
        expect_line_runs("echo done", "done");
    }
}

// Random storms of Tab, Tab Tab, M-?, answers, Ctrl-C, Ctrl-G and resizes
// at every point of a completion, a few seconds each, from fixed seeds:
// the shell stays alive and runs a last line.
TEST_F(CompletionInterrupts, StormsLeaveTheShellWhole) {
    using Clock = std::chrono::steady_clock;
    const char *const keys[] = {"\t", "\t\t", "\x1b?", "\x03", "\x07", " ", "y", "echo f"};
    constexpr int k_kinds = static_cast<int>(sizeof keys / sizeof keys[0]) + 1; // and a resize
    const struct {
        unsigned short rows;
        unsigned short cols;
    } sizes[] = {{24, 80}, {30, 100}, {20, 60}};
    // The programs of bin alone, so that each list is quick to make.
    expect_line_runs("export PATH=" + dir_.file("bin"), "");
    for (const unsigned seed : {1U, 2U, 3U}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> kind(0, k_kinds - 1);
        std::uniform_int_distribution<int> gap_ms(0, 25);
        const Clock::time_point end = Clock::now() + std::chrono::seconds(3);
        for (int event = 0; event < 120 && Clock::now() < end; ++event) {
            const int k = kind(random);
            if (k == k_kinds - 1) {
                const auto &size = sizes[static_cast<std::size_t>(event) % 3];
                resize(size.rows, size.cols);
            } else {
                pty_->type(keys[k]);
            }
            // Reads the screen meanwhile, so that the shell never waits to
            // write a list.
            pty_->wait_for(std::string(1, '\0'), gap_ms(random));
        }
        // The resize and the interrupt come together.
        resize(24, 80);
        pty_->ctrl_c();
        expect_line_runs("echo alive", "alive");
    }
}

} // namespace
} // namespace nautil_test
