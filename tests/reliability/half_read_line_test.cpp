#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "launch.hpp"
#include "processes.hpp"
#include "session.hpp"
#include "support/driver.hpp"
#include "support/temp_dir.hpp"

// A line that the shell or its here-document reader has begun to read off a
// pipe or a socket, the rest of it still to come, when an interrupt or the
// reader's end lands: no fragment of the line ever becomes a line of its
// own. A line that an interrupt catches half read is dropped whole; after a
// reader that died in the middle of a body line, the shell's drop of the
// body starts at that line's end, not in the middle of it.

namespace nautil_test {
namespace {

constexpr char k_failed[] = "nautil: here-document failed\n";
constexpr char k_rc[] = "/usr/bin/printf 'rc %s\\n' $?\n";

struct Kind {
    const char *name;
    Input input;
};

constexpr Kind k_streams[] = {{"pipe", Input::pipe}, {"socket", Input::socket}};

// The times text occurs in whole.
std::size_t count_of(const std::string &whole, const std::string &text) {
    std::size_t count = 0;
    for (std::size_t at = whole.find(text); at != std::string::npos; at = whole.find(text, at + 1))
        ++count;
    return count;
}

// The shell has taken "/bin/echo " of a line and waits for the rest, which
// comes only after the interrupt.
TEST(HalfReadLine, InterruptedInTheShellIsDroppedWhole) {
    for (const Kind &kind : k_streams) {
        SCOPED_TRACE(kind.name);
        TempDir dir;
        const std::string prompt = prompt_for(dir.path());
        Session shell(dir.path(), shell_command(false), kind.input);
        ASSERT_GT(shell.pid(), 0);
        ASSERT_TRUE(shell.send("/bin/echo one >> log\n/bin/echo "));
        ASSERT_TRUE(shell.wait_for_output("/bin/echo one >> log\n" + prompt, scaled_ms(10000)))
            << shell.out();
        ASSERT_TRUE(shell.wait_taken(scaled_ms(10000)));
        ASSERT_EQ(kill(shell.pid(), SIGINT), 0);
        // The interrupt's newline and prompt drawn again: it has been seen.
        ASSERT_TRUE(shell.wait_for_output(prompt + "\n" + prompt, scaled_ms(10000))) << shell.out();
        ASSERT_TRUE(shell.send("/usr/bin/touch PWNED\n/bin/echo two >> log\n/bin/echo three >> "
                               "log\n"));
        EXPECT_EQ(shell.finish(scaled_ms(20000)), 0);
        EXPECT_EQ(shell.err(), "");
        EXPECT_FALSE(dir.exists("PWNED"));
        EXPECT_EQ(dir.read("log"), "one\ntwo\nthree\n");
    }
}

// The reader has taken "zz" of the body line "zzEND" when the interrupt
// comes: the whole line goes, and "END" alone is no delimiter.
TEST(HalfReadLine, InterruptedInTheReaderIsDroppedWhole) {
    for (const Kind &kind : k_streams) {
        SCOPED_TRACE(kind.name);
        TempDir dir;
        Session shell(dir.path(), shell_command(false), kind.input);
        ASSERT_GT(shell.pid(), 0);
        ASSERT_TRUE(shell.send("/bin/cat << END > out\n"));
        ASSERT_TRUE(shell.wait_for_output("> ", scaled_ms(10000))) << shell.out();
        const pid_t reader = only_child(shell.pid());
        ASSERT_GT(reader, 0);
        ASSERT_TRUE(shell.send("zz"));
        ASSERT_TRUE(shell.wait_taken(scaled_ms(10000)));
        ASSERT_EQ(kill(reader, SIGINT), 0);
        // The reader's prompt on a new line: the interrupt has been seen.
        ASSERT_TRUE(shell.wait_for_output("> \n> ", scaled_ms(10000))) << shell.out();
        ASSERT_TRUE(shell.send("END\n/usr/bin/touch PWNED\nEND\n" + std::string(k_rc)));
        EXPECT_EQ(shell.finish(scaled_ms(20000)), 0);
        EXPECT_EQ(shell.err(), "");
        EXPECT_EQ(count_of(shell.out(), "\nrc 0\n"), 1u) << shell.out();
        EXPECT_FALSE(dir.exists("PWNED"));
        EXPECT_EQ(dir.read("out"), "/usr/bin/touch PWNED\n");
    }
}

// The reader ends with "zz" of "zzEND" taken. The shell drops the rest of
// that line and the body after it; the real delimiter ends the drop, and the
// line after it runs once.
TEST(HalfReadLine, ReaderEndedInTheMiddleOfABodyLine) {
    constexpr int k_signals[] = {SIGKILL, SIGTERM, SIGHUP};
    for (const Kind &kind : k_streams) {
        for (int sig : k_signals) {
            SCOPED_TRACE(std::string(kind.name) + ", " + sigabbrev_np(sig));
            TempDir dir;
            Session shell(dir.path(), shell_command(false), kind.input);
            ASSERT_GT(shell.pid(), 0);
            ASSERT_TRUE(shell.send("/bin/cat << END > out\n"));
            ASSERT_TRUE(shell.wait_for_output("> ", scaled_ms(10000))) << shell.out();
            const pid_t reader = only_child(shell.pid());
            ASSERT_GT(reader, 0);
            ASSERT_TRUE(shell.send("zz"));
            ASSERT_TRUE(shell.wait_taken(scaled_ms(10000)));
            ASSERT_EQ(kill(reader, sig), 0);
            ASSERT_TRUE(
                wait_until([&] { return children_of(shell.pid()).empty(); }, scaled_ms(10000)));
            ASSERT_TRUE(shell.send("END\n/usr/bin/touch PWNED\nEND\n" + std::string(k_rc)));
            EXPECT_EQ(shell.finish(scaled_ms(20000)), 0);
            EXPECT_EQ(shell.err(), k_failed);
            EXPECT_EQ(count_of(shell.out(), "\nrc 1\n"), 1u) << shell.out();
            EXPECT_FALSE(dir.exists("PWNED"));
            EXPECT_EQ(dir.read("out"), "");
        }
    }
}

// The same with two here-documents on the line, the second reader ended in
// the middle of "zzB": the last input redirection failed, so the command
// does not start.
TEST(HalfReadLine, SecondReaderEndedInTheMiddleOfABodyLine) {
    for (const Kind &kind : k_streams) {
        SCOPED_TRACE(kind.name);
        TempDir dir;
        Session shell(dir.path(), shell_command(false), kind.input);
        ASSERT_GT(shell.pid(), 0);
        ASSERT_TRUE(shell.send("/bin/cat << A << B > out\nfirst\nA\n"));
        // The first reader has shown its delimiter, the second its prompt.
        ASSERT_TRUE(shell.wait_for_output("> A\n> ", scaled_ms(10000))) << shell.out();
        const pid_t reader = only_child(shell.pid());
        ASSERT_GT(reader, 0);
        ASSERT_TRUE(shell.send("zz"));
        ASSERT_TRUE(shell.wait_taken(scaled_ms(10000)));
        ASSERT_EQ(kill(reader, SIGKILL), 0);
        ASSERT_TRUE(wait_until([&] { return children_of(shell.pid()).empty(); }, scaled_ms(10000)));
        ASSERT_TRUE(shell.send("B\n/usr/bin/touch PWNED\nB\n" + std::string(k_rc)));
        EXPECT_EQ(shell.finish(scaled_ms(20000)), 0);
        EXPECT_EQ(shell.err(), k_failed);
        EXPECT_EQ(count_of(shell.out(), "\nrc 1\n"), 1u) << shell.out();
        EXPECT_FALSE(dir.exists("PWNED"));
        EXPECT_EQ(dir.read("out"), "");
    }
}

} // namespace
} // namespace nautil_test
