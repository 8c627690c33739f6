#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runner_helpers.hpp"
#include "support/driver.hpp"

namespace {

using runner_test::k_print_status;
using runner_test::run;

struct ExitCase {
    const char *label;
    std::vector<std::string> lines;
    int exit_code;   // what $? gives on the next line, and the status at end of input
    const char *err; // standard error of the lines; nullptr when another stage words it
};

// Each row runs twice: once followed by a line that prints $?, once alone so
// that its exit code becomes the shell's process status.
TEST(ShellExitCode, LastCommandThatGivesAValueDecides) {
    const ExitCase cases[] = {
        {"success", {"/bin/true"}, 0, ""},
        {"failure", {"/bin/false"}, 1, ""},
        {"last command of a pipeline", {"/bin/false | /bin/true"}, 0, ""},
        {"last command fails", {"/bin/true | /bin/false"}, 1, ""},
        {"status up to 255", {"/bin/sh -c 'exit 255'"}, 255, ""},
        {"ended by SIGTERM", {"/bin/sh -c 'kill -TERM $$'"}, 128 + 15, ""},
        {"ended by SIGKILL", {"/bin/sh -c 'kill -KILL $$'"}, 128 + 9, ""},
        {"first not found", {"nosuch | /bin/false"}, 1, "nosuch: command not found\n"},
        {"last not found", {"/bin/true | nosuch"}, 127, "nosuch: command not found\n"},
        {"middle not found", {"/bin/false | nosuch | /bin/true"}, 0, "nosuch: command not found\n"},
        {"messages in list order",
         {"nosuch1 | nosuch2"},
         127,
         "nosuch1: command not found\nnosuch2: command not found\n"},
        // A skipped command gives no value: the one before it decides.
        {"last refused as a path",
         {"/bin/sh -c 'exit 3' | ./noexec"},
         3,
         "nautil: ./noexec: permission denied\n"},
        {"not found, then refused as a path",
         {"/bin/sh -c 'exit 3' | nosuch | ./noexec"},
         127,
         "nosuch: command not found\nnautil: ./noexec: permission denied\n"},
        {"path refused alone keeps the line before",
         {"/bin/sh -c 'exit 5'", "./noexec"},
         5,
         "nautil: ./noexec: permission denied\n"},
        {"blank last command", {"/bin/sh -c 'exit 4' | > blank_out"}, 4, ""},
        {"last output fails to open", {"/bin/sh -c 'exit 3' | /bin/cat > none/file"}, 3, nullptr},
        // The lookup comes before the skip.
        {"not found and output fails to open",
         {"/bin/sh -c 'exit 3' | nosuch > none/file"},
         127,
         nullptr},
        {"$? is the line before", {"/bin/sh -c 'exit 6'", "/bin/sh -c 'exit $0' $?"}, 6, ""},
    };
    nautil_test::TempDir dir;
    dir.write("noexec", "#!/bin/sh\n", 0644);
    for (const ExitCase &row : cases) {
        SCOPED_TRACE(row.label);
        std::vector<std::string> lines = row.lines;
        lines.push_back(k_print_status);
        const nautil_test::Result printed = run(lines, nautil_test::basic_env(), dir.path());
        EXPECT_FALSE(printed.timed_out);
        EXPECT_EQ(printed.outputs.back(), std::to_string(row.exit_code) + "\n");
        if (row.err != nullptr) {
            EXPECT_EQ(printed.err, row.err);
        }
        const nautil_test::Result ended = run(row.lines, nautil_test::basic_env(), dir.path());
        EXPECT_EQ(ended.status, row.exit_code);
    }
}

} // namespace
