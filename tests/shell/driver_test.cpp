/*
 * Tests the test driver itself. Tables check the text helpers, which cut a shell's raw output into
 * one output per input line, split input into lines, strip terminal codes and spot bracketed-paste
 * switches. The later tests run real programs, first from prepared input through run_lines and
 * run_shell, then on a terminal through Pty, and compare output, status and leftover processes.
 * The descriptor and wrapper tests change state of the whole test process, so they put it back
 * before checking results.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "support/driver.hpp"
#include "support/pty.hpp"

namespace nautil_test {
namespace {

// Four columns wide, which the wide-line and tab rows count in: 74 typed characters make a line of
// 78 columns.
const std::string k_prompt = "/d$ ";

// One run of the shell as text. Body lines of a here-document count as lines too, and outputs has
// one entry for each line, empty when it printed nothing or its echo never came.
struct SplitCase {
    const char *name;
    std::vector<std::string> lines;
    std::string out;
    std::vector<std::string> outputs;
};

// What a here-document prints belongs to the last line read for it, normally the delimiter. Tabs
// depend on the prompt's width: in "a\tb\t\tc" the a stands in column 4, so the first tab fills
// columns 5 to 7 and the next two fill 9 to 23.
TEST(EchoParser, TakesOutEchoesAndPromptsOnly) {
    const std::string long_line(150, 'w');
    const SplitCase cases[] = {
        {"plain lines", {"a", "b"}, "/d$ a\nA\n/d$ b\nB\n/d$ ", {"A\n", "B\n"}},
        {"empty line", {"", "x"}, "/d$ \n/d$ x\nX\n/d$ ", {"", "X\n"}},
        {"output without newline", {"a"}, "/d$ a\nno newline/d$ ", {"no newline"}},
        {"here-document body",
         {"cat << E", "one", "", "E"},
         "/d$ cat << E\n> one\n> \n> E\none\n\n/d$ ",
         {"", "", "", "one\n\n"}},
        {"two here-documents on a line",
         {"cat << A << B", "1", "A", "2", "B"},
         "/d$ cat << A << B\n> 1\n> A\n> 2\n> B\n2\n/d$ ",
         {"", "", "", "", "2\n"}},
        {"input ends inside a here-document",
         {"cat << E", "one"},
         "/d$ cat << E\n> one\n> one\n/d$ ",
         {"", "one\n"}},
        {"output that looks like a body echo",
         {"printf '> b\\n'", "b"},
         "/d$ printf '> b\\n'\n> b\n/d$ b\nnot found\n/d$ ",
         {"> b\n", "not found\n"}},
        {"quoted << starts no here-document",
         {"x '<<' b", "b"},
         "/d$ x '<<' b\n> b\n/d$ b\nB\n/d$ ",
         {"> b\n", "B\n"}},
        {"output holding the prompt",
         {"a", "y"},
         "/d$ a\n/d$ x\n/d$ y\nY\n/d$ ",
         {"/d$ x\n", "Y\n"}},
        {"line too wide, scrolled",
         {long_line, "b"},
         "/d$ \r<" + long_line.substr(80) + "\nW\n/d$ b\nB\n/d$ ",
         {"W\n", "B\n"}},
        {"line too wide, redrawn as it was read",
         {long_line},
         "/d$ " + long_line.substr(0, 60) + "\r<" + long_line.substr(40, 76) + "   \b\b\b\r<" +
             long_line.substr(72) + "\nW\n/d$ ",
         {"W\n"}},
        {"line of 78 columns, scrolled",
         {std::string(74, 's')},
         "/d$ \r<" + std::string(64, 's') + "\nS\n/d$ ",
         {"S\n"}},
        {"tab shown as spaces to the next tab stop of the screen",
         {"a\tb\t\tc"},
         "/d$ a   b               c\nA\n/d$ ",
         {"A\n"}},
        {"tab in a here-document body",
         {"cat << E", "\tx", "E"},
         "/d$ cat << E\n>       x\n> E\n\tx\n/d$ ",
         {"", "", "\tx\n"}},
        {"8-bit bytes shown as they are", {"\xc3\xa9\xff"}, "/d$ \xc3\xa9\xff\nE\n/d$ ", {"E\n"}},
        {"shell ended before reading", {"a", "b"}, "", {"", ""}},
        {"echo missing: the rest stays with the line before",
         {"a", "b", "c"},
         "/d$ a\nA\nunexpected\n/d$ ",
         {"A\nunexpected\n", "", ""}},
        {"bytes before the first echo are kept", {"a"}, "early/d$ a\nA\n/d$ ", {"earlyA\n"}},
        {"shell ended without a last prompt", {"a"}, "/d$ a\nA\n", {"A\n"}},
    };
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split_outputs(c.out, k_prompt, c.lines), c.outputs);
    }
}

// A newline ends a line rather than separating two, so "\n\n" gives two empty lines, not three,
// while a last line without a newline still counts.
TEST(EchoParser, SplitsInputAsReadlineReadsIt) {
    struct {
        const char *input;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a\n", {"a"}},
        {"a\n\nb", {"a", "", "b"}},
        {"\n\n", {"", ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(input_lines(c.input), c.lines);
    }
}

// A bell that ends a title goes with the title, and a bell on its own is dropped as well. A
// sequence cut off by the end of the text is removed up to that end, so "abc\x1b[?20" leaves
// "abc".
TEST(TerminalScreen, StripsEscapesCarriageReturnsAndBells) {
    struct {
        const char *name;
        std::string raw;
        std::string text;
    } cases[] = {
        {"bracketed paste around a prompt", "\x1b[?2004h/d$ ls\r\n\x1b[?2004l\r", "/d$ ls\n"},
        {"colour and cursor", "\x1b[1;31mred\x1b[0m\x1b[K\x1b[3D", "red"},
        {"title ended by a bell", "\x1b]0;title\aafter", "after"},
        {"title ended by ESC backslash", "\x1b]2;t\x1b\\after", "after"},
        {"character set and keypad", "\x1b(Ba\x1b=b\x1b>", "ab"},
        {"sequence cut off at the end", "abc\x1b[?20", "abc"},
        {"lone escape at the end", "abc\x1b", "abc"},
        {"bell", "a\ab", "ab"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strip_terminal_codes(c.raw), c.text);
    }
}

// The result is the whole switching sequence, or an empty string if there is none. 2004 must be a
// complete parameter of a private mode (after "?"), alone or in a list, so 20041 and 12004 do not
// count.
TEST(TerminalScreen, FindsSwitchesOfBracketedPasteMode) {
    struct {
        const char *name;
        std::string raw;
        std::string found;
    } cases[] = {
        {"mode set around a prompt", "/d$ \x1b[?2004hls\r\n", "\x1b[?2004h"},
        {"mode reset", "ls\r\n\x1b[?2004l\r", "\x1b[?2004l"},
        {"among other modes", "\x1b[?1;2004;1049h", "\x1b[?1;2004;1049h"},
        {"after other sequences", "\x1b[?1034h\x1b[K\x1b]0;t\a\x1b[?2004h", "\x1b[?2004h"},
        {"meta key mode only", "\x1b[?1034h/d$ ", ""},
        {"a longer mode number", "\x1b[?20041h\x1b[?12004l", ""},
        {"not a private mode", "\x1b[2004h", ""},
        {"paste markers a terminal sends are not switches", "\x1b[200~ls\x1b[201~", ""},
        {"cut off at the end", "/d$ \x1b[?2004", ""},
        {"plain text", "?2004h", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(paste_mode_switch(c.raw), c.found);
    }
}

// A program on the driver's terminal that turns bracketed-paste mode on.
void switch_paste_mode_on() {
    PtyOptions options;
    // printf receives the backslash and digits as text and makes the escape byte itself. "ready"
    // comes after the switch, so waiting for it ensures that the switch has been read.
    options.argv = {"/usr/bin/printf", "\\033[?2004hready"};
    Pty pty(options);
    EXPECT_TRUE(pty.wait_for("ready"));
    EXPECT_EQ(pty.wait_exit(), 0);
}

TEST(PtyDriver, FailsATestWhoseProgramSwitchesBracketedPasteMode) {
    // Passes only if the helper produces exactly one non-fatal failure containing this text, so
    // the helper's own two expectations must hold.
    EXPECT_NONFATAL_FAILURE(switch_paste_mode_on(), "bracketed-paste mode (ESC[?2004h)");
}

// The tests below start the built shell.

TEST(ProcessDriver, SeparatesTheOutputOfEachLine) {
    Result r = run_lines({"/usr/bin/printf one", "", "/usr/bin/printf '%s\\n' two"});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.outputs, (std::vector<std::string>{"one", "", "two\n"}));
    EXPECT_EQ(r.output(), "onetwo\n");
}

TEST(ProcessDriver, TakesOutTheEchoOfALineWiderThanTheTerminal) {
    TempDir dir;
    // The word shows up in both the echo and the output, so the exact comparison fails if any of
    // the echo stays or any of the output is lost.
    std::string word(200, 'q');
    Result r = run_lines({"/usr/bin/printf '%s\\n' " + word, "/usr/bin/printf end"}, dir.path());
    EXPECT_EQ(r.outputs, (std::vector<std::string>{word + "\n", "end"}));
}

TEST(ProcessDriver, TakesOutHereDocumentEchoes) {
    Result r = run_lines({"/bin/cat << END", "one", "", "END", "/usr/bin/printf after"});
    EXPECT_EQ(r.outputs, (std::vector<std::string>{"", "", "", "one\n\n", "after"}));
}

TEST(ProcessDriver, FeedsAndReadsMoreThanAPipeHolds) {
    // Well above the 65536 bytes a Linux pipe holds by default, so neither direction fits into a
    // pipe at once.
    const std::size_t size = 300000;
    nautil_test::Run run;
    // wc reads the rest of the shell's input, which the shell never reads.
    run.input = "/usr/bin/wc -c\n" + std::string(size, 'x');
    run.env = basic_env();
    Result r = run_shell(run);
    // The count is right only if the shell took nothing past the first newline; reading ahead
    // would leave wc fewer bytes.
    EXPECT_EQ(r.outputs.at(0), std::to_string(size) + "\n");

    Result big = run_lines({"/usr/bin/head -c " + std::to_string(size) + " /dev/zero"});
    EXPECT_EQ(big.outputs.at(0), std::string(size, '\0'));
}

TEST(ProcessDriver, GivesTheShellExactlyTheEnvironmentAndDirectory) {
    TempDir dir;
    nautil_test::Run run;
    run.input = "/usr/bin/env\n/bin/pwd\n";
    run.env = {"PATH=/usr/bin:/bin", "ZZ=last", "AA=first"};
    run.cwd = dir.path();
    run.use_wrapper = false; // valgrind adds variables of its own
    Result r = run_shell(run);
    ASSERT_EQ(r.outputs.size(), 2u);
    // The variables come back sorted by name, not in the order given above.
    EXPECT_EQ(r.outputs[0], "AA=first\nPATH=/usr/bin:/bin\nZZ=last\n");
    EXPECT_EQ(r.outputs[1], dir.path() + "\n");
}

TEST(ProcessDriver, PassesNoOtherDescriptorToTheShell) {
    // A descriptor made by dup2 stays open across exec, so ls would list 100 unless it is closed
    // on the way to the shell.
    constexpr int k_inheritable = 100;
    ASSERT_EQ(dup2(1, k_inheritable), k_inheritable); // no close-on-exec
    Result r = run_lines({"/bin/ls /proc/self/fd"});
    close(k_inheritable);
    EXPECT_EQ(r.outputs.at(0).find(std::to_string(k_inheritable)), std::string::npos)
        << r.outputs.at(0);
}

TEST(ProcessDriver, TimeoutKillsTheShellAndItsChildren) {
    nautil_test::Run run;
    // exec keeps the process number, so the number echoed by sh is that of the running sleep.
    run.input = "/bin/sh -c 'echo $$; exec /bin/sleep 30'\n";
    run.env = basic_env();
    run.timeout_ms = 500;
    run.use_wrapper = false;
    Result r = run_shell(run);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.status, 128 + SIGKILL);
    // atoi gives 0 when nothing was printed, which the next check catches.
    pid_t child = std::atoi(r.outputs.at(0).c_str());
    ASSERT_GT(child, 0);
    // Killed, then reaped by whoever inherited it.
    bool gone = false;
    // Polls for up to about two seconds, since the kill and the reaping finish at their own pace.
    for (int tries = 0; tries < 100 && !gone; ++tries) {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string pid, name, state;
        // The third field of stat is the state. A failed read means the process is gone, and Z
        // means it is dead but not yet reaped; both count.
        gone = !(stat >> pid >> name >> state) || state == "Z";
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone);
}

TEST(ProcessDriver, StartsTheShellUnderTheWrapper) {
    const char *saved = std::getenv("NAUTIL_TEST_WRAPPER");
    // Copied before setenv, which may invalidate the pointer from getenv. Afterwards saved only
    // tells whether the variable was set at all.
    std::string restore = saved != nullptr ? saved : "";
    setenv("NAUTIL_TEST_WRAPPER", "/usr/bin/env WRAPPED=yes", 1);
    nautil_test::Run run;
    run.input = "/usr/bin/env\n";
    run.env = {"PATH=/usr/bin:/bin"};
    Result wrapped = run_shell(run);
    // The variable is still set here, so the second run shows that use_wrapper alone turns the
    // wrapper off.
    run.use_wrapper = false;
    Result plain = run_shell(run);
    if (saved != nullptr)
        setenv("NAUTIL_TEST_WRAPPER", restore.c_str(), 1);
    else
        unsetenv("NAUTIL_TEST_WRAPPER");
    EXPECT_EQ(wrapped.output(), "PATH=/usr/bin:/bin\nWRAPPED=yes\n");
    EXPECT_EQ(plain.output(), "PATH=/usr/bin:/bin\n");
}

TEST(PtyDriver, TypesIntoTheShellAndReadsTheScreen) {
    TempDir dir;
    PtyOptions options;
    options.cwd = dir.path();
    Pty pty(options);
    ASSERT_TRUE(pty.wait_for(dir.path() + "$ ")) << pty.raw();
    pty.mark();
    pty.type("/usr/bin/printf '%s\\n' \"$TERM\"");
    pty.enter();
    // The echoed command holds "$TERM" and not its value, so this text can only match the real
    // output followed by a new prompt.
    EXPECT_TRUE(pty.wait_for("\nxterm\n" + dir.path() + "$ ")) << pty.since_mark();
    pty.ctrl_d();
    EXPECT_EQ(pty.wait_exit(), 0);
}

TEST(PtyDriver, EndsAShellThatStillRuns) {
    // Declared outside the block so that it outlives pty, whose destructor has to end the process.
    pid_t pid;
    {
        PtyOptions options;
        options.argv = {"/bin/sleep", "30"};
        Pty pty(options);
        pid = pty.pid();
        ASSERT_GT(pid, 0);
    }
    // Signal 0 only asks whether the process exists. One that was killed but not reaped would
    // still give 0, so ESRCH proves both.
    EXPECT_EQ(kill(pid, 0), -1); // killed and reaped
    EXPECT_EQ(errno, ESRCH);
}

} // namespace
} // namespace nautil_test
