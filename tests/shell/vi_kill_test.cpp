#include <gtest/gtest.h>

#include <string>

#include "support/driver.hpp"
#include "support/pty.hpp"
#include "support/temp_dir.hpp"

// Vi mode's ~ and x at a terminal, with and without a count, in a line of
// one character and of many, ASCII and multibyte, one after another: the
// line changes as Readline changes it, and the shell ends at Ctrl-D with
// nothing leaked (the sanitizer build's leak check ends a leaking shell
// with a failure status).

namespace nautil_test {
namespace {

TEST(ViKills, ChangesOfCaseAndDeletionsLeakNothing) {
    const struct {
        const char *name;
        std::string keys; // after the line, in vi's command mode
        std::string line;
        std::string out;
    } cases[] = {
        {"a count past the only character", "2~", "/bin/echo b", "b\n"},
        {"a count over a word", "B4~", "/bin/echo bcdef", "BCDEf\n"},
        // The fifth change meets the end and changes the last one back.
        {"a count over multibyte characters", "B5~", "/bin/echo b\u00e9cd", "B\u00c9Cd\n"},
        {"one character at a time", "B~~", "/bin/echo bc", "BC\n"},
        {"after a kill", "Bx~", "/bin/echo bc", "C\n"},
        {"two kills in a row", "Bxx", "/bin/echo bcd", "d\n"},
        {"two kills and a put", "Bxxp", "/bin/echo bcd", "dc\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("inputrc", "set editing-mode vi\n");
        PtyOptions options;
        options.cwd = dir.path();
        options.env = basic_env();
        options.env.push_back("TERM=xterm");
        options.env.push_back("LC_ALL=C.UTF-8");
        options.env.push_back("INPUTRC=" + dir.file("inputrc"));
        Pty pty(options);
        const std::string prompt = dir.path() + "$ ";
        ASSERT_TRUE(pty.wait_for(prompt)) << pty.raw();
        pty.mark();
        pty.type(c.line + "\x1b");
        // The escape alone, not the start of a sequence with the keys.
        (void)pty.wait_for("<no such text>", 200);
        pty.type(c.keys + "\r");
        EXPECT_TRUE(pty.wait_for("\n" + c.out + prompt)) << pty.screen();
        pty.ctrl_d();
        EXPECT_EQ(pty.wait_exit(), 0) << pty.screen();
    }
}

} // namespace
} // namespace nautil_test
