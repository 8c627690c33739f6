#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/driver.hpp"
#include "support/pty.hpp"
#include "support/terminal_shell.hpp"

// What a user pastes or completes at a terminal. A terminal sends a paste in
// one write, newlines inside, and wraps it in paste markers only when the
// program asked for bracketed-paste mode, which nautil does not: each
// pasted newline ends its line as Enter does. The Pty fails any test whose
// shell switched that mode.

namespace nautil_test {
namespace {

// A shell at a terminal in a fresh directory, waiting at its first prompt.
class TerminalInput : public ShellAtTerminal {
  protected:
    // Sends text in one write, as a terminal sends a paste, and waits until
    // the screen ends with the prompt after its last line. What came on the
    // screen since the paste, or "" when the prompt did not come.
    std::string paste(const std::string &text, const std::string &last_output) {
        pty_->mark();
        pty_->type(text);
        if (!pty_->wait_for(last_output + prompt()))
            return "";
        return pty_->since_mark();
    }
};

// Terminals end a pasted line with a carriage return or a line feed.
const std::string k_line_ends[] = {"\n", "\r"};

std::string joined(const std::vector<std::string> &lines, const std::string &end) {
    std::string text;
    for (const std::string &line : lines)
        text += line + end;
    return text;
}

TEST_F(TerminalInput, PastedLinesRunOneByOne) {
    mkdir(dir_.file("sub").c_str(), 0755);
    const std::string show = "/usr/bin/printf '<%s>\\n' ";
    struct {
        const char *name;
        std::vector<std::string> lines;
        std::vector<std::string> outputs; // what each line writes
    } cases[] = {
        {"one line", {"/bin/ls -d sub"}, {"sub\n"}},
        {"one line, its last word without the newline", {show + "sub"}, {"<sub>\n"}},
        {"two lines", {show + "one", show + "two"}, {"<one>\n", "<two>\n"}},
    };
    for (const std::string &end : k_line_ends) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (end == "\n" ? ", line feeds" : ", returns"));
            // Each line echoed, its output and the next prompt.
            std::string shown;
            for (std::size_t n = 0; n < c.lines.size(); ++n)
                shown += c.lines[n] + "\n" + c.outputs[n] + prompt();
            EXPECT_EQ(paste(joined(c.lines, end), c.outputs.back()), shown) << pty_->screen();
        }
    }
    EXPECT_EQ(paste_mode_switch(pty_->raw()), "");
}

TEST_F(TerminalInput, PastedHereDocumentReachesTheCommand) {
    for (const std::string &end : k_line_ends) {
        SCOPED_TRACE(end == "\n" ? "line feeds" : "returns");
        const std::string out = end == "\n" ? "out-lf" : "out-cr";
        const std::vector<std::string> lines = {
            "/bin/cat > " + out + " << E",    "body one", "", "body two", "E",
            "/usr/bin/printf '<%s>\\n' after"};
        const std::string screen = paste(joined(lines, end), "\n<after>\n");
        EXPECT_EQ(screen, lines[0] + "\n> body one\n> \n> body two\n> E\n" + prompt() + lines[5] +
                              "\n<after>\n" + prompt())
            << pty_->screen();
        EXPECT_EQ(dir_.read(out), "body one\n\nbody two\n");
    }
    EXPECT_EQ(paste_mode_switch(pty_->raw()), "");
}

// Typed 8-bit bytes are characters at a terminal too, in the C locale with
// nothing but nautil's own settings.
TEST(TerminalEightBit, TypedBytesReachTheCommand) {
    TempDir dir;
    dir.write("empty.inputrc", "");
    PtyOptions options;
    options.cwd = dir.path();
    options.env = basic_env();
    options.env.push_back("TERM=xterm");
    options.env.push_back("INPUTRC=" + dir.file("empty.inputrc"));
    Pty pty(options);
    const std::string prompt = dir.path() + "$ ";
    ASSERT_TRUE(pty.wait_for(prompt)) << pty.raw();
    const std::string ete = "\xc3\xa9t\xc3\xa9";
    pty.mark();
    pty.type(ete + "\r");
    EXPECT_TRUE(pty.wait_for(ete + "\n" + ete + ": command not found\n" + prompt)) << pty.screen();
    pty.mark();
    pty.type("/bin/cat << E\r" + ete + "\r\xffz\rE\r");
    EXPECT_TRUE(pty.wait_for("> E\n" + ete + "\n\xffz\n" + prompt)) << pty.screen();
}

// At a terminal TAB stays the completion key.
TEST_F(TerminalInput, TabCompletes) {
    dir_.write("alpha.txt", "alpha\n");
    struct {
        const char *name;
        std::string typed;
        std::string completed;
        std::string out;
    } cases[] = {
        {"a command path", "/bin/ech\t", "/bin/echo ", "done\n"},
        {"a file name", "/usr/bin/printf '<%s>\\n' al\t", "alpha.txt ", "<alpha.txt>\n<done>\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pty_->mark();
        pty_->type(c.typed);
        if (!pty_->wait_for(c.completed)) {
            ADD_FAILURE() << "not completed: " << pty_->screen();
            continue;
        }
        pty_->type("done");
        pty_->enter();
        EXPECT_TRUE(pty_->wait_for(c.completed + "done\n" + c.out + prompt())) << pty_->screen();
    }
}

} // namespace
} // namespace nautil_test
