#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/driver.hpp"

namespace {

using nautil_test::Result;
using nautil_test::run_lines;
using nautil_test::TempDir;

const std::string k_print_status = "/usr/bin/printf '%s\\n' $?";
const std::string k_quote = "nautil: Quote is not closed\n";
const std::string k_pipe = "nautil: Pipe must be followed and preced by a command or redirection\n";

struct RefusedCase {
    const char *line;
    std::string err;
};

TEST(SyntaxThroughTheShell, RefusedLineWritesItsMessageAndLeavesStatusTwo) {
    const RefusedCase cases[] = {
        {"echo \"a", k_quote},
        {"echo 'a\"", k_quote},
        {"", ""},
        {"   ", ""},
        {"/bin/echo x |", k_pipe},
        {"| /bin/echo x", k_pipe},
        {"/bin/echo x || /bin/cat", k_pipe},
        {"/bin/echo x <<< a", "nautil: too many < in a row\n"},
        {"<<<", "nautil: too many < in a row\n"},
        {"/bin/echo x >>>>", "nautil: too many > in a row\n"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(std::string("[") + row.line + "]");
        Result r = run_lines({row.line, k_print_status});
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.err, row.err);
        ASSERT_EQ(r.outputs.size(), 2U) << r.out;
        EXPECT_EQ(r.outputs[0], "");
        EXPECT_EQ(r.outputs[1], "2\n");
    }
}

TEST(SyntaxThroughTheShell, RefusedLineOpensNoFileAndRunsNothing) {
    const char *const lines[] = {
        "ls >out |",
        "/usr/bin/touch made | | /bin/cat >out",
        "/usr/bin/touch made >out <<< x",
        "/usr/bin/touch made >out \"",
        ">out >>>> x",
    };
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        TempDir dir;
        Result r = run_lines({line}, dir.path());
        EXPECT_FALSE(r.timed_out);
        EXPECT_NE(r.err, "");
        EXPECT_FALSE(dir.exists("out"));
        EXPECT_FALSE(dir.exists("made"));
        EXPECT_EQ(r.status, 2);
    }
}

// Were the here-document read, the next line would become its body and never run.
TEST(SyntaxThroughTheShell, RefusedLineReadsNoHereDocument) {
    Result r = run_lines({"/bin/cat <<stop |", k_print_status, "stop"});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.err.rfind(k_pipe, 0), 0U) << r.err;
    ASSERT_GE(r.outputs.size(), 2U) << r.out;
    EXPECT_EQ(r.outputs[1], "2\n");
}

struct AcceptedCase {
    const char *line;
    const char *out;
};

TEST(SyntaxThroughTheShell, QuotedOperatorsAndUnspacedPipesAreAccepted) {
    const AcceptedCase cases[] = {
        {"/usr/bin/printf '%s\\n' 'a|b' \"<<<\" '>>>>'", "a|b\n<<<\n>>>>\n"},
        {"/usr/bin/printf '%s\\n' a b|/usr/bin/wc -l", "2\n"},
        {"/usr/bin/printf '%s\\n' \"it's\"", "it's\n"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.line);
        Result r = run_lines({row.line, k_print_status});
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(r.outputs.size(), 2U) << r.out;
        EXPECT_EQ(r.outputs[0], row.out);
        EXPECT_EQ(r.outputs[1], "0\n");
    }
}

} // namespace
