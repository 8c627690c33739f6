#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <string>
#include <vector>

#include "support/driver.hpp"
#include "support/pty.hpp"

namespace {

using nautil_test::Pty;
using nautil_test::PtyOptions;
using nautil_test::TempDir;

// A shell on a terminal in a fresh directory, standing at its first prompt.
class HereDocumentAtTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        PtyOptions options;
        options.cwd = dir_.path();
        pty_ = std::make_unique<Pty>(options);
        ASSERT_TRUE(pty_->wait_for(prompt())) << pty_->screen();
    }

    std::string prompt() const {
        return dir_.path() + "$ ";
    }

    void type_line(const std::string &line) {
        pty_->type(line);
        pty_->enter();
    }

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

    TempDir dir_;
    std::unique_ptr<Pty> pty_;
};

TEST_F(HereDocumentAtTerminal, InterruptEmptiesTheBodyLineAndTheBodyGoesOn) {
    start_body();
    body_line("one");
    pty_->type("dropped");
    ASSERT_TRUE(pty_->wait_for("dropped"));
    pty_->mark();
    pty_->ctrl_c();
    // The shell passes the interrupt on as SIGQUIT, whose handler in the
    // reader writes the prompt's text; the reader's own interrupt handler
    // shows "> " again on a new line.
    EXPECT_TRUE(pty_->wait_for("bozoman")) << pty_->screen();
    EXPECT_TRUE(pty_->wait_for("\n> ")) << pty_->screen();
    std::string shown = pty_->since_mark();
    EXPECT_EQ(shown.find("pb"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(prompt()), std::string::npos) << "the shell redrew its prompt: " << shown;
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
    EXPECT_TRUE(pty_->wait_for("pb")) << pty_->screen();
    EXPECT_TRUE(pty_->wait_for("bozoman")) << pty_->screen();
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

// Descriptors above 2 that the shell holds, read while its prompt waits.
std::vector<int> shell_descriptors(pid_t pid) {
    std::vector<int> fds;
    std::string path = "/proc/" + std::to_string(pid) + "/fd";
    DIR *dir = opendir(path.c_str());
    if (dir == nullptr)
        return {-1};
    while (dirent *entry = readdir(dir)) {
        int fd = std::atoi(entry->d_name);
        if (fd > 2)
            fds.push_back(fd);
    }
    closedir(dir);
    return fds;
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
        {"cat << END |", "echo dropped by the syntax check"},
        {"< in > out"},
    };
    EXPECT_EQ(shell_descriptors(pty_->pid()), std::vector<int>{});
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
        EXPECT_EQ(shell_descriptors(pty_->pid()), std::vector<int>{});
    }
}

} // namespace
