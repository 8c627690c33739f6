#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reliability/launch.hpp"
#include "support/temp_dir.hpp"

// A script given as -c TEXT or as FILE, with each of the shell's
// allocations made to fail in turn: the shell never crashes nor leaks, the
// line that met the failure says "nautil: malloc failed", and every later
// line still runs.

namespace nautil_test {
namespace {

const std::string k_script = "/usr/bin/printf '[%s]\\n' $HOME \"$NAME\"\n"
                             "/usr/bin/tr a-z A-Z << E | /bin/cat\n"
                             "body\n"
                             "E\n"
                             "export A=1\n"
                             "echo $A > out\n"
                             "/usr/bin/printf 'SENTINEL\\n'\n";

struct Outcome {
    Launched result;
    bool injected;
};

Outcome run_failing(const std::vector<std::string> &words, long n) {
    TempDir dir;
    dir.write("script", k_script);
    Launch setup;
    setup.argv = {NAUTIL_FAILALLOC_BINARY};
    setup.argv.insert(setup.argv.end(), words.begin(), words.end());
    setup.env = with_sanitizer_options({"PATH=/usr/bin:/bin", "HOME=/home/u", "NAME=v a l"});
    const std::string log = dir.file("injected.log");
    if (n > 0) {
        setup.env.push_back("NAUTIL_FAIL_AT=" + std::to_string(n));
        setup.env.push_back("NAUTIL_FAIL_MODE=once");
        setup.env.push_back("NAUTIL_FAIL_LOG=" + log);
    }
    setup.cwd = dir.path();
    setup.timeout_ms = scaled_ms(20000);
    Outcome outcome{launch(setup), false};
    outcome.injected = dir.exists("injected.log") && !dir.read("injected.log").empty();
    return outcome;
}

TEST(ScriptAllocationFailure, EveryLaterLineRuns) {
    const std::vector<std::vector<std::string>> invocations = {{"-c", k_script}, {"script"}};
    for (const auto &words : invocations) {
        SCOPED_TRACE(words[0]);
        const Outcome base = run_failing(words, 0);
        ASSERT_EQ(base.result.out, "[/home/u]\n[v a l]\nBODY\nSENTINEL\n");
        ASSERT_EQ(base.result.err, "");
        ASSERT_EQ(base.result.status, 0);
        long failed_runs = 0;
        for (long n = 1;; ++n) {
            const Outcome shot = run_failing(words, n);
            if (!shot.injected)
                break;
            ++failed_runs;
            const Launched &r = shot.result;
            SCOPED_TRACE("allocation " + std::to_string(n) + ": out [" + r.out + "] err [" + r.err +
                         "]");
            EXPECT_EQ(r.signal, 0);
            EXPECT_FALSE(r.timed_out);
            EXPECT_NE(r.status, k_sanitizer_status);
            // The environment store itself could not be made: nothing runs.
            if (r.status == 1 && r.out.empty() && r.err.empty())
                continue;
            // When the text of $? cannot be made, the message goes to
            // standard output, with no newline.
            std::string out = r.out;
            const std::string message = "nautil: malloc failed";
            const std::size_t at = out.find(message);
            if (at != std::string::npos)
                out.erase(at, message.size());
            EXPECT_EQ(r.err, at != std::string::npos ? "" : message + "\n");
            // Every line after the one that failed runs; the sentinel is the
            // last one.
            const std::string before = "[/home/u]\n[v a l]\nBODY\n";
            if (out != before) {
                const std::string tail = "SENTINEL\n";
                ASSERT_GE(out.size(), tail.size());
                EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
            }
        }
        EXPECT_GT(failed_runs, 10);
    }
}

} // namespace
} // namespace nautil_test
