#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "launch.hpp"
#include "support/history_shell.hpp"

// The history file under failed allocations, at a terminal: every
// allocation of a session fails in turn, once. None may crash the shell or
// leak (the sanitizer build checks at the end); one that the history's own
// code meets leaves every line to run, at worst with "nautil: malloc failed"
// once and the history in memory only.

namespace nautil_test {
namespace {

const std::string k_long_line = "/usr/bin/printf 'long %.3s\\n' " + std::string(1100, 'x');
const std::string k_short_line = "/usr/bin/printf 'ran %s\\n' ok";

struct Session {
    int status = -1;
    std::string screen;
    std::vector<std::string> injected; // the frames of each failure, innermost first
};

Session run_session(long fail_at) {
    TempDir dir;
    dir.write("history", "echo kept\n", 0600);
    std::vector<std::string> env = {
        "NAUTIL_HISTFILE=" + dir.file("history"), "NAUTIL_FAIL_AT=" + std::to_string(fail_at),
        "NAUTIL_FAIL_MODE=once", "NAUTIL_FAIL_LOG=" + dir.file("injected.log")};
    HistoryShell shell(dir, with_sanitizer_options(env), {NAUTIL_FAILALLOC_BINARY});
    Session session;
    if (shell.started()) {
        EXPECT_TRUE(shell.run(k_long_line));
        EXPECT_TRUE(shell.run(k_short_line));
        // Ctrl-D, which allocates nothing, where an exit line could be dropped.
        shell.pty().ctrl_d();
    }
    session.status = shell.pty().wait_exit(scaled_ms(10000));
    session.screen = shell.screen();
    std::istringstream log(dir.read("injected.log"));
    for (std::string line; std::getline(log, line);)
        session.injected.push_back(line);
    return session;
}

TEST(HistoryAllocation, EveryFailedAllocationLeavesTheLinesToRun) {
    std::vector<std::string> history_frames;
    for (long n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        const Session session = run_session(n);
        if (session.injected.empty()) {
            EXPECT_EQ(session.status, 0) << session.screen;
            break;
        }
        ASSERT_LT(n, 2000) << "the sweep does not end";
        // An exit, by Ctrl-D or at start: 1 after a dropped line, never a
        // signal or a sanitizer's status.
        EXPECT_TRUE(session.status == 0 || session.status == 1) << session.status;
        EXPECT_FALSE(has_sanitizer_report(session.screen)) << session.screen;
        if (session.injected[0].find("tov_history") == std::string::npos)
            continue;
        EXPECT_EQ(session.status, 0);
        history_frames.push_back(session.injected[0]);
        EXPECT_NE(session.screen.find("\nlong xxx\n"), std::string::npos) << session.screen;
        EXPECT_NE(session.screen.find("\nran ok\n"), std::string::npos) << session.screen;
        EXPECT_NE(session.screen.find("nautil: malloc failed"), std::string::npos);
    }
    // The path, the lines read at start and the record of a long line. The
    // frames may give the names mangled.
    for (const char *name : {"tov_history_setup", "tov_history_load", "tov_history_append"})
        EXPECT_TRUE(std::any_of(
            history_frames.begin(), history_frames.end(),
            [&](const std::string &frames) { return frames.find(name) != std::string::npos; }))
            << name;
}

} // namespace
} // namespace nautil_test
