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

struct BodyCase {
    const char *line;
    std::vector<std::string> bodies; // the lines after it that its here-documents take
    std::string err;
};

// A refused line still has its here-document bodies after it in the input:
// each is read to its delimiter and dropped, in order, so that no body line
// runs; the refusal's message and status stay, and the line after the bodies
// runs once. The delimiters are the ones the redirection stages would take.
TEST(SyntaxThroughTheShell, RefusedLineDropsTheBodiesOfItsHereDocuments) {
    const std::string k_touch = "/usr/bin/touch PWNED";
    const std::string k_out = "nautil: >: must be followed by an infile\n";
    const std::string k_in = "nautil: <: must be followed by an infile\n";
    const BodyCase cases[] = {
        {"/bin/cat << END >", {k_touch, "END"}, k_out},
        {"/bin/cat << END <", {k_touch, "END"}, k_in},
        {"/bin/cat << END | | /bin/cat", {k_touch, "END"}, k_pipe},
        {"/bin/cat << END || /bin/cat", {k_touch, "END"}, k_pipe},
        {"/bin/cat <<stop |", {k_touch, "stop"}, k_pipe},
        {"/bin/cat << END >>> x", {k_touch, "END"}, "nautil: too many > in a row\n"},
        {"/bin/cat << END \"", {k_touch, "END"}, k_quote},
        {"/bin/cat << A << B >", {k_touch, "A", k_touch, "B"}, k_out},
        // Quotes are part of the delimiter; an open quote takes the rest of the line.
        {"/bin/cat << 'END' <", {k_touch, "END", "'END'"}, k_in},
        {"/bin/cat << \"E N", {k_touch, "E N", "\"E N"}, k_quote},
        // Operators need no spaces; an output file between them is skipped over.
        {"/bin/cat<<END>", {k_touch, "END"}, k_out},
        {"/bin/cat << >out END |", {k_touch, "END"}, k_pipe},
        // A "<<" that the output stage takes as a file name, or that ends
        // the line, has no body; one right after "<<" is that one's delimiter.
        {"/bin/cat > << x >", {}, k_out},
        {"/bin/cat <<", {}, "nautil: <<: must be followed by an infile\n"},
        {"/bin/cat << << >", {k_touch, "<<"}, k_out},
    };
    for (const bool from_file : {false, true}) {
        for (const auto &row : cases) {
            SCOPED_TRACE(std::string(from_file ? "file: " : "pipe: ") + row.line);
            TempDir dir;
            nautil_test::Run run;
            run.input = std::string(row.line) + "\n";
            for (const std::string &body : row.bodies)
                run.input += body + "\n";
            run.input += k_print_status + "\n/usr/bin/printf 'after\\n'\n";
            run.env = nautil_test::basic_env();
            run.cwd = dir.path();
            run.feed = from_file ? nautil_test::Feed::file : nautil_test::Feed::pipe;
            Result r = nautil_test::run_shell(run);
            EXPECT_FALSE(r.timed_out);
            EXPECT_EQ(r.err, row.err);
            EXPECT_FALSE(dir.exists("PWNED"));
            EXPECT_FALSE(dir.exists("out"));
            EXPECT_EQ(r.output(), "2\nafter\n") << r.out;
            // Each body line was read at the prompt of a body.
            for (const std::string &body : row.bodies)
                EXPECT_NE(r.out.find("\n> " + body + "\n"), std::string::npos) << body;
            EXPECT_EQ(r.status, 0);
        }
    }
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
