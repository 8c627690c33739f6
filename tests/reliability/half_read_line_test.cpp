#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "launch.hpp"
#include "processes.hpp"
#include "session.hpp"
#include "support/driver.hpp"
#include "support/temp_dir.hpp"

// A line that the shell has begun to read off a stream, the rest of it still
// to come, when an interrupt lands: no fragment of the line ever becomes a
// line of its own. A command line or a body line that an interrupt catches
// half read is dropped whole.

namespace nautil_test {
namespace {

constexpr char k_rc[] = "/usr/bin/printf 'rc %s\\n' $?\n";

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

// The shell has taken "zz" of a body line "zzEND" (or "zzB" of the second
// body of the line) when the interrupt comes: the whole line goes, and "END"
// alone is no delimiter; the prompt comes again on a new line.
TEST(HalfReadLine, InterruptedInABodyIsDroppedWhole) {
    struct {
        const char *name;
        const char *head;  // up to the body line that the interrupt catches
        const char *shown; // the output once the head is taken
        const char *rest;
        const char *out;
    } cases[] = {
        {"one body", "/bin/cat << END > out\n", "out\n> ", "END\n/usr/bin/touch PWNED\nEND\n",
         "/usr/bin/touch PWNED\n"},
        {"second body", "/bin/cat << A << B > out\nfirst\nA\n", "> A\n> ",
         "B\n/usr/bin/touch PWNED\nB\n", "/usr/bin/touch PWNED\n"},
    };
    for (const Kind &kind : k_streams) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
            TempDir dir;
            Session shell(dir.path(), shell_command(false), kind.input);
            ASSERT_GT(shell.pid(), 0);
            ASSERT_TRUE(shell.send(c.head));
            ASSERT_TRUE(shell.wait_for_output(c.shown, scaled_ms(10000))) << shell.out();
            ASSERT_TRUE(shell.send("zz"));
            ASSERT_TRUE(shell.wait_taken(scaled_ms(10000)));
            ASSERT_EQ(kill(shell.pid(), SIGINT), 0);
            ASSERT_TRUE(shell.wait_for_output(c.shown + std::string("\n> "), scaled_ms(10000)))
                << shell.out();
            ASSERT_TRUE(shell.send(c.rest + std::string(k_rc)));
            EXPECT_EQ(shell.finish(scaled_ms(20000)), 0);
            EXPECT_EQ(shell.err(), "");
            EXPECT_EQ(count_of(shell.out(), "\nrc 0\n"), 1u) << shell.out();
            EXPECT_FALSE(dir.exists("PWNED"));
            EXPECT_EQ(dir.read("out"), c.out);
        }
    }
}

} // namespace
} // namespace nautil_test
