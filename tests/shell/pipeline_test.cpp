#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runner_helpers.hpp"
#include "support/driver.hpp"

namespace {

using runner_test::k_print_status;
using runner_test::run;
using runner_test::WrapperOverride;

TEST(Pipeline, CommandsAreJoinedInOrder) {
    nautil_test::TempDir dir;
    dir.write("file", "ax\nb\nc\nxx\n");
    struct PipeCase {
        const char *label;
        std::string line;
        std::string out;
    };
    const PipeCase cases[] = {
        {"grep into wc", "grep -v x " + dir.file("file") + " | wc -l", "2\n"},
        {"each reader sees the end of its input", "/bin/echo hi | /bin/cat | /bin/cat | wc -c",
         "3\n"},
        // Far more than a pipe holds: a shell that waited before starting
        // the reader would hang here.
        {"large output", "/usr/bin/head -c 3000000 /dev/zero | wc -c", "3000000\n"},
        // yes must see its reader go, so nobody else may hold the reading end.
        {"writer outlives its reader", "yes | head -c 10000000 | wc -c", "10000000\n"},
        {"skipped command in the middle reads as empty", "/bin/echo hi | nosuch | wc -c", "0\n"},
    };
    for (const PipeCase &row : cases) {
        SCOPED_TRACE(row.label);
        const nautil_test::Result result = run({row.line});
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.output(), row.out);
    }
}

TEST(Pipeline, LineEndsOnlyWhenEveryChildHasEnded) {
    // The last command ends at once; the first one writes its file later,
    // and the next line must find it written.
    nautil_test::TempDir dir;
    const nautil_test::Result result =
        run({"/bin/sh -c 'sleep 0.3; echo late > file' | /bin/true", "/bin/cat file"},
            nautil_test::basic_env(), dir.path());
    EXPECT_EQ(result.outputs, (std::vector<std::string>{"", "late\n"}));
}

TEST(Pipeline, NoChildIsLeftBehind) {
    // The lister runs as the shell's only child, so the shell's list of
    // children must hold exactly its own pid: anything else is a zombie of
    // an earlier line.
    const std::string list_children =
        "/bin/sh -c 'echo \"$(cat /proc/$PPID/task/$PPID/children)|$$ \"'";
    const nautil_test::Result result = run({
        "/bin/true | /bin/false | /bin/true",
        "nosuch | /bin/true | nosuch",
        "/bin/sh -c 'kill -KILL $$' | yes | head -c 1",
        list_children,
    });
    ASSERT_EQ(result.outputs.size(), 4u);
    const std::string listing = result.outputs[3];
    const std::size_t bar = listing.find('|');
    ASSERT_NE(bar, std::string::npos) << listing;
    EXPECT_EQ(listing.substr(0, bar), listing.substr(bar + 1, listing.size() - bar - 2));
}

// A child that the shell's parent left behind before it became the shell
// (here through exec) is the shell's child too. It must neither count as one
// of the line's children nor stand in for one.
TEST(Pipeline, InheritedChildIsNotMistakenForTheLines) {
    nautil_test::TempDir dir;
    // The inherited child ends while the line's command still runs.
    dir.write("wrapper", "#!/bin/sh\n/bin/sh -c 'sleep 0.1; exit 9' &\nexec \"$@\"\n", 0755);
    WrapperOverride wrapper(dir.file("wrapper"));
    const nautil_test::Result result =
        run({"/bin/sh -c 'sleep 0.5; echo slow; exit 7'", k_print_status});
    EXPECT_EQ(result.outputs, (std::vector<std::string>{"slow\n", "7\n"}));
}

// With room for one pipe only, the second pipe of the line cannot be made:
// what was started is waited for and decides the exit code, nothing after it
// is looked up, and no descriptor of the line stays open.
TEST(Pipeline, FailedPipeStopsTheLine) {
    nautil_test::TempDir dir;
    // Descriptors 0 to 4: 3 and 4 for the first pipe, then 3 stays with the
    // second command while the second pipe asks for two more.
    WrapperOverride wrapper("/usr/bin/prlimit --nofile=5:5");
    const nautil_test::Result result = run({
        "/bin/sh -c 'exit 3' | nosuch1 | nosuch2",
        k_print_status,
        "/bin/sh -c 'exec ls -l /proc/$PPID/fd/'",
    });
    EXPECT_EQ(result.err, "nautil: pipe failed\n");
    ASSERT_EQ(result.outputs.size(), 3u);
    EXPECT_EQ(result.outputs[1], "3\n");
    const auto listings = runner_test::fd_listings(result.outputs[2]);
    ASSERT_EQ(listings.size(), 1u);
    EXPECT_EQ(runner_test::numbers(listings[0]), (std::set<int>{0, 1, 2}));
}

} // namespace
