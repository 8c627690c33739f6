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
        // A command skipped because something failed gives a value of its
        // own: 126 for a path that names a file or directory it may not
        // execute, 127 for one that names nothing.
        {"last refused as a path",
         {"/bin/sh -c 'exit 3' | ./noexec"},
         126,
         "nautil: ./noexec: permission denied\n"},
        {"not found, then refused as a path",
         {"/bin/sh -c 'exit 3' | nosuch | ./noexec"},
         126,
         "nosuch: command not found\nnautil: ./noexec: permission denied\n"},
        {"refused as a path, then not found",
         {"./noexec | nosuch"},
         127,
         "nautil: ./noexec: permission denied\nnosuch: command not found\n"},
        {"first refused as a path", {"./noexec | /bin/sh -c 'exit 6'"}, 6, nullptr},
        {"path refused alone", {"/bin/sh -c 'exit 5'", "./noexec"}, 126, nullptr},
        {"path to nothing",
         {"/bin/sh -c 'exit 5'", "./nosuchprog"},
         127,
         "nautil: ./nosuchprog: permission denied\n"},
        {"path through a plain file",
         {"./noexec/x"},
         127,
         "nautil: ./noexec/x: permission denied\n"},
        {"last path to nothing", {"/bin/true | ./nosuchprog"}, 127, nullptr},
        // A directory passes the access test; the system refuses to start it.
        {"current directory as a path", {"./"}, 126, "nautil: ./: Permission denied\n"},
        {"directory as an absolute path", {"/tmp"}, 126, "nautil: /tmp: Permission denied\n"},
        // 1 for a command whose redirection failed.
        {"input file missing",
         {"/bin/cat < missing"},
         1,
         "nautil: missing: No such file or directory\n"},
        {"input file missing after a success", {"/bin/true", "/bin/cat < missing"}, 1, nullptr},
        {"output into a missing directory",
         {"/bin/echo hi > none/f"},
         1,
         "nautil: none/f: Permission denied\n"},
        {"first input missing, last runs",
         {"/bin/cat < missing | /bin/sh -c 'exit 6'"},
         6,
         nullptr},
        {"last output fails to open",
         {"/bin/sh -c 'exit 6' | /bin/cat > none/x"},
         1,
         "nautil: none/x: Permission denied\n"},
        // The lookup comes before the skip.
        {"not found and output fails to open",
         {"/bin/sh -c 'exit 3' | nosuch > none/file"},
         127,
         "nautil: none/file: Permission denied\nnosuch: command not found\n"},
        {"refused as a path and output fails to open",
         {"/bin/sh -c 'exit 3' | ./nosuchprog > none/file"},
         127,
         "nautil: none/file: Permission denied\nnautil: ./nosuchprog: permission denied\n"},
        // Nothing failed for a command without words: it gives no value.
        {"blank last command", {"/bin/sh -c 'exit 4' | > blank_out"}, 4, ""},
        {"blank middle command",
         {"/bin/sh -c 'exit 4' | > blank_mid | /bin/sh -c 'exit 7'"},
         7,
         ""},
        {"line of redirections only",
         {"/bin/sh -c 'exit 5'", "> none/f"},
         5,
         "nautil: none/f: Permission denied\n"},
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
