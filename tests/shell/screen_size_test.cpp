#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/driver.hpp"
#include "support/pty.hpp"
#include "support/temp_dir.hpp"

// The screen's size at a terminal: however narrow the terminal is at start
// or after any resize, with or without a terminal type that can move the
// cursor up, the keys typed are drawn and the lines run.

namespace nautil_test {
namespace {

// The environment of a shell at a terminal of the type given; "" leaves
// TERM unset.
std::vector<std::string> terminal_env(const std::string &term, const std::string &locale) {
    std::vector<std::string> env = basic_env();
    if (!term.empty())
        env.push_back("TERM=" + term);
    env.push_back("LC_ALL=" + locale);
    return env;
}

// Lets the shell read and draw what was typed: the screen stays quiet for a
// while, or the shell has ended.
void settle(Pty &pty) {
    for (std::size_t seen = 0, quiet = 0, tries = 0; quiet < 2 && tries < 50; ++tries) {
        (void)pty.wait_for("<no such text>", 30);
        quiet = pty.raw().size() == seen ? quiet + 1 : 0;
        seen = pty.raw().size();
    }
}

const char *const k_terms[] = {"", "dumb", "nautil-unknown", "xterm"};

// Typed at a terminal two columns wide from the start; the narrowest
// screens draw a scrolled line one column wide.
TEST(ScreenSize, NarrowTerminalFromTheStart) {
    for (const char *term : k_terms) {
        for (unsigned short columns : {1, 2, 3}) {
            SCOPED_TRACE(std::string("TERM=") + term + ", " + std::to_string(columns) + " columns");
            TempDir dir;
            PtyOptions options;
            options.env = terminal_env(term, "C.UTF-8");
            options.cwd = dir.path();
            options.columns = columns;
            Pty pty(options);
            settle(pty);
            pty.type("ab");
            settle(pty);
            pty.type("\x7f\x7f/bin/echo do\"ne\"\r");
            EXPECT_TRUE(pty.wait_for("done\n")) << pty.raw();
            settle(pty);
            pty.ctrl_d();
            EXPECT_EQ(pty.wait_exit(), 0) << pty.raw();
        }
    }
}

// Started at 80 columns, then resized to every width from 1 to 5 and back,
// with keys typed and erased at each width.
TEST(ScreenSize, ResizedBetweenKeys) {
    for (const char *term : k_terms) {
        for (const char *locale : {"C", "C.UTF-8"}) {
            SCOPED_TRACE(std::string("TERM=") + term + ", LC_ALL=" + locale);
            TempDir dir;
            PtyOptions options;
            options.env = terminal_env(term, locale);
            options.cwd = dir.path();
            Pty pty(options);
            ASSERT_TRUE(pty.wait_for(dir.path() + "$ ")) << pty.raw();
            for (unsigned short columns : {5, 4, 3, 2, 1, 2, 3, 4, 5, 80}) {
                pty.resize(24, columns);
                settle(pty);
                pty.type("a");
                settle(pty);
                pty.type("\x7fxyz\x7f\x7f\x7f");
            }
            pty.mark();
            pty.type("/bin/echo do\"ne\"\r");
            EXPECT_TRUE(pty.wait_for("done\n")) << pty.raw();
            settle(pty);
            pty.ctrl_d();
            EXPECT_EQ(pty.wait_exit(), 0) << pty.raw();
        }
    }
}

// A line scrolled sideways in a multibyte locale, typed a character at a
// time past the end of Readline's first display buffers: each is drawn
// and the line runs, and under the sanitizers nothing is read past them.
TEST(ScreenSize, LongMultibyteLineTypedAtATerminalThatScrolls) {
    const std::string face = "\xf0\x9f\x98\x80";
    std::string faces;
    for (int i = 0; i < 250; ++i)
        faces += face;
    for (const char *term : {"", "dumb"}) {
        SCOPED_TRACE(std::string("TERM=") + term);
        TempDir dir;
        PtyOptions options;
        options.env = terminal_env(term, "C.UTF-8");
        options.cwd = dir.path();
        Pty pty(options);
        ASSERT_TRUE(pty.wait_for(dir.path() + "$ ")) << pty.raw();
        pty.type("echo ");
        for (int i = 0; i < 250; ++i) {
            pty.type(face);
            (void)pty.wait_for("<no such text>", 2);
        }
        pty.mark();
        pty.type("\r");
        EXPECT_TRUE(pty.wait_for("\n" + faces + "\n")) << pty.since_mark();
        settle(pty);
        pty.ctrl_d();
        EXPECT_EQ(pty.wait_exit(), 0) << pty.since_mark();
    }
}

// Off a terminal, lines that Readline shows rather than the shell, on
// screens where Readline's redisplay once read past its buffers or the
// stream of an earlier capture, under the sanitizers and valgrind: the
// echo and the output are exact, and nothing is reported.
TEST(ScreenSize, ShownByReadlineOffATerminal) {
    std::string body;
    for (int i = 0; i < 500; ++i)
        body += "\xc3\xa9";
    const struct {
        const char *name;
        std::vector<std::string> env; // besides basic_env() and LC_ALL=C.UTF-8
        std::string input;
        std::string echo; // after the first prompt; empty: not checked
        std::string out;  // what the commands write, before the last prompt
    } cases[] = {
        {"a short line, 860 columns",
         {"COLUMNS=860"},
         "echo \xc3\xa9\n",
         "echo \xc3\xa9\n",
         "\xc3\xa9\n"},
        {"a short line, 1000 columns",
         {"COLUMNS=1000"},
         "echo \xc3\xa9\n",
         "echo \xc3\xa9\n",
         "\xc3\xa9\n"},
        {"a short line, 2000 columns",
         {"COLUMNS=2000", "TERM=dumb"},
         "echo \xc3\xa9\n",
         "echo \xc3\xa9\n",
         "\xc3\xa9\n"},
        {"a long body, 2 columns",
         {"COLUMNS=2", "TERM=xterm"},
         "cat <<E\n" + body + "\nE\n",
         "",
         body + "\n"},
        {"a long body, 3 columns",
         {"COLUMNS=3", "TERM=xterm"},
         "cat <<E\n" + body + "\nE\n",
         "",
         body + "\n"},
        {"a long body, 5 columns",
         {"COLUMNS=5", "TERM=xterm"},
         "cat <<E\n" + body + "\nE\n",
         "",
         body + "\n"},
        {"a long body, 10 columns",
         {"COLUMNS=10", "TERM=xterm"},
         "cat <<E\n" + body + "\nE\n",
         "",
         body + "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        nautil_test::Run run;
        run.env = basic_env();
        run.env.push_back("LC_ALL=C.UTF-8");
        run.env.insert(run.env.end(), c.env.begin(), c.env.end());
        run.cwd = dir.path();
        run.input = c.input;
        const std::string prompt = prompt_for(dir.path());
        const Result r = run_shell(run);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        if (!c.echo.empty()) {
            EXPECT_EQ(r.out, prompt + c.echo + c.out + prompt);
        }
        // The last prompt, drawn on a narrow screen, is drawn there as
        // Readline wraps it.
        EXPECT_NE(r.out.find(c.out + prompt), std::string::npos) << r.out;
    }
}

} // namespace
} // namespace nautil_test
