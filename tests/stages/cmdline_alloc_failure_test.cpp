#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

// normalizer_test.cpp holds this program's replacement allocator; this file
// only opens and closes its window.
#define NAUTIL_FAILING_ALLOC 0
#include "line_state.hpp"
#include "nautil.hpp"
#include "support/capture.hpp"
#include "support/failing_alloc.hpp"

namespace {

namespace alloc = nautil_test::alloc;
using cmdline_test::LineState;
using nautil_test::capture_fd;

const std::vector<std::string> k_store = {"PATH=/usr/bin:/bin", "HOME=/home/u", "A=x", "B=y"};
const std::string k_malloc_failed = "nautil: malloc failed\n";

#define REQUIRE_FAILING_ALLOC()                                                                    \
    do {                                                                                           \
        if (!alloc::active())                                                                      \
            GTEST_SKIP() << alloc::inactive_reason();                                              \
    } while (0)

// One run of call with allocation k failing, with what it wrote on fd.
template <typename Result> struct Shot {
    Result result;
    bool failed;      // an allocation failed in this run
    std::size_t live; // blocks made in the run and still allocated
    std::string written;
};

template <typename Result, typename Call> Shot<Result> shoot(long k, int fd, Call call) {
    Shot<Result> shot{};
    shot.written = capture_fd(fd, [&] {
        alloc::open(k);
        shot.result = call();
        alloc::close();
        shot.failed = alloc::window.made > k;
        shot.live = alloc::window.live_count;
    });
    return shot;
}

TEST(CmdlineAllocation, ExpansionFailureFreesEverythingAndSaysSo) {
    REQUIRE_FAILING_ALLOC();
    LineState state(k_store, "0");
    // The values make the word longer than it was, so its copy must grow.
    const char *word = "\"$A\"'$B'$?x$$ $HOME$HOME$HOME$HOME$HOME";
    for (long k = 0;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        Shot<char *> shot = shoot<char *>(k, 2, [&] { return tov_env_filler(&state.data, word); });
        if (!shot.failed) {
            ASSERT_NE(shot.result, nullptr);
            EXPECT_EQ(std::string(shot.result), "\"x\"'$B'0x /home/u/home/u/home/u/home/u/home/u");
            free(shot.result);
            break;
        }
        EXPECT_EQ(shot.result, nullptr);
        EXPECT_EQ(shot.live, 0u);
        EXPECT_EQ(shot.written, k_malloc_failed);
    }
}

TEST(CmdlineAllocation, CommandListFailureLeavesNothing) {
    REQUIRE_FAILING_ALLOC();
    LineState state(k_store, "0");
    const char *line = "grep -v $A | 'b c' \"$B\" | wc -l";
    for (long k = 0;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        Shot<t_list **> shot =
            shoot<t_list **>(k, 2, [&] { return tov_parse_cmds(&state.data, line, 0, 1); });
        if (!shot.failed) {
            ASSERT_NE(shot.result, nullptr);
            EXPECT_EQ(tov_lstsize(*shot.result), 3);
            tov_lstclear(shot.result, tov_cmddel);
            free(shot.result);
            break;
        }
        EXPECT_EQ(shot.result, nullptr);
        EXPECT_EQ(shot.live, 0u);
        // A failed expansion and the list's own steps each say so, once.
        EXPECT_EQ(shot.written, k_malloc_failed);
    }
}

TEST(CmdlineAllocation, ExitCodeTextFailureKeepsThePreviousText) {
    REQUIRE_FAILING_ALLOC();
    LineState state(k_store, "0");
    state.data.exit_code = 127;
    Shot<int> shot = shoot<int>(0, 1, [&] { return tov_gen_exit_code_var(&state.data); });
    ASSERT_TRUE(shot.failed);
    EXPECT_EQ(shot.result, 1);
    EXPECT_EQ(std::string(state.data.exit_code_str), "0");
    EXPECT_EQ(shot.written, "nautil: malloc failed");
    EXPECT_EQ(shot.live, 0u);
}

// A lookup that runs out of memory skips the command with 1; it must never
// pass for a command that is not found.
TEST(CmdlineAllocation, LookupFailureIsNeverNotFound) {
    REQUIRE_FAILING_ALLOC();
    struct Case {
        const char *name;
        const char *expected;
    };
    const Case cases[] = {{"sh", "/usr/bin/sh"}, {"/bin/sh", "/bin/sh"}, {"nosuch", nullptr}};
    for (const Case &row : cases) {
        for (long k = 0;; ++k) {
            SCOPED_TRACE(std::string(row.name) + ", allocation " + std::to_string(k));
            LineState state(k_store, "0");
            state.data.exit_code = 5;
            Shot<char *> shot =
                shoot<char *>(k, 2, [&] { return tov_get_executable_path(&state.data, row.name); });
            if (!shot.failed) {
                EXPECT_EQ(shot.result == nullptr, row.expected == nullptr);
                if (shot.result != nullptr) {
                    EXPECT_EQ(std::string(shot.result), row.expected);
                }
                free(shot.result);
                break;
            }
            EXPECT_EQ(shot.result, nullptr);
            EXPECT_EQ(shot.live, 0u);
            EXPECT_EQ(state.data.exit_code, 1);
            // The split of PATH and the texts of a lookup each say so, once.
            EXPECT_EQ(shot.written, k_malloc_failed);
        }
    }
}

bool is_open(int fd) {
    return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

TEST(CmdlineAllocation, RunnerWithoutItsTableClosesTheLineAndStartsNothing) {
    REQUIRE_FAILING_ALLOC();
    LineState state(k_store, "0");
    state.data.exit_code = 5;
    t_list **cmds = tov_parse_cmds(&state.data, "/bin/true | /bin/true", 0, 1);
    ASSERT_NE(cmds, nullptr);
    int in[2];
    int out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    static_cast<t_cmd *>((*cmds)->content)->fd_in = in[0];
    static_cast<t_cmd *>((*cmds)->next->content)->fd_out = out[1];
    Shot<int> shot = shoot<int>(0, 2, [&] { return tov_cmds_executor(&state.data, cmds); });
    EXPECT_EQ(shot.result, 1);
    EXPECT_EQ(shot.written, k_malloc_failed);
    // Every command of the line is skipped because of the failure.
    EXPECT_EQ(state.data.exit_code, 1);
    EXPECT_FALSE(is_open(in[0]));
    EXPECT_FALSE(is_open(out[1]));
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child was started";
    close(in[1]);
    close(out[0]);
    tov_lstclear(cmds, tov_cmddel);
    free(cmds);
}

} // namespace
