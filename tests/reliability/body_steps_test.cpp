#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "launch.hpp"
#include "session.hpp"
#include "support/driver.hpp"
#include "support/temp_dir.hpp"

// Off a terminal the shell reads a here-document's body itself. An interrupt
// lands at every byte of the body and of its delimiter line, one byte per
// run, and an allocation fails at every allocation of a run, on every kind of
// input: a body line that an interrupt caught half read is dropped whole and
// the body goes on; the delimiter line is never dropped; no body line ever
// runs as a command, and every line after the body runs once.

namespace nautil_test {
namespace {

constexpr char k_head[] = "/bin/cat << END > out\n";
const std::vector<std::string> k_body = {"/usr/bin/touch PWNED1", "zzEND", "/usr/bin/touch PWNED2"};
constexpr char k_stop[] = "END\n";
constexpr char k_after[] = "/bin/echo rc $? >> log\n/bin/echo a1 >> log\n/bin/echo a2 >> log\n";

std::string body_text(std::size_t without = SIZE_MAX) {
    std::string text;
    for (std::size_t i = 0; i < k_body.size(); ++i)
        if (i != without)
            text += k_body[i] + "\n";
    return text;
}

// The body line that a cut at offset at of the body falls strictly inside
// (a byte of it taken, its newline not), or SIZE_MAX.
std::size_t line_cut_by(std::size_t at) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < k_body.size(); ++i) {
        const std::size_t end = start + k_body[i].size() + 1;
        if (at > start && at < end)
            return i;
        start = end;
    }
    return SIZE_MAX;
}

TEST(BodySteps, InterruptAtEveryByteOfABodyDropsOnlyTheLineItCaught) {
    const std::string all = k_head + body_text() + k_stop + k_after;
    const std::size_t from = std::string(k_head).size();
    const std::size_t to = from + body_text().size() + std::string(k_stop).size();
    for (const Kind &kind : k_streams) {
        for (std::size_t cut = from; cut <= to; ++cut) {
            SCOPED_TRACE(std::string(kind.name) + ", interrupt after byte " + std::to_string(cut) +
                         " of " + std::to_string(all.size()));
            TempDir dir;
            Session shell(dir.path(), shell_command(false), kind.input);
            ASSERT_GT(shell.pid(), 0);
            ASSERT_TRUE(shell.send(all.substr(0, cut)));
            // Every whole line shown, and the prompt for the next one.
            std::string shown = prompt_for(dir.path()) + k_head;
            std::size_t at = from;
            for (const std::string &line : k_body) {
                if (at + line.size() + 1 > cut)
                    break;
                shown += "> " + line + "\n";
                at += line.size() + 1;
            }
            shown += cut == to ? "> END\n" + prompt_for(dir.path()) : "> ";
            ASSERT_TRUE(shell.wait_for_output(shown, scaled_ms(10000))) << shell.out();
            ASSERT_TRUE(shell.wait_taken(scaled_ms(10000)));
            ASSERT_EQ(kill(shell.pid(), SIGINT), 0);
            // The interrupt's newline: it has been seen.
            ASSERT_TRUE(shell.wait_for_output(shown + "\n", scaled_ms(10000))) << shell.out();
            ASSERT_TRUE(shell.send(all.substr(cut)));
            EXPECT_EQ(shell.finish(scaled_ms(20000)), 0);
            EXPECT_EQ(shell.err(), "");
            EXPECT_FALSE(dir.exists("PWNED1"));
            EXPECT_FALSE(dir.exists("PWNED2"));
            const std::size_t in_body = cut - from;
            const std::size_t dropped =
                in_body < body_text().size() ? line_cut_by(in_body) : SIZE_MAX;
            EXPECT_EQ(dir.read("out"), body_text(dropped));
            EXPECT_EQ(dir.read("log"), "rc 0\na1\na2\n") << shell.out();
            if (HasFailure())
                return;
        }
    }
}

// The allocation failure shim fails the N-th allocation of a run, for every N
// until a run sees none. The line that cannot be held is dropped with its
// message, whichever it is; the body never runs, the shell never dies, and
// no line after the body runs twice or is lost but for the one dropped.
TEST(BodySteps, AllocationFailureAtEveryStepOfABodyRunsNoBodyLine) {
    const std::string all = k_head + body_text() + k_stop + k_after;
    const Kind kinds[] = {{"file", Input::file},
                          {"pipe", Input::pipe},
                          {"socket", Input::socket},
                          {"FIFO", Input::fifo},
                          {"message socket", Input::packets}};
    for (const Kind &kind : kinds) {
        int runs = 0;
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string(kind.name) + ", allocation " + std::to_string(n) + " fails");
            TempDir dir;
            const std::string log = dir.file("injected");
            Session shell(dir.path(), {NAUTIL_FAILALLOC_BINARY}, kind.input,
                          kind.input == Input::file ? all : std::string(),
                          {"NAUTIL_FAIL_AT=" + std::to_string(n), "NAUTIL_FAIL_MODE=once",
                           "NAUTIL_FAIL_LOG=" + log});
            ASSERT_GT(shell.pid(), 0);
            // A shell that ends at its start, before it reads, leaves the
            // writer with no reader: the send may then fail.
            const bool sent = kind.input == Input::file || shell.send(all);
            const int status = shell.finish(scaled_ms(20000));
            if (!dir.exists("injected"))
                break;
            ++runs;
            EXPECT_TRUE(status == 0 || status == 1) << status;
            EXPECT_FALSE(dir.exists("PWNED1"));
            EXPECT_FALSE(dir.exists("PWNED2"));
            const std::string ran = dir.exists("log") ? dir.read("log") : "";
            // A shell that could not start, or make its first prompt, runs
            // nothing at all.
            if (ran.empty() && shell.out().find("> ") == std::string::npos)
                continue;
            EXPECT_TRUE(sent) << "the shell read its input, yet the send failed";
            const std::vector<std::string> whole = {
                "rc 0\na1\na2\n", "rc 1\na1\na2\n", "a1\na2\n",  "rc 0\na2\n",
                "rc 0\na1\n",     "rc 1\na2\n",     "rc 1\na1\n"};
            EXPECT_NE(std::find(whole.begin(), whole.end(), ran), whole.end())
                << ran << shell.err();
            if (HasFailure())
                return;
        }
        // A line costs an allocation or more; fewer would mean that the shim
        // failed nothing.
        EXPECT_GE(runs, 8) << kind.name;
    }
}

} // namespace
} // namespace nautil_test
