/*
 * Checks the verdict of tov_syntatic_verif on a line: its result, its exit code and the exact
 * message on standard error. The helper check gathers all three for the hand-written tables and
 * for the random lines, whose expected verdicts come from nautil_ref::syntatic_verif. Because a
 * line can break several rules and gets one message, the order of the checks is part of what is
 * compared.
 */
#include <gtest/gtest.h>

#include <string>

#include "nautil.hpp"
#include "support/capture.hpp"
#include "support/reference.hpp"

namespace {

// Whole messages with their line ends, compared exactly; the random test also uses them to sort
// verdicts.
constexpr char k_quote[] = "nautil: Quote is not closed\n";
constexpr char k_pipe[] = "nautil: Pipe must be followed and preced by a command or redirection\n";
constexpr char k_many_in[] = "nautil: too many < in a row\n";
constexpr char k_many_out[] = "nautil: too many > in a row\n";

struct Checked {
    int result;
    int exit_code;
    std::string err;
};

// The exit code starts at 7 so that an accepted line shows it is left alone.
Checked check(const std::string &line) {
    t_data data = {};
    data.exit_code = 7;
    Checked checked = {};
    checked.err = nautil_test::capture_fd(
        2, [&] { checked.result = tov_syntatic_verif(&data, line.c_str()); });
    checked.exit_code = data.exit_code;
    return checked;
}

struct SyntaxCase {
    const char *line;
    const char *err; // "" for a silent verdict
    bool refused;
};

TEST(SyntaxCheck, RefusedLinesGetOneMessageAndStatusTwo) {
    // Blank lines are refused without a message but still set status 2. The quote check comes
    // before the pipe check, so | followed by an open quote reports the quote. Two pipes in a row
    // count as a pipe with no command between them, and three or more of the same redirection sign
    // are too many.
    const SyntaxCase cases[] = {
        {"", "", true},
        {"   ", "", true},
        {"echo \"a", k_quote, true},
        {"echo 'a\"", k_quote, true},
        {"| \"", k_quote, true},
        {"ls | | wc", k_pipe, true},
        {"ls |", k_pipe, true},
        {"| ls", k_pipe, true},
        {"|", k_pipe, true},
        {"ls || wc", k_pipe, true},
        {"ls|||wc", k_pipe, true},
        {"ls | wc |", k_pipe, true},
        {"ls <<< a", k_many_in, true},
        {"<<<", k_many_in, true},
        {"ls >>>>", k_many_out, true},
        {"cat > out <<< x", k_many_in, true},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(std::string("[") + row.line + "]");
        Checked checked = check(row.line);
        EXPECT_EQ(checked.result, 1);
        EXPECT_EQ(checked.exit_code, 2);
        EXPECT_EQ(checked.err, row.err);
    }
}

TEST(SyntaxCheck, AcceptedLinesWriteNothingAndKeepTheExitCode) {
    // Operators inside quotes are plain text, and a redirection may stand where a command would,
    // as in "ls | > out". A run needs the same sign without a break, so "< < <" and "a<>b" pass. A
    // lone tab is not blank.
    const char *const lines[] = {
        "ls | > out", "> out",     "\"\"",       "ls '|' wc",       "\"a\"|b", "a|\"b\"",
        "ls <> a",    "ls << < a", "echo '>>>'", "ls|wc",           "\t",      "<< EOF cat",
        "a<>b",       "a|>b",      "ls >| x",    "echo \"|\" | wc", "< < <",   "cat<in>>out",
    };
    for (const char *line : lines) {
        SCOPED_TRACE(std::string("[") + line + "]");
        Checked checked = check(line);
        EXPECT_EQ(checked.result, 0);
        EXPECT_EQ(checked.exit_code, 7);
        EXPECT_EQ(checked.err, "");
    }
}

TEST(SyntaxCheck, EmptyVerifCountsOnlySpacesAsBlank) {
    EXPECT_EQ(tov_empty_verif(""), 1);
    EXPECT_EQ(tov_empty_verif("   "), 1);
    EXPECT_EQ(tov_empty_verif("\t"), 0);
    EXPECT_EQ(tov_empty_verif("  x "), 0);
}

TEST(SyntaxCheck, MatchesTheChecksInTheirOrderOnRandomLines) {
    nautil_ref::LineSource lines(nautil_ref::k_seed + 3);
    int accepted = 0;
    int silent = 0;
    int quote = 0;
    int pipe = 0;
    int run = 0;
    for (int round = 0; round < nautil_ref::k_random_lines; ++round) {
        std::string line = lines.next();
        SCOPED_TRACE("line [" + line + "]");
        nautil_ref::Verdict expected = nautil_ref::syntatic_verif(line);
        Checked checked = check(line);
        ASSERT_EQ(checked.result, expected.result);
        ASSERT_EQ(checked.err, expected.message);
        // Silent refusals set 2 as well; only an accepted line keeps the 7 that check put there.
        ASSERT_EQ(checked.exit_code, expected.result == 0 ? 7 : 2);
        if (expected.result == 0)
            ++accepted;
        else if (expected.message.empty())
            ++silent;
        else if (expected.message == k_quote)
            ++quote;
        else if (expected.message == k_pipe)
            ++pipe;
        else
            ++run;
    }
    // The lines must reach every verdict, or the comparison proves little.
    EXPECT_GT(accepted, 100);
    EXPECT_GT(silent, 10);
    EXPECT_GT(quote, 100);
    EXPECT_GT(pipe, 100);
    // Both run messages, for < and for >, are counted together here.
    EXPECT_GT(run, 10);
}

// Long lines joined from short ones whose quotes are all closed, so that the
// pipe and run checks, which jump from operator to operator, see long lines.
TEST(SyntaxCheck, MatchesTheChecksInTheirOrderOnLongRandomLines) {
    nautil_ref::LineSource lines(nautil_ref::k_seed + 8);
    int accepted = 0;
    for (int round = 0; round < nautil_ref::k_random_lines / 4; ++round) {
        std::string line;
        for (int piece = 0; piece < 12;) {
            std::string part = lines.next();
            // A part with an open quote would turn the parts after it into quoted text. It is
            // skipped without advancing piece, so each line still gets twelve parts.
            if (nautil_ref::is_in_quote(part, part.size()) != 0)
                continue;
            // Pieces 0, 3, 6 and 9 are followed by a pipe, so each line has at least four outside
            // quotes.
            line += part + (piece % 3 == 0 ? " | " : " ");
            ++piece;
        }
        // Gives the last joined pipe something to stand before, even if the parts after it are
        // blank.
        line += "x";
        SCOPED_TRACE("line [" + line + "]");
        nautil_ref::Verdict expected = nautil_ref::syntatic_verif(line);
        Checked checked = check(line);
        ASSERT_EQ(checked.result, expected.result);
        ASSERT_EQ(checked.err, expected.message);
        if (expected.result == 0)
            ++accepted;
    }
    // One faulty part is enough to refuse the whole line, so far fewer lines are accepted than in
    // the short test.
    EXPECT_GT(accepted, 10);
}

} // namespace
