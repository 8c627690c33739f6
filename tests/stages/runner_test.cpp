#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builtins/builtins.hpp"
#include "line_state.hpp"
#include "nautil.hpp"
#include "support/capture.hpp"

namespace {

using cmdline_test::LineState;

const std::vector<std::string> k_store = {"PATH=/usr/bin:/bin", "HOME=/home/u"};
constexpr int k_untouched = 42;
// A redirection of the line that failed, as the redirection stages hand it on.
constexpr int k_failed = -1;

struct RunnerCase {
    const char *label;
    const char *line;
    int fd_in;
    int fd_out;
    int exit_code;
    const char *err;
};

// Commands that only a direct call can build: a command without words as
// the last of a list, which the shell's own stages never leave at the end
// of a line, and descriptors of -1 on any command.
TEST(Runner, SkippedCommandsGiveTheirValueAndWordlessOnesNone) {
    const RunnerCase cases[] = {
        {"found, holding -1 for its output", "/bin/sh -c 'exit 4'", 0, k_failed, 1, ""},
        {"found, holding -1 for its input", "/bin/sh -c 'exit 4'", k_failed, 1, 1, ""},
        {"started", "/bin/sh -c 'exit 4'", 0, 1, 4, ""},
        // The lookup comes first: its value and message stand.
        {"not found, holding -1", "nosuch", 0, k_failed, 127, "nosuch: command not found\n"},
        {"path to nothing, holding -1", "./nosuch", 0, k_failed, 127,
         "nautil: ./nosuch: permission denied\n"},
        // Nothing failed for a command without words, even one holding -1.
        {"without words, last", "/bin/sh -c 'exit 4' |  ", 0, 1, 4, ""},
        {"without words, last, holding -1", "/bin/sh -c 'exit 4' |  ", 0, k_failed, 4, ""},
        {"only a command without words", "  ", k_failed, k_failed, k_untouched, ""},
    };
    for (const RunnerCase &row : cases) {
        SCOPED_TRACE(row.label);
        LineState state(k_store);
        state.data.exit_code = k_untouched;
        t_list **cmds = tov_parse_cmds(&state.data, row.line, row.fd_in, row.fd_out);
        ASSERT_NE(cmds, nullptr);
        ASSERT_NE(*cmds, nullptr);
        int result = -1;
        const std::string err =
            nautil_test::capture_fd(2, [&] { result = tov_cmds_executor(&state.data, cmds); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(state.data.exit_code, row.exit_code);
        EXPECT_EQ(err, row.err);
        tov_lstclear(cmds, tov_cmddel);
        free(cmds);
    }
}

// The environment texts are made once and kept between commands; a change
// of the store by a builtin routine must reach the next command all the same.
TEST(Runner, EveryCommandSeesTheStoreAsItIsNow) {
    LineState state({"PATH=/usr/bin:/bin", "KEPT=1", "GONE=2"});
    auto environment = [&] {
        t_list **cmds = tov_parse_cmds(&state.data, "/usr/bin/env", 0, 1);
        EXPECT_NE(cmds, nullptr);
        if (cmds == nullptr)
            return std::string();
        const std::string out =
            nautil_test::capture_fd(1, [&] { tov_cmds_executor(&state.data, cmds); });
        tov_lstclear(cmds, tov_cmddel);
        free(cmds);
        return out;
    };
    EXPECT_EQ(environment(), "GONE=2\nKEPT=1\nPATH=/usr/bin:/bin\n");
    EXPECT_EQ(environment(), "GONE=2\nKEPT=1\nPATH=/usr/bin:/bin\n");
    char added[] = "ADDED=3";
    char kept[] = "KEPT=new";
    char *exported[] = {added, kept, nullptr};
    EXPECT_EQ(tov_export(state.data.env, exported, 2), 0);
    EXPECT_EQ(environment(), "ADDED=3\nGONE=2\nKEPT=new\nPATH=/usr/bin:/bin\n");
    char gone[] = "GONE";
    char *unset_words[] = {gone, nullptr};
    EXPECT_EQ(unset(state.data.env, unset_words, 2), 0);
    EXPECT_EQ(environment(), "ADDED=3\nKEPT=new\nPATH=/usr/bin:/bin\n");
}

} // namespace
