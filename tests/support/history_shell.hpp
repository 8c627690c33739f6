#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/driver.hpp"
#include "support/pty.hpp"
#include "support/temp_dir.hpp"

// A shell at a terminal whose history variables the test sets itself: its
// environment is basic_env(), TERM and the entries given, and nothing else
// of the history, so that a test of the history file never reaches the real
// home.

namespace nautil_test {

class HistoryShell {
  public:
    // argv empty: the built nautil alone.
    HistoryShell(const TempDir &dir, const std::vector<std::string> &env,
                 const std::vector<std::string> &argv = {})
        : prompt_(dir.path() + "$ ") {
        PtyOptions options;
        options.cwd = dir.path();
        options.env = basic_env();
        options.env.push_back("TERM=xterm");
        options.env.insert(options.env.end(), env.begin(), env.end());
        options.argv = argv;
        options.own_history = false;
        pty_ = std::make_unique<Pty>(options);
        started_ = pty_->wait_for(prompt_, 10000);
    }

    // Whether the first prompt came.
    bool started() const {
        return started_;
    }
    Pty &pty() {
        return *pty_;
    }
    const std::string &prompt() const {
        return prompt_;
    }
    std::string screen() {
        return pty_->screen();
    }
    // Types line and Enter and waits for the next prompt after it.
    bool run(const std::string &line) {
        pty_->mark();
        pty_->type(line + "\r");
        return pty_->wait_for("\n" + prompt_, 10000) || pty_->wait_for(prompt_, 1);
    }

  private:
    std::string prompt_;
    std::unique_ptr<Pty> pty_;
    bool started_ = false;
};

// A session whose history stays in memory: two lines typed, and the first recalled with Up Up: the
// history in memory still works. The whole screen of the session.
inline std::string session(HistoryShell &shell) {
    EXPECT_TRUE(shell.run("echo one"));
    EXPECT_TRUE(shell.run("echo two"));
    shell.pty().mark();
    shell.pty().up();
    shell.pty().up();
    shell.pty().enter();
    EXPECT_TRUE(shell.pty().wait_for("\none\n" + shell.prompt())) << shell.screen();
    return shell.screen();
}

inline std::size_t count(const std::string &screen, const std::string &text) {
    std::size_t found = 0;
    for (std::size_t at = screen.find(text); at != std::string::npos;
         at = screen.find(text, at + 1))
        ++found;
    return found;
}

// The names of everything under root that is not a folder, relative to it,
// sorted.
inline std::vector<std::string> files_under(const std::string &root) {
    std::vector<std::string> found;
    std::function<void(const std::string &)> walk = [&](const std::string &relative) {
        const std::string folder = relative.empty() ? root : root + "/" + relative;
        DIR *dir = opendir(folder.c_str());
        if (dir == nullptr)
            return;
        while (dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string inner = relative.empty() ? name : relative + "/" + name;
            struct stat seen = {};
            if (lstat((root + "/" + inner).c_str(), &seen) == 0 && S_ISDIR(seen.st_mode))
                walk(inner);
            else
                found.push_back(inner);
        }
        closedir(dir);
    };
    walk("");
    std::sort(found.begin(), found.end());
    return found;
}

// The lines of text, each without its newline.
inline std::vector<std::string> lines_in(const std::string &text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

} // namespace nautil_test
