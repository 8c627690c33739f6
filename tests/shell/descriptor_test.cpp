#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <unistd.h>

#include "runner_helpers.hpp"
#include "support/driver.hpp"
#include "support/program.hpp"
#include "support/spawn.hpp"

namespace {

using runner_test::fd_listings;
using runner_test::numbers;
using runner_test::run;
using runner_test::WrapperOverride;

// ls lists the descriptors it was started with; exec keeps sh from adding
// any of its own. A middle command passes its input on before it lists.
const std::string k_list_own = "/bin/ls -l /proc/self/fd/";
const std::string k_pass_and_list = "/bin/sh -c 'cat; exec /bin/ls -l /proc/self/fd/'";
// The shell's descriptors, listed by a command of a line of their own.
const std::string k_list_shell = "/bin/sh -c 'exec /bin/ls -l /proc/$PPID/fd/'";

const std::set<int> k_standard = {0, 1, 2};

bool is_pipe(const runner_test::Descriptor &d) {
    return d.target.rfind("pipe:", 0) == 0;
}

// The shell is started holding descriptor 7, as if its own parent had
// leaked it; no program may receive it, nor any descriptor of the line.
class DescriptorHygiene : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.write("wrapper", "#!/bin/sh\nexec 7</dev/null\nexec \"$@\"\n", 0755);
        dir.write("in", "text\n");
    }

    nautil_test::Result run_leaky(const std::vector<std::string> &lines) {
        WrapperOverride wrapper(dir.file("wrapper"));
        return run(lines, nautil_test::basic_env(), dir.path());
    }

    nautil_test::TempDir dir;
};

TEST_F(DescriptorHygiene, SingleCommandHoldsOnlyItsStandardDescriptors) {
    struct Case {
        const char *label;
        std::string line;
        const char *listing_file; // where the listing goes; nullptr for standard output
    };
    const Case cases[] = {
        {"no redirection", k_list_own, nullptr},
        {"input and output files", k_list_own + " < in > listing", "listing"},
        {"here-document", k_list_own + " << END > listing", "listing"},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.label);
        std::vector<std::string> lines = {row.line};
        if (row.line.find("<<") != std::string::npos)
            lines = {row.line, "body", "END"};
        const nautil_test::Result result = run_leaky(lines);
        const std::string listed =
            row.listing_file == nullptr ? result.output() : dir.read(row.listing_file);
        const auto listings = fd_listings(listed);
        ASSERT_EQ(listings.size(), 1u) << listed;
        EXPECT_EQ(numbers(listings[0]), k_standard) << listed;
    }
}

TEST_F(DescriptorHygiene, EveryCommandOfAPipelineHoldsOnlyItsStandardDescriptors) {
    const nautil_test::Result result =
        run_leaky({k_list_own + " < in | " + k_pass_and_list + " | " + k_pass_and_list});
    const auto listings = fd_listings(result.output());
    ASSERT_EQ(listings.size(), 3u) << result.output();
    for (std::size_t i = 0; i < listings.size(); ++i) {
        SCOPED_TRACE("command " + std::to_string(i));
        EXPECT_EQ(numbers(listings[i]), k_standard) << result.output();
    }
    // The first command writes into a pipe, the middle one reads and writes
    // pipes, the last one reads a pipe.
    ASSERT_EQ(listings[1].size(), 3u);
    EXPECT_TRUE(is_pipe(listings[0][1]));
    EXPECT_TRUE(is_pipe(listings[1][0]));
    EXPECT_TRUE(is_pipe(listings[1][1]));
    EXPECT_TRUE(is_pipe(listings[2][0]));
}

// Whatever the shell held before (the wrapper's 7 and anything a tool around
// it keeps), it holds the same after lines that opened pipes and files,
// skipped commands and failed to find some.
TEST_F(DescriptorHygiene, ShellHoldsNoDescriptorOfALineAfterIt) {
    dir.write("noexec", "#!/bin/sh\n", 0644);
    const nautil_test::Result result = run_leaky({
        k_list_shell,
        "/bin/cat < in | /bin/cat | wc -l > out",
        "/bin/echo a | nosuch | /bin/cat > out",
        "/bin/cat < missing | /bin/cat",
        "./noexec < in | /bin/cat > out",
        "/bin/echo a | > out2 | /bin/cat",
        "/bin/cat << END | /bin/cat",
        "body",
        "END",
        "nosuch < in > out",
        k_list_shell,
    });
    const auto listings = fd_listings(result.output());
    ASSERT_EQ(listings.size(), 2u) << result.output();
    EXPECT_EQ(numbers(listings[1]), numbers(listings[0])) << result.output();
    EXPECT_EQ(numbers(listings[0]).count(7), 1u) << "the wrapper's descriptor did not arrive";
}

// A shell started without some of 0, 1 and 2 puts /dev/null on them before
// anything else: otherwise the first file a line opens takes the free number,
// and what the shell writes there (the next prompt, a message) lands in it.
TEST(StandardDescriptors, ClosedOnesGetDevNullSoRedirectionsWriteOnlyWhereTheLineSays) {
    struct Case {
        const char *label;
        std::vector<int> closed;
        std::string err; // what the shell's standard error receives
    };
    const Case cases[] = {
        {"standard error closed", {2}, ""},
        {"standard output closed", {1}, "nosuchcmd: command not found\n"},
        {"both closed", {1, 2}, ""},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.label);
        nautil_test::TempDir dir;
        nautil_test::Program program;
        program.argv = nautil_test::shell_command(false);
        program.env = nautil_test::basic_env();
        program.cwd = dir.path();
        // The listing writes its file itself: a file of the shell's line would
        // be one of the shell's own descriptors until the command has started.
        program.input =
            "echo x > out\nnosuchcmd\n/bin/sh -c 'exec /bin/ls -l /proc/$PPID/fd/ > list'\n";
        const std::vector<int> closed = row.closed;
        program.before_exec = [closed] {
            for (int fd : closed)
                close(fd);
        };
        const nautil_test::Finished finished = nautil_test::run_program(program);
        EXPECT_EQ(finished.status, 0);
        EXPECT_EQ(finished.err, row.err);
        EXPECT_EQ(dir.read("out"), "x\n");
        const auto listings = fd_listings(dir.read("list"));
        ASSERT_EQ(listings.size(), 1u) << dir.read("list");
        EXPECT_EQ(numbers(listings[0]), k_standard) << dir.read("list");
        for (int fd : closed) {
            auto held = std::find_if(listings[0].begin(), listings[0].end(),
                                     [fd](const runner_test::Descriptor &d) { return d.fd == fd; });
            ASSERT_NE(held, listings[0].end()) << fd;
            EXPECT_EQ(held->target, "/dev/null") << fd;
        }
    }
}

} // namespace
