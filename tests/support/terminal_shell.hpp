#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/pty.hpp"
#include "support/temp_dir.hpp"

namespace nautil_test {

// A shell at a terminal in a fresh directory, standing at its first prompt
// once SetUp has run. A fixture that puts files into the directory first does
// so in its own SetUp, before it calls this one.
class ShellAtTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        PtyOptions options;
        options.cwd = dir_.path();
        pty_ = std::make_unique<Pty>(options);
        ASSERT_TRUE(pty_->wait_for(prompt())) << pty_->raw();
    }

    std::string prompt() const {
        return dir_.path() + "$ ";
    }

    void type_line(const std::string &line) {
        pty_->type(line);
        pty_->enter();
    }

    // What came on the screen since the mark once nothing more arrives.
    std::string settled() {
        constexpr int k_quiet_ms = 300;
        constexpr int k_rounds = 50;
        std::string shown = pty_->since_mark();
        for (int round = 0; round < k_rounds; ++round) {
            pty_->wait_for(std::string(1, '\0'), k_quiet_ms);
            if (pty_->since_mark() == shown && !shown.empty())
                break;
            shown = pty_->since_mark();
        }
        return shown;
    }

    TempDir dir_;
    std::unique_ptr<Pty> pty_;
};

} // namespace nautil_test
