#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/driver.hpp"
#include "support/pty.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal_shell.hpp"

// What nautil sets up in Readline: a prompt free of Readline's marker bytes,
// no paste start while bracketed paste is off, and completed file names
// quoted as nautil reads them.

namespace nautil_test {
namespace {

// A directory whose name holds Readline's two marker bytes shows them as ^A
// and ^B, at a terminal and off it, and the lines typed there still run.
TEST(TerminalPrompt, MarkerBytesInTheDirectoryAreSpelledOut) {
    TempDir dir;
    const std::string odd = dir.file("a\x01"
                                     "b\x02");
    ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
    const std::string shown = dir.path() + "/a^Ab^B$ ";

    PtyOptions options;
    options.cwd = odd;
    Pty pty(options);
    ASSERT_TRUE(pty.wait_for(shown)) << pty.raw();
    pty.mark();
    pty.type("/bin/echo hi\r");
    EXPECT_TRUE(pty.wait_for("/bin/echo hi\nhi\n" + shown)) << pty.screen();

    nautil_test::Run run;
    run.input = "/bin/echo one\n/bin/echo two\n";
    run.env = basic_env();
    run.cwd = odd;
    const Result r = run_shell(run);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, shown + "/bin/echo one\none\n" + shown + "/bin/echo two\ntwo\n" + shown);
}

// The narrowest screens, wrapping and scrolling, with bytes that are no
// character in a UTF-8 locale in the prompt: every line runs, and under
// valgrind or the sanitizers nothing is read outside a block (Readline reads
// past its line buffer on two columns, and on three when it scrolls).
TEST(TerminalPrompt, PromptOnNarrowScreens) {
    TempDir dir;
    dir.write("wrap.inputrc", "");
    dir.write("scroll.inputrc", "set horizontal-scroll-mode on\n");
    const std::string odd = dir.file("\xff\x01z");
    ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
    for (const char *inputrc : {"wrap.inputrc", "scroll.inputrc"}) {
        for (const char *columns : {"1", "2", "3", "4", "7"}) {
            SCOPED_TRACE(std::string(inputrc) + ", COLUMNS=" + columns);
            nautil_test::Run run;
            run.input = "/bin/echo one\n/bin/echo two three four five six\n";
            run.env = basic_env();
            run.env.push_back("INPUTRC=" + dir.file(inputrc));
            run.env.push_back("LC_ALL=C.UTF-8");
            run.env.push_back(std::string("COLUMNS=") + columns);
            run.cwd = odd;
            run.feed = Feed::file;
            const Result r = run_shell(run);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find("one\n"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("two three four five six\n"), std::string::npos) << r.out;
        }
    }
}

// A stray paste-start marker is no paste start: Enter still ends the line,
// Ctrl-C still discards it, and Ctrl-D then ends the shell, in both editing
// modes.
TEST(TerminalPasteMarker, KeysAfterAStrayMarkerWorkAsUsual) {
    const struct {
        const char *name;
        const char *inputrc;
    } modes[] = {
        {"emacs", ""},
        {"vi", "set editing-mode vi\n"},
    };
    for (const auto &mode : modes) {
        SCOPED_TRACE(mode.name);
        TempDir dir;
        dir.write("inputrc", mode.inputrc);
        PtyOptions options;
        options.cwd = dir.path();
        options.env = basic_env();
        options.env.push_back("TERM=xterm");
        options.env.push_back("INPUTRC=" + dir.file("inputrc"));
        Pty pty(options);
        const std::string prompt = dir.path() + "$ ";
        ASSERT_TRUE(pty.wait_for(prompt)) << pty.raw();
        pty.mark();
        pty.type("\x1b[200~one");
        // Ctrl-C once the keys are read and shown: the terminal throws away
        // what is typed ahead of it.
        for (std::size_t seen = 0, quiet = 0, tries = 0; quiet < 2 && tries < 50; ++tries) {
            // A text that never comes: the wait only reads what has arrived.
            (void)pty.wait_for("<no such text>", 100);
            quiet = pty.raw().size() == seen ? quiet + 1 : 0;
            seen = pty.raw().size();
        }
        pty.ctrl_c();
        // A prompt on a line of its own: in vi mode Readline also redraws the
        // prompt on the same line once it has shown a count.
        EXPECT_TRUE(pty.wait_for("\n" + prompt)) << "Ctrl-C was swallowed: " << pty.screen();
        // In vi mode the escape leaves insert mode, as the escape of any
        // unbound sequence does; the next line starts in insert mode again.
        pty.mark();
        pty.type("\x1b[200~\r");
        EXPECT_TRUE(pty.wait_for("\n" + prompt)) << "Enter was swallowed: " << pty.screen();
        pty.mark();
        pty.type("/bin/echo three\r");
        EXPECT_TRUE(pty.wait_for("three\n" + prompt)) << pty.screen();
        pty.ctrl_d();
        EXPECT_EQ(pty.wait_exit(), 0) << pty.screen();
    }
}

// A binding of the user's own for the marker stays.
TEST(TerminalPasteMarker, UsersOwnBindingStays) {
    TempDir dir;
    dir.write("inputrc", "\"\\e[200~\": \"/bin/echo mine\"\n");
    PtyOptions options;
    options.cwd = dir.path();
    options.env = basic_env();
    options.env.push_back("TERM=xterm");
    options.env.push_back("INPUTRC=" + dir.file("inputrc"));
    Pty pty(options);
    const std::string prompt = dir.path() + "$ ";
    ASSERT_TRUE(pty.wait_for(prompt)) << pty.raw();
    pty.mark();
    pty.type("\x1b[200~\r");
    EXPECT_TRUE(pty.wait_for("\nmine\n" + prompt)) << pty.screen();
}

// A shell at a terminal in a directory of awkward file names.
class TerminalCompletion : public ShellAtTerminal {
  protected:
    void SetUp() override {
        for (const char *name : k_names)
            dir_.write(name, std::string("<") + name + ">\n");
        ShellAtTerminal::SetUp();
    }

    static constexpr const char *k_names[] = {
        "my file.txt", "it's.txt",          "say \"hi\".txt", "cost $5.txt", "a|b.txt",
        "in<out>.txt", "both ' and \".txt", "two one.txt",    "two two.txt", "x\\",
    };
};

// Each completed name, then Enter: cat gets it as the one word it names.
TEST_F(TerminalCompletion, CompletedNamesReadBackAsOneWord) {
    const struct {
        const char *name;
        std::string typed;
        std::string shown; // what cat writes
    } cases[] = {
        {"a space", "cat my\t", "<my file.txt>\n"},
        {"a single quote", "cat it\t", "<it's.txt>\n"},
        {"double quotes", "cat say\t", "<say \"hi\".txt>\n"},
        {"a dollar", "cat cost\t", "<cost $5.txt>\n"},
        {"a pipe", "cat a\t", "<a|b.txt>\n"},
        {"redirections", "cat in\t", "<in<out>.txt>\n"},
        {"both quotes", "cat bo\t", "<both ' and \".txt>\n"},
        {"both quotes, completed twice", "cat bo\t\b\b\b\b\t", "<both ' and \".txt>\n"},
        {"an open double quote", "cat \"my\t", "<my file.txt>\n"},
        {"an open single quote", "cat 'it\t", "<it's.txt>\n"},
        {"an open double quote around a $", "cat \"cost\t", "<cost $5.txt>\n"},
        {"quoted parts before an open quote", "cat 'my'\" fi\t", "<my file.txt>\n"},
        {"a shared start, then the rest", "cat tw\to\t", "<two one.txt>\n"},
        {"a backslash before a quote", "cat \"x\\\" my\t", "<x\\>\n<my file.txt>\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pty_->mark();
        pty_->type(c.typed);
        pty_->enter();
        EXPECT_TRUE(pty_->wait_for(c.shown + prompt())) << pty_->since_mark();
        EXPECT_EQ(pty_->since_mark().find("No such file"), std::string::npos) << pty_->since_mark();
    }
}

} // namespace
} // namespace nautil_test
